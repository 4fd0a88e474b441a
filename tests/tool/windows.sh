#!/usr/bin/env bash
# boxkit.exe under wine against the Linux tool: for every example, each format's output is the
# Linux tool's, byte for byte (the JSON report with its trace among them, the drive C: on one
# folder so that both report the same directory), and the golden reports match; an output file
# keeps its attributes when replaced, and a failed write leaves nothing behind.
# Usage: windows.sh WINE_RUN BOXKIT_EXE LINUX_BOXKIT SOURCE_DIR
set -euo pipefail
wine_run=$1 exe=$2 linux=$3 src=$4
[ -x "$linux" ] || { echo "no Linux tool at $linux (build the default preset first)"; exit 77; }
# The Windows build's PNG files are zlib's deflate laid out as libpng lays them out: byte for byte
# the Linux build's where that build encodes through libpng too, else the same pixels.
if ! ldd "$linux" 2>/dev/null | grep -q libpng && ! grep -q "^#include <png.h>" "$src/boxkit/render/png.cpp" 2>/dev/null; then
  BOXKIT_PNG_PIXELS_ONLY=1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src"/examples/*.bk "$work"/
mkdir "$work/c"
cd "$work"
checked=0
for script in *.bk; do
  name=${script%.bk}
  for format in json text ansi html png gif; do
    args=(run --format "$format" --drive "C=$work/c")
    [ "$format" = json ] && args+=(--trace)
    # Paths relative to the folder: a Windows program reads "/..." as an option.
    "$wine_run" "$exe" "${args[@]}" --out "w-$name.$format" "$script" 2>"w.err" || { cat w.err; exit 1; }
    "$linux" "${args[@]}" --out "l-$name.$format" "$script" 2>/dev/null
    if [ "$format" = png ] && [ -n "${BOXKIT_PNG_PIXELS_ONLY:-}" ]; then
      # The Linux build encodes with another compressor: the same pixels, not the same bytes.
      python3 "$src/tests/tool/pngpixels.py" "w-$name.png" "l-$name.png"
    else
      cmp "w-$name.$format" "l-$name.$format" || { echo "$script: $format differs from the Linux tool's"; exit 1; }
    fi
    checked=$((checked + 1))
  done
  if [ -e "$src/tests/tool/golden/$name.json" ]; then
    python3 - "w-$name.json" "$src/tests/tool/golden/$name.json" <<'PY'
import json, sys
actual, expected = (json.load(open(p)) for p in sys.argv[1:3])
actual["cwd"] = expected["cwd"] = "<masked>"
sys.exit(0 if actual == expected else f"{sys.argv[1]}: not the golden report")
PY
  fi
done
# A PSF1 font given draws as it does on Linux (the built-in one drew the pictures above).
python3 -c 'import sys; sys.stdout.buffer.write(bytes([0x36, 4, 0, 16]) + bytes(range(256)) * 16)' >stripes.psf
"$wine_run" "$exe" run --format png --font stripes.psf --out w-font.png hello.bk
"$linux" run --format png --font stripes.psf --out l-font.png hello.bk
if [ -n "${BOXKIT_PNG_PIXELS_ONLY:-}" ]; then
  python3 "$src/tests/tool/pngpixels.py" w-font.png l-font.png
else
  cmp w-font.png l-font.png || { echo "--font: the picture differs from the Linux tool's"; exit 1; }
fi
cmp -s w-font.png w-hello.png && { echo "--font drew with the built-in font"; exit 1; }

# Standard output too is binary: the report reaches a pipe as the Linux tool writes it.
"$wine_run" "$exe" run --format json --trace --drive "C=$work/c" menu.bk | cmp - l-menu.json

# A replaced file keeps its attributes; a failed run leaves the file as it was.
echo old >kept.txt
"$wine_run" cmd /c attrib +h +s kept.txt >/dev/null
"$wine_run" "$exe" run --out kept.txt hello.bk
attrs=$("$wine_run" cmd /c attrib kept.txt | tr -d '\r')
[[ ${attrs:0:12} == *S* ]] || { echo "the replaced file lost its attributes: $attrs"; exit 1; }
grep -q Hello kept.txt || { echo "kept.txt was not replaced"; exit 1; }
printf 'PRNT(0, 0, "x", 7)\nNOSUCH()\n' >bad.bk
echo before >same.txt
if "$wine_run" "$exe" run --out same.txt bad.bk 2>/dev/null; then echo "a bad script succeeded"; exit 1; fi
[ "$(cat same.txt)" = before ] || { echo "a failed run changed its output file"; exit 1; }
if "$wine_run" "$exe" run --out missing/x.txt hello.bk 2>w.err; then echo "a write into a missing folder succeeded"; exit 1; fi
[ -z "$(ls -A | grep '\.tmp' || true)" ] || { echo "temporary files left behind"; ls -A; exit 1; }
# The live view on the console (wine draws the console to the pseudo-terminal that script(1)
# gives it): the menu is shown, its key comes from --keys, and --out gets the final screen.
if command -v script >/dev/null; then
  script -qfec "$wine_run $exe run --live --keys enter --out live.txt menu.bk" /dev/null </dev/null >live.pty
  tr -d '\033' <live.pty | grep -aq "Choose a report" || { echo "the live view never showed the menu"; exit 1; }
  "$linux" run --keys enter menu.bk | cmp - live.txt || { echo "the live view's final screen differs"; exit 1; }
fi
echo "$checked outputs identical to the Linux tool's"
