#!/bin/bash
# zelmor-ansi and zelmor-plain in a real terminal, ended by a signal or with
# their output gone.
# - Ctrl-C (SIGINT) and SIGTERM wherever they come: at a question (the
#   terminal in key mode: no canonical input, no echo), at the pause, at a
#   name prompt and during a long scan. Each time the program ends by the
#   signal and the terminal has its settings back (canonical input, echo,
#   carriage return to line feed).
# - Ctrl-Z at a question and fg in an interactive shell: the program stops,
#   then goes on at the same question in key mode.
# - Standard output closed (>&-) or a pipe whose reader goes away
#   (| head -c 100) while the keys still come from the terminal: the user
#   answers blind, the run writes its report and ends with exit code 0, and
#   the terminal has its settings back.
# Each program runs in a detached tmux session on a socket of its own; every
# wait is bounded.
# Usage: signals_and_faults.sh ZELMOR_ANSI ZELMOR_PLAIN
set -u

ansi=$(realpath "$1")
plain=$(realpath "$2")
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed, the terminal signal tests cannot run"
  exit 77
fi

socket="zelmor-signals-$$-$RANDOM"
work=$(mktemp -d)
failures=0
session=""

# shellcheck source=../tmux_lib.sh
source "$(dirname "$(realpath "$0")")/../tmux_lib.sh"
cleanup() {
  tm kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$session]: $*"
  echo "--- screen:"
  screen | cat -A | sed 's/\$$//' | grep -v '^$'
  echo "--- terminal: $(settings | tr '\n' ' ')"
  failures=$((failures + 1))
}

# start NAME PROGRAM [REDIRECTION]: runs PROGRAM in the work folder as the
# foreground job of a shell that reports how it ended and then keeps the
# terminal open. REDIRECTION is ">&-" or "| head -c 100"; for a pipe the
# program's own exit code is reported.
start() {
  session=$1
  local run='"$0"; s=$?'
  case ${3:-} in
    '>&-') run='"$0" >&-; s=$?' ;;
    '| head -c 100') run='{ "$0"; echo $? >status; } | head -c 100 >head.out; s=$(cat status)' ;;
  esac
  rm -f "$work/status" "$work/head.out"
  tm new-session -d -s "$session" -x 80 -y 50 -c "$work" \
    "env LC_ALL=C sh -m -c 'trap : INT TERM; $run; printf \"\\033[J\\nEXIT %s\\n\" \$s; exec sleep 600' '$2'"
  tty=$(tm display -p -t "$session" '#{pane_tty}')
  shell_pid=$(tm display -p -t "$session" '#{pane_pid}')
}

