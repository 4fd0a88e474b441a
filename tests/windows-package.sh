#!/usr/bin/env bash
# The zip that cpack makes, installed as a Windows user installs it (unpacked anywhere), and used:
# boxkit.exe runs a script and draws PNG and GIF pictures with no font file; a C program built
# against its header and import library, and one that loads boxkit.dll with LoadLibrary, run beside
# the DLL.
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
         lib/libboxkit.a lib/libboxkit_core.a lib/cmake/boxkit/boxkitConfig.cmake share/doc/boxkit/windows.md \
         share/doc/boxkit/LICENSE; do
  [ -e "$root/$f" ] || { echo "the zip has no $f"; exit 1; }
done
cd "$work"
cp "$src/examples/hello.bk" .
"$wine_run" "$root/bin/boxkit.exe" run hello.bk | tr -d '\r' | grep -q "Hello, world" || { echo "boxkit.exe from the zip did not run"; exit 1; }
# PNG and GIF with the zip alone: the font is built in, and --font takes a PSF1 file beside it.
"$wine_run" "$root/bin/boxkit.exe" run --format png --out hello.png hello.bk
"$wine_run" "$root/bin/boxkit.exe" run --format gif --out hello.gif hello.bk
python3 -c 'import sys; sys.stdout.buffer.write(bytes([0x36, 4, 0, 16]) + bytes(range(256)) * 16)' >stripes.psf
"$wine_run" "$root/bin/boxkit.exe" run --format png --font stripes.psf --out stripes.png hello.bk
[ "$(head -c 8 hello.png | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || { echo "boxkit.exe from the zip made no PNG"; exit 1; }
[ "$(head -c 6 hello.gif)" = GIF89a ] || { echo "boxkit.exe from the zip made no GIF"; exit 1; }
[ -s stripes.png ] && ! cmp -s hello.png stripes.png || { echo "--font made no other picture"; exit 1; }
"$cc" -std=c99 -Wall -I"$root/include" "$src/examples/embed/menu.c" -L"$root/lib" -lboxkit -o "$root/bin/menu.exe"
"$wine_run" "$root/bin/menu.exe" ascii | tr -d '\r' >menu.txt
grep -q "Choose a report" menu.txt || { echo "the menu example did not run against the zip"; exit 1; }
"$cc" -std=c99 -Wall "$src/examples/windows/loadlibrary.c" -o "$root/bin/loadlibrary.exe"
out=$("$wine_run" "$root/bin/loadlibrary.exe" | tr -d '\r')
[[ $out == "boxkit "*": Hello from boxkit.dll (attribute 1E)" ]] || { echo "LoadLibrary: '$out'"; exit 1; }
echo "$(basename "$zip"): $(python3 -m zipfile -l "$zip" | wc -l) entries; $out"
