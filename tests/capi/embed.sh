#!/usr/bin/env bash
# The embedding examples: the C and the Python menu show the same two screens (the box open,
# then closed again over the desktop), and the live viewer plays a script through the ANSI
# renderer. Usage: embed.sh MENU_C MENU_PY LIVE_C SCRIPT [PYTHON3]
set -euo pipefail
menu_c=$1 menu_py=$2 live=$3 script=$4 python=${5:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# BOXKIT_RUNNER runs the programs where they cannot run directly (wine for the Windows build,
# whose text-mode standard output ends lines with CR LF).
run() {
  if [ -n "${BOXKIT_RUNNER:-}" ]; then "$BOXKIT_RUNNER" "$@" | tr -d '\r'; else "$@"; fi
}

run "$menu_c" ascii >"$out/c.txt"
[ "$(wc -l <"$out/c.txt")" -eq 50 ] || { echo "menu: not two screens of 25 lines"; exit 1; }
head -n 25 "$out/c.txt" | grep -q 'Choose a report' || { echo "menu: the open box has no title"; exit 1; }
tail -n 25 "$out/c.txt" | grep -q 'Choose a report' && { echo "menu: the box is still there after closing"; exit 1; }
# Closed, the screen is the desktop again: every row but the title bar is all shade.
[ "$(tail -n 24 "$out/c.txt" | grep -c '^#\{80\}$')" -eq 24 ] || { echo "menu: the desktop is not whole again"; exit 1; }
if [ -n "$python" ]; then
  "$python" "$menu_py" ascii >"$out/py.txt"
  cmp "$out/c.txt" "$out/py.txt" || { echo "menu: C and Python screens differ"; diff "$out/c.txt" "$out/py.txt"; exit 1; }
fi

LANG=C.UTF-8 run "$live" "$script" --fast >"$out/live.ans" 2>"$out/live.err"
frames=$(tr -d '\r' <"$out/live.err" | sed -n 's/^\([0-9]*\) frames$/\1/p')
[ "${frames:-0}" -gt 2 ] || { echo "live: ${frames:-no} frames"; cat "$out/live.err"; exit 1; }
grep -q $'\x1b\\[2J' "$out/live.ans" || { echo "live: no first frame"; exit 1; }
grep -q 'Customer' "$out/live.ans" || { echo "live: the script's text never shown"; exit 1; }
echo "menu: same screens from C and Python; live: $frames frames"
