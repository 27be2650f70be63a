#!/bin/bash
# zelmor-ansi and zelmor-plain in a real terminal: each runs in a detached
# tmux session (80x50, so that nothing scrolls), keys are typed with
# send-keys, the screen is read with capture-pane and the terminal's settings
# with stty. Every wait is bounded.
# Usage: programs_in_terminal.sh ZELMOR_ANSI ZELMOR_PLAIN
set -u

ansi=$(realpath "$1")
plain=$(realpath "$2")
fixtures=$(dirname "$(realpath "$0")")/fixtures
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed, the real-terminal test cannot run"
  exit 77
fi

socket="zelmor-programs-$$-$RANDOM"
work=$(mktemp -d)
failures=0
session=""

. "$(dirname "$(realpath "$0")")/../tmux_lib.sh"
cleanup() {
  tm kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# The worked example: decode the fixtures' notation (only \n is used there).
printf '%b' "$(tr -d '\n' <"$fixtures/worked-example.mtf")" >"$work/sequence.mtf"
printf '%b' "$(tr -d '\n' <"$fixtures/worked-example.seq")" >"$work/abc.seq"

# row N: the screen's row N, counted from 0.
row() { screen | sed -n "$(($1 + 1))p"; }

fail() {
  echo "FAIL [$session]: $*"
  echo "--- screen:"
  screen | cat -A | sed 's/\$$//'
  echo "---"
  failures=$((failures + 1))
}

# start NAME PROGRAM: runs PROGRAM in the work folder under a shell that
# reports how it ended, on a fresh line (the program leaves old text below
# its cursor), and then keeps the terminal open.
start() {
  session=$1
  tm new-session -d -s "$session" -x 80 -y 50 -c "$work" \
    "env LC_ALL=C sh -m -c 'trap : INT; \"\$0\"; s=\$?; printf \"\\033[J\\nEXIT %s\\n\" \$s; exec sleep 600' '$2'"
  tty=$(tm display -p -t "$session" '#{pane_tty}')
}

# A key is read without Enter: wait until the program waits in key mode.
key_mode() { wait_flags -icanon -echo; }
sane() { wait_flags icanon echo icrnl; }
key() { key_mode && tm send-keys -t "$session" "$@"; }
# A name too: the console holds key mode and edits the line itself.
line() { key_mode && tm send-keys -t "$session" -l "$1" && tm send-keys -t "$session" Enter; }
absent() { screen | grep -Fq -- "$1" && fail "the screen still shows '$1'"; }
expect_row() {
  local got
  got=$(row "$1")
  [[ $got == "$2" ]] || fail "row $1: wanted '$2', got '$got'"
}

expected_report=$(printf 'TTA       BOXATTA SP\n\r1--------+---------+---------+\n\rGATTACAGGCTAGCTTACGATCGATGCAAT' | od -An -tx1)
report_is_right() {
  [[ -f $work/abc.deg ]] || { fail "abc.deg was not written"; return; }
  [[ $(od -An -tx1 <"$work/abc.deg") == "$expected_report" ]] || fail "abc.deg differs: $(od -c "$work/abc.deg")"
  rm -f "$work/abc.deg"
}

# --- zelmor-ansi, a whole run. The banner takes rows 0 to 19; every
# question starts on row 20 and, once answered, its row is cleared and the
# cursor put back to its start, so the next text is written over it.
start ansi-run "$ansi"
wait_screen '^There can be 1 or 2 mismatched nucleotides\. Do you wish 2'
expect_row 20 'There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?'
key n
wait_screen '^Do you wish file output'
expect_row 20 'Do you wish file output {default is yes}?'
absent 'Do you wish 2'
for r in 21 22; do expect_row $r ''; done
# An unintelligible key: the warning and the pause, then the six rows from
# the question's row are cleared (the pause's own line lies below them) and
# the question is asked again from column 5.
key x
wait_screen '^STRIKE ANY KEY TO CONTINUE'
wait_screen '^You have 3 opportunities remaining\.'
key Space
wait_screen '^    Do you wish file output'
expect_row 20 '    Do you wish file output {default is yes}?'
for r in 21 22 23 24 25; do expect_row $r ''; done
expect_row 26 'STRIKE ANY KEY TO CONTINUE'
absent 'The choices indicated'
absent 'You have 3'
# A function key is one unintelligible key, echoed as nothing.
key F5
wait_screen '^You have 2 opportunities remaining\.'
key Enter
wait_screen '^    Do you wish file output'
key Enter
wait_screen '^Do you wish only the graphical display'
expect_row 20 'Do you wish only the graphical display {default is yes}?'
key Enter
wait_screen '^What is the name of the file of motif sequence data'
line ''
wait_screen '^What is the name of the file containing the nucleotide sequence'
line abc
wait_screen '^What is the name for the output file \[abc\]'
line ''
wait_screen '^EXIT 0$' && sane
report_is_right

# --- zelmor-plain, a whole run: after each answer an empty line and a line
# of 50 blanks, the next text on the row after them.
start plain-run "$plain"
wait_screen 'Do you wish 2'
key n
wait_screen '^Do you wish file output'
# Question on row 22 (the plain banner has two more lines), its line ends,
# the echoed key, an empty line, the line of blanks (shown empty), the next.
expect_row 22 'There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?'
expect_row 25 'n'
expect_row 26 ''
expect_row 27 ''
expect_row 28 'Do you wish file output {default is yes}?'
key y
wait_screen '^Do you wish only the graphical display'
key Enter
wait_screen '^What is the name of the file of motif sequence data'
line ''
wait_screen '^What is the name of the file containing the nucleotide sequence'
line abc
wait_screen '^What is the name for the output file \[abc\]'
line ''
wait_screen '^EXIT 0$' && sane
report_is_right

# --- Ctrl-C at a question ends the program by the signal; the terminal is
# sane again.
for program in ansi plain; do
  start "$program-interrupt" "${!program}"
  wait_screen 'Do you wish 2'
  key C-c
  wait_screen '^EXIT 130$' && sane
  absent 'Do you wish file output'
done

# --- The attempts run out: goodbye, the pause, exit code 0, terminal sane.
for program in ansi plain; do
  start "$program-attempts" "${!program}"
  for n in 3 2 1; do
    wait_screen 'Do you wish 2' && key 7
    wait_screen "^You have $n opportunities remaining\." && key Space
  done
  key 7
  wait_screen '^  BYE!!!' && wait_screen '^STRIKE ANY KEY TO CONTINUE'
  key q
  wait_screen '^EXIT 0$' && sane
done

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all terminal checks passed"
