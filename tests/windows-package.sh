#!/usr/bin/env bash
# The zip that cpack makes, installed as a Windows user installs it (unpacked anywhere), and used:
# boxkit.exe runs a script; a C program built against its header and import library, and one that
# loads boxkit.dll with LoadLibrary, run beside the DLL.
# Usage: windows-package.sh BUILD_DIR SOURCE_DIR WINE_RUN CC
set -euo pipefail
build=$1 src=$2 wine_run=$3 cc=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G ZIP -B "$work/pkg" >/dev/null)
zip=$(ls "$work"/pkg/boxkit-*-win64.zip)
mkdir "$work/unpacked"
(cd "$work/unpacked" && python3 -m zipfile -e "$zip" .)
root=$(ls -d "$work"/unpacked/boxkit-*)
for f in bin/boxkit.exe bin/boxkit.dll lib/libboxkit.dll.a include/boxkit.h include/boxkit/context/machine.hpp \
         lib/libboxkit.a lib/libboxkit_core.a lib/cmake/boxkit/boxkitConfig.cmake share/doc/boxkit/windows.md; do
  [ -e "$root/$f" ] || { echo "the zip has no $f"; exit 1; }
done
cd "$work"
cp "$src/examples/hello.bk" .
"$wine_run" "$root/bin/boxkit.exe" run hello.bk | tr -d '\r' | grep -q "Hello, world" || { echo "boxkit.exe from the zip did not run"; exit 1; }
"$cc" -std=c99 -Wall -I"$root/include" "$src/examples/embed/menu.c" -L"$root/lib" -lboxkit -o "$root/bin/menu.exe"
"$wine_run" "$root/bin/menu.exe" ascii | tr -d '\r' >menu.txt
grep -q "Choose a report" menu.txt || { echo "the menu example did not run against the zip"; exit 1; }
"$cc" -std=c99 -Wall "$src/examples/windows/loadlibrary.c" -o "$root/bin/loadlibrary.exe"
out=$("$wine_run" "$root/bin/loadlibrary.exe" | tr -d '\r')
[[ $out == "boxkit "*": Hello from boxkit.dll (attribute 1E)" ]] || { echo "LoadLibrary: '$out'"; exit 1; }
echo "$(basename "$zip"): $(python3 -m zipfile -l "$zip" | wc -l) entries; $out"
