#!/usr/bin/env bash
# The Windows suite counted against the Linux one: every test of the Linux build runs here too
# or is excluded by one of the listed patterns (PATTERN=REASON a line); prints the counts.
# Usage: windows-suite.sh LINUX_BUILD WINDOWS_BUILD EXCLUDED_LIST
set -euo pipefail
linux=$1 windows=$2 list=$3
[ -f "$linux/CTestTestfile.cmake" ] || { echo "no Linux build at $linux"; exit 77; }
# Listing runs ctest's own commands before and after tests too: the wine server of the run that
# this test belongs to is left alone.
names() { BOXKIT_WINE_KEEP=1 ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p' | sort; }
names "$linux" >"$windows/linux-tests.txt"
names "$windows" >"$windows/windows-tests.txt"
# Every Linux test: excluded by a pattern (some are built here and not run), else listed here.
missing=$(cat "$windows/linux-tests.txt")
unexplained=""
declare -A counts
while IFS= read -r test; do
  [ -n "$test" ] || continue
  found=""
  while IFS= read -r line; do
    pattern=${line%%=*}
    if grep -qE "$pattern" <<<"$test"; then found=$line; break; fi
  done <"$list"
  if [ -n "$found" ]; then
    counts[${found#*=}]=$(( ${counts[${found#*=}]:-0} + 1 ))
  elif ! grep -qxF -- "$test" "$windows/windows-tests.txt"; then
    unexplained+="$test"$'\n'
  fi
done <<<"$missing"
if [ -n "$unexplained" ]; then
  echo "Linux tests that neither run on Windows nor are excluded with a reason:"; printf '%s' "$unexplained"; exit 1
fi
echo "Linux: $(wc -l <"$windows/linux-tests.txt") tests; Windows: $(wc -l <"$windows/windows-tests.txt") tests, of which $(comm -13 "$windows/linux-tests.txt" "$windows/windows-tests.txt" | wc -l) Windows' own"
for reason in "${!counts[@]}"; do echo "  ${counts[$reason]} not run: $reason"; done
