#!/usr/bin/env bash
# The WebAssembly build registers the same test cases as the Linux build, but for those that
# cmake/wasm.cmake leaves out with its reasons: a test folder not built there, or a case by name.
# Usage: wasm-counts.sh LINUX_BUILD WASM_BUILD
set -euo pipefail
linux=$1 wasm=$2
if [ ! -f "$linux/CTestTestfile.cmake" ]; then
  echo "no Linux build at $linux to compare with"
  exit 77
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
names() { ctest --test-dir "$1" -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p' | sort; }
# The lists, read from the CMake file that keeps them (one entry a line, comments after '#').
list_of() {
  sed -n "/^set($1\$/,/^)/p" "$source_dir/cmake/wasm.cmake" | sed '1d;$d;s/#.*//' | tr -s ' \t' '\n\n' | grep -v '^$'
}
mapfile -t folders < <(list_of BOXKIT_WASM_NOT_TESTED)
mapfile -t cases < <(list_of BOXKIT_WASM_NOT_RUN)

expected=$(mktemp) actual=$(mktemp) left=$(mktemp)
trap 'rm -f "$expected" "$actual" "$left"' EXIT
names "$linux" >"$expected"
# The host back ends' tests too (tests/pc/host/, tests/pc/linux/): the WebAssembly build has none.
for f in "${folders[@]}" pc/host pc/linux; do
  [ -d "$linux/tests/$f" ] && names "$linux/tests/$f" >>"$left"
done
# A case is named as GoogleTest's filter names it (Suite.Case, '*' for any); ctest's names may
# carry an instantiation's prefix and a parameter's index.
for c in "${cases[@]}"; do
  re=$(printf '%s' "$c" | sed 's/\./\\./g; s/\*/.*/g')
  grep -E "^([A-Za-z0-9_]+/)?$re(/[0-9]+)?\$" "$expected" >>"$left" || true
done
sort -u "$left" -o "$left"
comm -23 "$expected" "$left" >"$expected.kept"
mv "$expected.kept" "$expected"
# The package's own tests (web.*) are the WebAssembly build's alone.
names "$wasm" | grep -v '^web\.' >"$actual"
if ! diff -u "$expected" "$actual"; then
  echo >&2; echo "the WebAssembly build's tests differ from the Linux build's (- Linux only, + WebAssembly only)" >&2
  exit 1
fi
echo "$(wc -l <"$actual") test cases in both builds; $(wc -l <"$left") of the Linux build's left out, each named in cmake/wasm.cmake"
