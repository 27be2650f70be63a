#!/usr/bin/env bash
# Times two builds of zelmor-plain side by side, in alternation, on the same
# seeded cases, and prints each median, the ratio and the peak memory: for
# checking that a change keeps (or how much it changes) the speed of a run.
#
#   bench/before_after.sh OLD-zelmor-plain NEW-zelmor-plain [ROUNDS]     (default 5 rounds)
#
# Cases: 1,000,000 letters with 500 motifs of 6 to 20 letters at limit 2, in
# output mode 2 (position list and display), on one core and on all; and
# 30,000,000 letters with 40 motifs of 10 to 20 letters at limit 1 on all
# cores, in mode 2 and in mode 1 (the screen list, to /dev/null).
set -euo pipefail

OLD=$(realpath "$1")
NEW=$(realpath "$2")
ROUNDS=${3:-5}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/bench/lib.sh"
MAKE_CASES=${MAKE_CASES:-$ROOT/build/bench/zelmor_bench_cases}
bench_workdir before-after
"$MAKE_CASES" large 1 1000000 500 >/dev/null
"$MAKE_CASES" long 3 30000000 40 10 20 >/dev/null
printf '\r\rN%s\n%s\n%s\n' large large large > large.answers
printf 'n\rN%s\n%s\n%s\n' long long long > long.answers
printf 'nn%s\n%s\n' long long > long-screen.answers

run_timed() {  # LABEL ANSWERS COMMAND...
  local label=$1 input=$2 t0 t1
  shift 2
  rm -f large.deg long.deg
  t0=$(date +%s%N)
  /usr/bin/time -f '%M' -o rss.tmp "$@" < "$input" > /dev/null 2>/dev/null
  t1=$(date +%s%N)
  echo "$(((t1 - t0) / 1000)) $(tail -n 1 rss.tmp)" >> "$label.times"
}

compare() {  # NAME ANSWERS DESCRIPTION [PIN...]
  local name=$1 answers=$2 what=$3
  shift 3
  for ((round = 1; round <= ROUNDS; round++)); do
    run_timed "$name-old" "$answers" "$@" "$OLD"

    run_timed "$name-new" "$answers" "$@" "$NEW"
  done
  awk -v d="$what" -v a="$(median_us "$name-old")" -v b="$(median_us "$name-new")" \
      -v ra="$(max_rss_kb "$name-old")" -v rb="$(max_rss_kb "$name-new")" \
      'BEGIN { printf "%-52s before %.3f s %7.1f MB   after %.3f s %7.1f MB   before/after %.2f\n",
               d, a / 1e6, ra / 1024, b / 1e6, rb / 1024, a / b }'
}

echo "$(nproc) cores, $ROUNDS rounds each, in alternation; medians, peak RSS"
compare large-one large.answers "1 Mb x 500 motifs, limit 2, mode 2, one core" taskset -c 0
compare large-all large.answers "1 Mb x 500 motifs, limit 2, mode 2, all cores"
compare long-all long.answers "30 Mb x 40 motifs, limit 1, mode 2, all cores"
compare long-screen long-screen.answers "30 Mb x 40 motifs, limit 1, screen list, all cores"
