# Shared by the real-terminal tests: a private tmux server, the screen and
# the terminal's settings, and bounded waits on them. The sourcing script
# sets $socket, $session and $tty and defines fail MESSAGE.

tm() { tmux -L "$socket" -f /dev/null "$@"; }
screen() { tm capture-pane -p -t "$session"; }
settings() { stty -F "$tty" -a 2>/dev/null; }

# wait_screen REGEX: until a line of the screen matches (10 s at most).
wait_screen() {
  local deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    screen | grep -Eq -- "$1" && return 0
    sleep 0.02
  done
  fail "the screen never showed /$1/"
  return 1
}

# has_flags FLAG...: the terminal's settings hold every flag ("-icanon" off).
has_flags() {
  local all
  all=" $(settings | tr '\n;' '  ') "
  for flag in "$@"; do
    [[ $all == *" $flag "* ]] || return 1
  done
}

# wait_flags FLAG...: until the settings hold every flag (10 s at most).
wait_flags() {
  local deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    has_flags "$@" && return 0
    sleep 0.02
  done
  fail "the terminal settings never had: $*"
  return 1
}
