#!/bin/sh
# Checks the linked BOXKIT.ELF and the objects it is made of:
# - the routine objects need nothing from outside themselves but memcpy, memchr and memset;
# - the program as a whole needs nothing at all (no libgcc helper, no C library);
# - no string instruction uses 16-bit addresses (SI, DI, CX), which would wrap inside the
#   segment for a pointer past 64 KB, and there is no cmov or SSE, which the 386 lacks;
# - code, data, bss and a stack of at least 8 KB fit the one 64 KB segment.
# Usage: check.sh NM OBJDUMP ELF ROUTINE_OBJECT...
set -eu
nm=$1 objdump=$2 elf=$3
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for o in "$@"; do "$nm" -u "$o"; done | awk '{print $NF}' | sort -u >"$tmp/needed"
for o in "$@"; do "$nm" --defined-only "$o"; done | awk '{print $NF}' | sort -u >"$tmp/defined"
printf '%s\n' memchr memcpy memset >"$tmp/allowed"
outside=$(comm -23 "$tmp/needed" "$tmp/defined" | comm -23 - "$tmp/allowed")
if [ -n "$outside" ]; then
  echo "BOXKIT.COM: the routines need symbols from outside: $outside" >&2
  exit 1
fi

undefined=$("$nm" -u "$elf")
if [ -n "$undefined" ]; then
  echo "BOXKIT.COM: undefined symbols: $undefined" >&2
  exit 1
fi

"$objdump" -d -M i8086 "$elf" >"$tmp/code"
if grep -E '\(%(si|di)\)|cmov|xmm|%mm[0-7]' "$tmp/code" >"$tmp/bad"; then
  echo "BOXKIT.COM: instructions that real mode past 64 KB or a 386 cannot take:" >&2
  head -n 5 "$tmp/bad" >&2
  exit 1
fi

end=$("$nm" "$elf" | awk '$3 == "__bss_end" {print $1}')
if [ -z "$end" ] || [ $((0x$end)) -gt $((0x10000 - 8192)) ]; then
  echo "BOXKIT.COM: code, data and bss end at ${end:-?}h, leaving less than 8 KB of stack" >&2
  exit 1
fi