# The program: the one child of the pane's shell.
program_pid() {
  local stat
  for stat in /proc/[0-9]*/stat; do
    # Field 4 is the parent; the name (field 2) holds no blank here.
    read -r _ _ _ parent _ 2>/dev/null <"$stat" || continue
    if [[ $parent == "$shell_pid" ]]; then
      stat=${stat#/proc/}
      echo "${stat%/stat}"
      return 0
    fi
  done
  return 1
}

wait_for() {  # wait_for WHAT COMMAND...: polls for up to 10 seconds
  local what=$1 deadline=$((SECONDS + 10))
  shift
  while ((SECONDS < deadline)); do
    "$@" && return 0
    sleep 0.02
  done
  fail "never: $what"
  return 1
}

shows() { screen | grep -Eq -- "$1"; }
key_mode() { wait_for "key mode (-icanon -echo)" has_flags -icanon -echo; }
line_mode() { wait_for "line mode (icanon echo)" has_flags icanon echo icrnl; }
key() { key_mode && tm send-keys -t "$session" "$@"; }
# A name is typed in key mode too: the console edits the line itself.
line() { key_mode && tm send-keys -t "$session" -l "$1" && tm send-keys -t "$session" Enter; }

# send SIGNAL: Ctrl-C is typed, so that it comes through the terminal as a
# user's would; SIGTERM is sent to the program by its process id.
send() {
  if [[ $1 == INT ]]; then
    tm send-keys -t "$session" C-c
  else
    local pid
    pid=$(program_pid) || { fail "the program is not running"; return 1; }
    kill -TERM "$pid"
  fi
}

# ended_by SIGNAL: the shell saw the program end by that signal, and the
# terminal's settings are the ones it had before the program started.
ended_by() {
  local code=$((128 + $(kill -l "$1")))
  wait_for "the program ended by SIG$1 (EXIT $code)" shows "^EXIT $code\$" || return
  has_flags icanon echo icrnl || fail "the terminal was not restored after SIG$1"
}

# --- At a question, in key mode: the first one, and one further on.
for program in ansi plain; do
  for sig in INT TERM; do
    start "$program-question-$sig" "${!program}"
    wait_for "the first question" shows 'Do you wish 2'
    key_mode && send "$sig"
    ended_by "$sig"
    shows 'Do you wish file output' && fail "the run went on after SIG$sig"

    start "$program-later-question-$sig" "${!program}"
    wait_for "the first question" shows 'Do you wish 2'
    key n
    wait_for "the second question" shows 'Do you wish file output'
    key_mode && send "$sig"
    ended_by "$sig"
  done
done

# --- At the pause after an unintelligible answer (a key read without echo).
for program in ansi plain; do
  for sig in INT TERM; do
    start "$program-pause-$sig" "${!program}"
    wait_for "the first question" shows 'Do you wish 2'
    key x
    wait_for "the pause" shows '^STRIKE ANY KEY TO CONTINUE'
    key_mode && send "$sig"
    ended_by "$sig"
  done
done

# --- At a name prompt: the line is read in the terminal's own mode.
for program in ansi plain; do
  for sig in INT TERM; do
    start "$program-name-$sig" "${!program}"
    wait_for "the first question" shows 'Do you wish 2'
    key Enter
    wait_for "the second question" shows 'Do you wish file output'
    key Enter
    wait_for "the third question" shows 'Do you wish only the graphical display'
    key Enter
    wait_for "the motif file prompt" shows '^What is the name of the file of motif sequence data'
    key_mode && tm send-keys -t "$session" -l "half a na"
    send "$sig"
    ended_by "$sig"
  done
done

# --- During the scan: 20,000 motifs of 20 letters against 16 million letters
# keep any scan busy for far longer than the test waits. The output file is
# opened (empty) before the scan starts; it stays empty.
python3 - "$work" <<'EOF'
import random, sys
rng = random.Random(5)
with open(f"{sys.argv[1]}/sequence.mtf", "w") as f:
    for i in range(20000):
        f.write("m%d: %s\n" % (i, "".join(rng.choice("ACGT") for _ in range(20))))
line = "".join(rng.choice("ACGT") for _ in range(60)) + "\n"
with open(f"{sys.argv[1]}/big.seq", "w") as f:
    f.write(line * 270000)
EOF
output_opened() { [[ -f $work/big.deg ]]; }
for program in ansi plain; do
  for sig in INT TERM; do
    rm -f "$work/big.deg"
    start "$program-scan-$sig" "${!program}"
    wait_for "the first question" shows 'Do you wish 2'
    key Enter
    wait_for "the second question" shows 'Do you wish file output'
    key Enter
    wait_for "the third question" shows 'Do you wish only the graphical display'
    key Enter
    wait_for "the motif file prompt" shows '^What is the name of the file of motif sequence data'
    line ''
    wait_for "the sequence file prompt" shows '^What is the name of the file containing the nucleotide'
    line big
    wait_for "the output file prompt" shows '^What is the name for the output file \[big\]'
    line ''
    wait_for "the output file opened" output_opened || continue
    sleep 0.2
    if shows '^EXIT'; then
      fail "the scan was over before the signal could be sent"
      continue
    fi
    send "$sig"
    ended_by "$sig"
    [[ -s $work/big.deg ]] && fail "big.deg holds a report of a scan that was stopped"
  done
done

# The worked example, for the runs that go to their end.
printf 'BOXA: TAGC\nSP: GATCGA\nTTA: GCTTAC\n' >"$work/sequence.mtf"
printf 'GATTACAGGCTAGCTTACGATCGATGCAAT\n' >"$work/abc.seq"
expected_report=$(printf 'TTA       BOXATTA SP\n\r1--------+---------+---------+\n\rGATTACAGGCTAGCTTACGATCGATGCAAT' | od -An -tx1)
report_is_right() {
  [[ $(od -An -tx1 <"$work/abc.deg" 2>&1) == "$expected_report" ]] ||
    fail "abc.deg is not the worked example's display: $(od -c "$work/abc.deg" 2>&1 | head -4)"
}

# --- Ctrl-Z at a question stops the program with the terminal's settings
# back; fg resumes it in key mode at the same question, and the run goes on.
# An interactive shell, as a user's, does the job control.
for program in ansi plain; do
  rm -f "$work/abc.deg"
  session=$program-stop
  tm new-session -d -s "$session" -x 80 -y 50 -c "$work" \
    "env -i PATH=/usr/bin:/bin TERM=xterm LC_ALL=C PS1='shell> ' bash --norc --noprofile --noediting -i"
  tty=$(tm display -p -t "$session" '#{pane_tty}')
  wait_for "the shell's prompt" shows '^shell>' || continue
  tm send-keys -t "$session" -l "${!program}" && tm send-keys -t "$session" Enter
  wait_for "the first question" shows 'Do you wish 2'
  key C-z
  wait_for "the shell told of the stopped job" shows 'Stopped'
  line_mode
  tm send-keys -t "$session" -l fg && tm send-keys -t "$session" Enter
  # Only the program itself can put the terminal back into key mode.
  key n
  wait_for "the second question" shows 'Do you wish file output'
  key Enter && sleep 0.3 && key Enter
  line '' && line abc && line ''
  wait_for "the report" test -s "$work/abc.deg" && sleep 0.2 && report_is_right
  line_mode
done

# --- The console gone, the keys still typed at the terminal: nothing of the
# dialogue shows, so each answer waits for the terminal's key mode, and a
# while after it, so that the next key is not typed between two key reads.
blind_key() { key "$1" && sleep 0.3; }
# The first 100 bytes of the banner: its title line and the two lines of
# what the program does.
banner_start=$(printf 'ZELMOR\n\rA program to locate nucleotide sequences which are 1 or 2\n\rpositions degenerate from any user-provided sequence.\n\r' | head -c 100 | od -An -tx1)
for program in ansi plain; do
  for redirection in '>&-' '| head -c 100'; do
    rm -f "$work/abc.deg"
    start "$program-output-${redirection//[^a-z0-9]/}" "${!program}" "$redirection"
    blind_key n && blind_key Enter && blind_key Enter
    line '' && line abc && line ''
    wait_for "the program ended (EXIT 0)" shows '^EXIT 0$' || continue
    has_flags icanon echo icrnl || fail "the terminal was not restored"
    report_is_right
    if [[ $redirection == '| head -c 100' ]]; then
      [[ $(od -An -tx1 <"$work/head.out") == "$banner_start" ]] ||
        fail "head did not get the banner's first 100 bytes: $(od -c "$work/head.out" | head -4)"
    fi
  done
done

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all signal checks passed"
