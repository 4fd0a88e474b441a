#!/usr/bin/env bash
# boxkit.exe as a Windows user types it, under wine: /? asks for help, a path may begin with '/',
# a folder given as the script is said to be one (in the Linux tool's words), and the REPL on the
# console (in tmux, which gives wine a terminal and so a console) ends with exit, EXIT, or Ctrl-C
# at an empty prompt, while Ctrl-C after text typed drops that line and the session goes on.
# (Ctrl-Z then Enter cannot be tried: wine's console never passes the Ctrl-Z on.)
# Usage: windows-console.sh WINE_RUN BOXKIT_EXE LINUX_BOXKIT SOURCE_DIR
set -euo pipefail
wine_run=$1 exe=$2 linux=$3 src=$4
[ -x "$linux" ] || { echo "no Linux tool at $linux (build the default preset first)"; exit 77; }
work=$(mktemp -d)
session="boxkit-win-$$"
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
fail() { echo "$*"; exit 1; }

cp "$src/examples/hello.bk" .
# Help, as --help gives it.
"$wine_run" "$exe" --help >help.txt
"$wine_run" "$exe" '/?' | cmp - help.txt || fail "'boxkit /?' is not the help"
"$wine_run" "$exe" run --help >run-help.txt
"$wine_run" "$exe" run '/?' | cmp - run-help.txt || fail "'boxkit run /?' is not run's help"
grep -q -- "--format" run-help.txt || fail "run's help lists no --format"
# In Windows' words: a console, not a terminal; a --drive on a Windows folder; no Linux printers.
for linux_word in terminal cups /srv; do
  ! grep -q -- "$linux_word" run-help.txt || fail "run's help says $linux_word: $(grep -- "$linux_word" run-help.txt)"
done
grep -qF 'C=D:\Reports' run-help.txt || fail "run's help has no --drive on a Windows folder"
if "$wine_run" "$exe" run --machine host --printers cups hello.bk 2>w.err; then fail "--printers cups ran on Windows"; fi
grep -q "print spooler" w.err || fail "--printers cups: $(cat w.err)"

# A path that begins with '/' is a path (wine's drive Z: is /), not an option.
"$wine_run" "$exe" run hello.bk >relative.txt
"$wine_run" "$exe" run "$work/hello.bk" 2>err.txt | cmp - relative.txt || fail "run $work/hello.bk: $(cat err.txt)"

# A folder as the script, in the Linux tool's words.
mkdir folder
if "$wine_run" "$exe" run folder 2>w.err; then fail "a folder ran as a script"; fi
"$linux" run folder 2>l.err || true
cmp w.err l.err || fail "a folder as the script: '$(cat w.err)', not '$(cat l.err)'"

# The live view on a console with no TERM (Windows seldom sets one): drawn through the console's
# cells, which need none (under script(1), which gives wine a terminal).
if command -v script >/dev/null; then
  cp "$src/examples/menu.bk" .
  env -u TERM script -qfec "env -u TERM $wine_run $exe run --live --keys enter --out live.txt menu.bk" /dev/null \
    </dev/null >live.pty 2>&1 || fail "the live view without TERM failed: $(tr -d '\033' <live.pty | tail -n 3)"
  ! grep -aq "no live view" live.pty || fail "no live view without TERM: $(grep -a "no live view" live.pty)"
  tr -d '\033' <live.pty | grep -aq "Choose a report" || fail "the live view without TERM never showed the menu"
  "$linux" run --keys enter menu.bk | cmp - live.txt || fail "the live view's final screen differs"
fi

command -v tmux >/dev/null || { echo "no tmux: the REPL on the console is not checked"; exit 0; }
# The REPL in a console of 100 x 60; its text so far, with what scrolled away.
shown() { tmux capture-pane -p -J -S - -t "$session"; }
eventually() {
  for _ in $(seq 300); do
    if shown | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  echo "never shown: $1"; shown | grep -v '^ *$' | tail -n 20; return 1
}
prompts() { shown | grep -o 'boxkit>' | wc -l; }
repl() {
  tmux kill-session -t "$session" 2>/dev/null || true
  tmux new-session -d -s "$session" -x 100 -y 60 "$wine_run $exe repl; echo \"ENDED \$?\"; sleep 600"
  eventually "boxkit>"
}
statement() {
  local before; before=$(prompts)
  tmux send-keys -t "$session" -l "$1"
  tmux send-keys -t "$session" Enter
  for _ in $(seq 300); do [ "$(prompts)" -gt "$before" ] && return 0; sleep 0.1; done
  fail "no prompt after $1"
}

repl
shown | grep -qF "exit, Ctrl-Z then Enter, or Ctrl-C at an empty prompt ends the session" || fail "the banner names no Windows keys"
! shown | grep -qF "Ctrl-D" || fail "the banner names Ctrl-D"
statement "PRNT(0, 0, REPLICATE('E', 9), 7)"
tmux send-keys -t "$session" -l "exit"
tmux send-keys -t "$session" Enter
eventually "ENDED 0"
shown | grep -qF "EEEEEEEEE" || fail "exit did not end the session with its screen"

repl
tmux send-keys -t "$session" -l "  EXIT "
tmux send-keys -t "$session" Enter
eventually "ENDED 0"

repl
statement "PRNT(0, 0, REPLICATE('W', 9), 7)"
tmux send-keys -t "$session" C-c
eventually "ENDED 0"
shown | grep -qF "WWWWWWWWW" || fail "Ctrl-C at an empty prompt did not end the session with its screen"

repl
tmux send-keys -t "$session" -l "PRNT(0, 0, REPLICATE('D', 9), 7)"
eventually "REPLICATE('D', 9), 7)"
before=$(prompts)
tmux send-keys -t "$session" C-c
for _ in $(seq 300); do [ "$(prompts)" -gt "$before" ] && break; sleep 0.1; done
[ "$(prompts)" -gt "$before" ] || fail "no new prompt after Ctrl-C on a typed line"
! shown | grep -qF "ENDED" || fail "Ctrl-C on a typed line ended the session"
statement "PRNT(1, 0, REPLICATE('K', 9), 7)"
tmux send-keys -t "$session" -l "exit"
tmux send-keys -t "$session" Enter
eventually "ENDED 0"
shown | grep -qF "KKKKKKKKK" || fail "the session did not go on after Ctrl-C on a typed line"
! shown | grep -qF "DDDDDDDDD" || fail "the line dropped with Ctrl-C ran"
echo "help, paths, folders and the REPL's ends as a Windows user types them"
