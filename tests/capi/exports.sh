#!/usr/bin/env bash
# The shared library exports the C interface and nothing else, and its soname carries a version.
# Usage: exports.sh LIBRARY HEADER
set -euo pipefail
lib=$1 header=$2
command -v nm >/dev/null || { echo "nm is missing"; exit 77; }
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u)
stray=$(grep -v -e '^boxkit_' -e '^BOXKIT_[0-9.]*$' <<<"$symbols" || true)
if [ -n "$stray" ]; then
  echo "exported beyond the C interface:"; echo "$stray"; exit 1
fi
# Every function the header declares is there, and nothing the header does not declare.
declared=$(sed -n 's/^BOXKIT_API [^(]*[ *]\(boxkit_[a-z0-9_]*\)(.*/\1/p' "$header" | sort -u)
exported=$(grep '^boxkit_' <<<"$symbols")
if [ "$declared" != "$exported" ]; then
  echo "header and library differ:"; diff <(echo "$declared") <(echo "$exported") || true; exit 1
fi
# Each carries a version node (an unversioned one is missing from boxkit.map's nodes).
unversioned=$(nm -D --defined-only "$lib" | awk '$2 != "A" && $3 !~ /@/ {print $3}')
if [ -n "$unversioned" ]; then
  echo "exported without a version node:"; echo "$unversioned"; exit 1
fi
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" {print $2}')
[[ $soname =~ ^libboxkit\.so\.[0-9]+$ ]] || { echo "soname '$soname' has no version"; exit 1; }
echo "$(wc -l <<<"$exported") functions exported, soname $soname"
