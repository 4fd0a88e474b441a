#!/usr/bin/env bash
# boxkit.dll exports the C interface and nothing else, and needs only the system's DLLs.
# Usage: exports-win.sh OBJDUMP DLL HEADER
set -euo pipefail
objdump=$1 dll=$2 header=$3
table=$("$objdump" -p "$dll")
# The export table's names: the lines after "[Ordinal/Name Pointer] Table" up to a blank line.
exported=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0} on {print $NF}' <<<"$table" | sort -u)
declared=$(sed -n 's/^BOXKIT_API [^(]*[ *]\(boxkit_[a-z0-9_]*\)(.*/\1/p' "$header" | sort -u)
if [ "$declared" != "$exported" ]; then
  echo "header and DLL differ:"; diff <(echo "$declared") <(echo "$exported") || true; exit 1
fi
# Only DLLs every Windows has: no C++ runtime, no winpthread, no zlib beside the DLL.
imports=$(sed -n 's/^\tDLL Name: //p' <<<"$table" | tr 'A-Z' 'a-z' | sort -u)
stray=$(grep -v -x -e kernel32.dll -e msvcrt.dll -e user32.dll -e winspool.drv -e advapi32.dll <<<"$imports" || true)
if [ -n "$stray" ]; then
  echo "needs DLLs beyond the system's:"; echo "$stray"; exit 1
fi
echo "$(wc -l <<<"$exported") functions exported; imports $(tr '\n' ' ' <<<"$imports")"
