#!/bin/bash
# The real console in a real terminal: runs the console probe in detached
# tmux sessions of 80x25, types keys with send-keys, reads the screen with
# capture-pane and the terminal's settings with stty. Every wait is bounded.
# Usage: terminal_test.sh PATH_TO_CONSOLE_PROBE
set -u

probe=$1
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed, the real-terminal test cannot run"
  exit 77
fi

socket="zelmor-console-$$-$RANDOM"
failures=0
session=""

. "$(dirname "$(realpath "$0")")/../tmux_lib.sh"
cleanup() { tm kill-server >/dev/null 2>&1; }
trap cleanup EXIT


fail() {
  echo "FAIL [$session]: $*"
  echo "--- screen:"
  screen
  echo "--- terminal settings:"
  settings
  echo "---"
  failures=$((failures + 1))
}

# Starts a session running the probe under a shell that reports how the
# probe ended and then keeps the terminal open, so that its settings can
# still be read after the probe is gone.
start() {
  session=$1
  shift
  start_with "trap : INT; \"\$0\" \"\$@\"; echo \"EXIT \$?\"; exec sleep 600" "$@"
}

# start_with SHELL_SCRIPT STEP...: the same with another script around the
# probe, which it finds as $0 and its steps as $@.
start_with() {
  local script=$1
  shift
  tm new-session -d -s "$session" -x 80 -y 25 "sh -m -c '$script' '$probe' $*"
  tty=$(tm display -p -t "$session" '#{pane_tty}')
}

sane() { wait_flags icanon echo icrnl isig; }
key_mode() { wait_flags -icanon -echo -icrnl isig; }

# expect_line N REGEX: step N's result line matches exactly.
expect_line() {
  wait_screen "^$1 [A-Z]+ " || return
  local got
  got=$(screen | grep -E "^$1 [A-Z]+ " | head -n 1)
  [[ $got =~ ^$2$ ]] || fail "step $1: wanted /$2/, got '$got'"
}

probe_pid() { screen | sed -n 's/^TIER [a-z]* PID \([0-9]*\)$/\1/p' | head -n 1; }

# --- One keypress without Enter each, without echo; keys decoded whole.
start keys key key key key key key line
wait_screen '^TIER terminal PID'
for step in 1:y 2:Enter 3:F1 4:Up 5:Escape; do
  n=${step%%:*}
  wait_screen "^$n> key$" && key_mode && tm send-keys -t "$session" "${step#*:}"
done
wait_screen '^6> key$' && key_mode && tm send-keys -t "$session" -H c3 a9
expect_line 1 '1 KEY text 79'
expect_line 2 '2 KEY text 0d'
expect_line 3 '3 KEY sequence 1b4f50'
expect_line 4 '4 KEY sequence 1b5b41'
expect_line 5 '5 KEY sequence 1b'
expect_line 6 '6 KEY text c3a9'
# Nothing was echoed: each result line follows its prompt line directly.
for n in 1 2 3 4 5 6; do
  screen | grep -A1 -E "^$n> key$" | tail -n 1 | grep -Eq "^$n KEY " ||
    fail "something was echoed during key read $n"
done
# A line read stays in key mode: the console edits and echoes the line as
# the terminal's line mode would (Backspace erases).
wait_screen '^7> line$' && key_mode && tm send-keys -t "$session" -l "abc.sex" &&
  tm send-keys -t "$session" BSpace && tm send-keys -t "$session" -l "q" && tm send-keys -t "$session" Enter
expect_line 7 '7 LINE 6162632e736571'
screen | grep -qx 'abc.seq' || fail "the line read did not echo the line as edited"
wait_screen '^EXIT 0$' && sane

# --- The cursor row, and keys typed ahead of a cursor query are kept.
start cursor goto:10 row typeahead key key key
wait_screen '^2 ROW '
expect_line 2 '2 ROW 9'
wait_screen '^3> typeahead$' && tm send-keys -t "$session" -l "ab" && tm send-keys -t "$session" Enter
# goto:10 left the cursor on row 9; "2 ROW 9" and "3> typeahead" move it
# down two rows. The keys typed ahead wait in key mode, as typed: no echo,
# Enter still 13.
expect_line 3 '3 ROW 11'
expect_line 4 '4 KEY text 61'
expect_line 5 '5 KEY text 62'
expect_line 6 '6 KEY text 0d'
wait_screen '^EXIT 0$' && sane

# --- Ctrl-C during a key read ends the probe by SIGINT, settings restored.
start interrupt key key
wait_screen '^1> key$' && key_mode && tm send-keys -t "$session" C-c
wait_screen '^EXIT 130$' && sane
screen | grep -q '^2> key$' && fail "the probe went on after Ctrl-C"

# --- SIGTERM and SIGHUP during a key read: the same.
for sig in TERM:143 HUP:129 QUIT:131; do
  start "signal-${sig%%:*}" key
  wait_screen '^1> key$' && key_mode && kill "-${sig%%:*}" "$(probe_pid)"
  wait_screen "^EXIT ${sig#*:}$" && sane
done

# --- A stop (as by Ctrl-Z) during a key read gives the shell a sane
# terminal; continued in the foreground, the read goes on in key mode.
session=stop
start_with '"$0" "$@"; echo "STOPPED $?"; read go; fg; echo "EXIT $?"; exec sleep 600' key
wait_screen '^1> key$' && key_mode && kill -TSTP "$(probe_pid)"
wait_screen '^STOPPED 148$' && sane
tm send-keys -t "$session" Enter
key_mode && tm send-keys -t "$session" n
expect_line 1 '1 KEY text 6e'
wait_screen '^EXIT 0$' && sane

# --- A normal end right after a key read leaves the terminal sane too.
start normal-end key
wait_screen '^1> key$' && key_mode && tm send-keys -t "$session" Enter
expect_line 1 '1 KEY text 0d'
wait_screen '^EXIT 0$' && sane

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all terminal checks passed"
