#!/usr/bin/env bash
# boxkit.exe under wine with names beyond ASCII (and beyond the ANSI code page): the script, --out,
# --font, --screen, --emit-dos and a --drive folder are all reached through the wide API, the words
# read as UTF-16 and the names kept as UTF-8 inside.
# Usage: windows-paths.sh WINE_RUN BOXKIT_EXE LINUX_BOXKIT SOURCE_DIR
set -euo pipefail
wine_run=$1 exe=$2 linux=$3 src=$4
[ -x "$linux" ] || { echo "no Linux tool at $linux (build the default preset first)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "$*"; [ -s w.err ] && cat w.err; exit 1; }
mkdir 日本 日本/Data
cp "$src/examples/hello.bk" данные.bk
"$linux" run "$src/examples/hello.bk" >expected.txt

# The script, and --out in a folder named in CJK, with an accented file name.
"$wine_run" "$exe" run --out '日本\café.txt' данные.bk 2>w.err || fail "a script named данные.bk did not run"
cmp expected.txt 日本/café.txt || fail "--out 日本\\café.txt is not the screen"
# Messages name the file as given, in UTF-8.
if "$wine_run" "$exe" run нет.bk 2>w.err; then fail "a missing script ran"; fi
grep -q "'нет.bk'" w.err || fail "the message does not name нет.bk: $(cat w.err)"

# --screen and --emit-dos.
"$linux" run --format json "$src/examples/hello.bk" | python3 -c '
import json, sys; sys.stdout.buffer.write(bytes.fromhex(json.load(sys.stdin)["b800"]))' >'экран.bin'
"$wine_run" "$exe" run --screen 'экран.bin' --out 'ст.txt' - </dev/null 2>w.err || fail "--screen экран.bin was not read"
cmp expected.txt ст.txt || fail "--screen экран.bin did not give the screen"
"$wine_run" "$exe" run --emit-dos 'вызов.bin' данные.bk >/dev/null 2>w.err || fail "--emit-dos вызов.bin failed"
"$linux" run --emit-dos linux.bin "$src/examples/hello.bk" >/dev/null
cmp linux.bin вызов.bin || fail "--emit-dos вызов.bin is not the Linux tool's call file"

# --font: the same picture through a name beyond ASCII as through a plain one.
font=/usr/share/consolefonts/default8x16.psf.gz
if [ -f "$font" ]; then
  cp "$font" plain.psf.gz
  cp "$font" 'fönt日.psf.gz'
  "$wine_run" "$exe" run --format png --font plain.psf.gz --out plain.png данные.bk 2>w.err || fail "png with plain.psf.gz failed"
  "$wine_run" "$exe" run --format png --font 'fönt日.psf.gz' --out '日本\été.png' данные.bk 2>w.err ||
    fail "--font fönt日.psf.gz was not read"
  cmp plain.png 日本/été.png || fail "the font named fönt日.psf.gz gave another picture"
fi

# A drive on a folder named in CJK: CDIR moves within it.
printf "? CDIR('DATA')\n? CURDIR()\n" >cdir.bk
"$wine_run" "$exe" run --format json --drive "C=$work/日本" cdir.bk >cdir.json 2>w.err || fail "--drive C=日本 was refused"
python3 - cdir.json <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
assert results[0]["result"]["value"] is True, results
assert bytes.fromhex(results[1]["result"]["hex"]) == b"C:\\Data", results
PY
# CDIR stops at the first blank, as DOS does: '\My Tools' is the folder My, and with no My, no folder.
mkdir -p "blanks/My Tools" blanks/My "gap/My Tools"
cat >blank.bk <<'BK'
? CDIR('\\My Tools')
? CURDIR()
BK
for drive in blanks gap; do
  "$wine_run" "$exe" run --format json --drive "C=$work/$drive" blank.bk >"$drive.json" 2>w.err || fail "CDIR with a blank on $drive"
done
python3 - blanks.json gap.json <<'PY'
import json, sys
def results(p): return json.load(open(p))["results"]
found, missing = results(sys.argv[1]), results(sys.argv[2])
assert found[0]["result"]["value"] is True and bytes.fromhex(found[1]["result"]["hex"]) == b"C:\\My", found
assert missing[0]["result"]["value"] is False and bytes.fromhex(missing[1]["result"]["hex"]) == b"C:\\", missing
PY
echo "names beyond ASCII reach every file and folder; CDIR stops at a blank"
