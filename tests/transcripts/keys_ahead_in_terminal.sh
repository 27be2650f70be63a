#!/bin/bash
# Keys typed ahead in a real terminal: the same dialogue typed key by key,
# each key once the program waits for it; pasted at once (tmux paste-buffer)
# at the first question; and sent as one burst of keys. The pasted and burst
# runs must leave the screen (scrollback included) exactly as the typed run
# does, and the same output file as a run scripted off a terminal. The
# dialogue: Enter at the three questions and at the motif file's name,
# "abd", Backspace, "c" as the sequence file's name, Enter at the output
# file's name.
# Programs: zelmor-ansi (asking the terminal for the cursor, with TERM=dumb,
# and with its output into a file), zelmor-plain and zelmor-step.
# Usage: keys_ahead_in_terminal.sh ZELMOR_ANSI ZELMOR_PLAIN ZELMOR_STEP
set -u

ansi=$(realpath "$1")
plain=$(realpath "$2")
step=$(realpath "$3")
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed, the real-terminal test cannot run"
  exit 77
fi

socket="zelmor-ahead-$$-$RANDOM"
work=$(mktemp -d)
failures=0
session=""

. "$(dirname "$(realpath "$0")")/../tmux_lib.sh"
cleanup() {
  tm kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# The worked example's motifs and 18 of its letters: shorter than the 21
# places of the window, so that zelmor-step traces nothing and asks for no
# Enter during the scan.
printf 'BOXA: TAGC\nSP: GATCGA\nTTA: GCTTAC\n' >"$work/sequence.mtf"
printf 'GATTACAGGCTAGCTTAC\n' >"$work/abc.seq"

fail() {
  echo "FAIL [$session]: $*"
  echo "--- screen:"
  screen | cat -A | sed 's/\$$//' | grep -v '^$'
  failures=$((failures + 1))
}

# The whole screen with its scrollback, trailing empty lines dropped.
whole_screen() { tm capture-pane -p -S - -t "$session" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }

# start NAME COMMAND: COMMAND (a program, perhaps with a redirection) in the
# work folder under a shell that reports how it ended.
start() {
  session=$1
  rm -f "$work/abc.deg" "$work/out.txt"
  tm new-session -d -s "$session" -x 80 -y 24 -c "$work" \
    "env LC_ALL=C TERM=${term:-screen} sh -m -c 'trap : INT; $2; s=\$?; printf \"\\nEXIT %s\\n\" \$s; exec sleep 600'"
  tty=$(tm display -p -t "$session" '#{pane_tty}')
}

key_mode() { wait_flags -icanon -echo; }

# wait_prompt REGEX: until the program's output shows a line matching REGEX:
# on the screen, or in out.txt when the output goes there (10 s at most).
wait_prompt() {
  [[ $into_file == no ]] && { wait_screen "$1"; return; }
  local deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    tr -d '\r' 2>/dev/null <"$work/out.txt" | grep -Eq -- "$1" && return 0
    sleep 0.02
  done
  fail "the output never showed /$1/"
  return 1
}
send() { tm send-keys -t "$session" -H "$@"; }

# type_dialogue KIND: the dialogue typed by a patient user. A key answer
# waits for the key read's settings; a line (and zelmor-step's answers,
# which are lines) is typed once its prompt shows, a key at a time.
type_dialogue() {
  local kind=$1
  for question in 'Do you wish 2' 'Do you wish file output' 'Do you wish only the graphical'; do
    wait_prompt "$question" || return
    [[ $kind == keys ]] && { key_mode || return; }
    send 0d
    sleep 0.1
  done
  wait_prompt '^What is the name of the file of motif sequence data' || return
  send 0d
  wait_prompt '^What is the name of the file containing the nucleotide' || return
  for byte in 61 62 64 7f 63 0d; do
    sleep 0.05
    send "$byte"
  done
  wait_prompt '^What is the name for the output file \[abc\]' || return
  sleep 0.05
  send 0d
}

paste_dialogue() {
  wait_prompt 'Do you wish 2' || return
  tm set-buffer -b keys -- $'\r\r\r\rabd\x7fc\r\r'
  tm paste-buffer -b keys -d -t "$session"
}

burst_dialogue() {
  wait_prompt 'Do you wish 2' || return
  send 0d 0d 0d 0d 61 62 64 7f 63 0d 0d
}

# check_program NAME COMMAND KIND: KIND is keys (answers are keypresses) or
# lines (zelmor-step).
check_program() {
  local name=$1 command=$2 kind=$3 program=${2%% *}
  local reference typed how
  into_file=no
  [[ $command == *'>'* ]] && into_file=yes
  # The output file of the same run scripted off a terminal.
  if [[ $kind == keys ]]; then
    printf '\r\r\r\nabc\n\n' | (cd "$work" && "$program" >/dev/null)
  else
    printf '\n\n\n\nabc\n\n' | (cd "$work" && "$program" >/dev/null)
  fi
  reference=$(od -An -tx1 <"$work/abc.deg")
  [[ -n $reference ]] || { session=$name; fail "the scripted run wrote no report"; return; }

  start "$name-typed" "$command"
  type_dialogue "$kind"
  wait_screen '^EXIT 0$' || return
  typed=$(whole_screen)
  [[ $(od -An -tx1 <"$work/abc.deg") == "$reference" ]] || fail "the typed run's report differs"
  grep -qx 'abc' <<<"$typed" || fail "the typed name does not show as abc"
  [[ -f $work/out.txt ]] && cp "$work/out.txt" "$work/typed-out.txt"

  for how in paste burst; do
    start "$name-$how" "$command"
    "${how}_dialogue"
    wait_screen '^EXIT 0$' || continue
    [[ $(od -An -tx1 <"$work/abc.deg" 2>&1) == "$reference" ]] || fail "the report differs from the typed run's"
    if [[ $(whole_screen) != "$typed" ]]; then
      fail "the screen differs from the typed run's:"
      diff <(echo "$typed") <(whole_screen) | head -40
    fi
    if [[ -f $work/typed-out.txt ]]; then
      cmp -s "$work/out.txt" "$work/typed-out.txt" || fail "the program's output differs from the typed run's"
    fi
  done
  rm -f "$work/typed-out.txt"
}

check_program ansi "$ansi" keys
term=dumb check_program ansi-dumb "$ansi" keys
check_program ansi-into-a-file "$ansi >out.txt" keys
check_program plain "$plain" keys
check_program step "$step" lines

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all typed-ahead checks passed"
