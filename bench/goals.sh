#!/usr/bin/env bash
# Times whole zelmor-plain runs side by side with seqkit locate on the speed
# goals' cases, both held to the same cores with taskset, in alternation, and
# prints the medians, the ratios, the peak memory and, for each one-core run,
# this machine's floor for the same work (bench/floors.cpp) and the ratio.
#
#   bench/goals.sh [BUILD-DIR [ROUNDS [CORES]]]
#       defaults: build-bench, 5 (3 for the 100 Mb case), 0-7
#
# Cases, seeded random, positive strand only:
#   many: 1,000,000 letters, 500 motifs of 6 to 20 letters, limit 2
#   few30, few100: 30,000,000 and 100,000,000 letters, 40 motifs of 10 to 20
#                  letters, limit 1
# zelmor-plain answers its dialogue from standard input: the limit, file
# output, not only the display (so the position list is written too), then
# the motif, sequence and output names. One core is the first of CORES; the
# few30 case also runs on all of CORES against one.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/bench/lib.sh"
BUILD=${1:-$ROOT/build-bench}
ROUNDS=${2:-5}
CORES=${3:-0-7}
ONE=${CORES%%[-,]*}

need=()
command -v seqkit >/dev/null 2>&1 || need+=(seqkit)
[ -x /usr/bin/time ] || need+=(time)
command -v taskset >/dev/null 2>&1 || need+=(util-linux)
[ -e /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
bench_install "${need[@]}"

bench_build zelmor-plain zelmor_bench_cases zelmor_bench_floors
PLAIN=$BUILD/zelmor-plain
MAKE_CASES=$BUILD/bench/zelmor_bench_cases
FLOORS=$BUILD/bench/zelmor_bench_floors

bench_workdir goals
"$MAKE_CASES" many 1 1000000 500
"$MAKE_CASES" few30 3 30000000 40 10 20
"$MAKE_CASES" few100 4 100000000 40 10 20
printf '\r\rN%s\n%s\n%s\n' many many many > many.answers
for name in few30 few100; do printf 'n\rN%s\n%s\n%s\n' "$name" "$name" "$name" > "$name.answers"; done

# run_timed LABEL STDIN COMMAND...: one run; appends "microseconds max-RSS-KB" to LABEL.times.
run_timed() {
  local label=$1 input=$2
  shift 2
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f '%M' -o rss.tmp "$@" < "$input" > /dev/null 2> "$label.err" || {
    echo "$label failed:" >&2
    cat "$label.err" >&2
    exit 1
  }
  t1=$(date +%s%N)
  echo "$(((t1 - t0) / 1000)) $(tail -n 1 rss.tmp)" >> "$label.times"
}

seconds() { awk -v us="$1" 'BEGIN { printf "%.3f s", us / 1e6 }'; }
megabytes() { awk -v kb="$1" 'BEGIN { printf "%.1f MB", kb / 1024 }'; }
ratio() { awk -v a="$(median_us "$1")" -v b="$(median_us "$2")" 'BEGIN { printf "%.1f", a / b }'; }

# Sites in zelmor's output file: the numbers of its position list.
zelmor_sites() { tr -d '\r' < "$1.deg" | awk '/^([0-9]+, )+[0-9]*,? *$/ { n += gsub(/[0-9]+/, "") } END { print n + 0 }'; }
seqkit_sites() { echo $(($(wc -l < "$1") - 1)); }

report() {  # LABEL DESCRIPTION SITES
  printf '  %-36s median %-10s max RSS %-9s sites %s\n' "$2" "$(seconds "$(median_us "$1")")" \
    "$(megabytes "$(max_rss_kb "$1")")" "$3"
}

# compare CASE LIMIT ROUNDS: zelmor-plain and seqkit on one core, in alternation.
compare() {
  local case=$1 limit=$2 rounds=$3
  local ours="$case-zelmor" theirs="$case-seqkit"
  for ((round = 1; round <= rounds; round++)); do
    # Each run writes a new output file rather than replacing the last one's.
    rm -f "$case.deg" "$case.seqkit.tsv"
    run_timed "$ours" "$case.answers" taskset -c "$ONE" "$PLAIN"
    run_timed "$theirs" /dev/null taskset -c "$ONE" seqkit locate -P -m "$limit" -j 1 -f "$case-motifs.fa" \
      "$case.fa" -o "$case.seqkit.tsv"
  done
  echo "$case, one core (taskset -c $ONE), $rounds rounds in alternation:"
  report "$ours" "zelmor-plain, whole run" "$(zelmor_sites "$case")"
  report "$theirs" "seqkit locate -P -m $limit -j 1" "$(seqkit_sites "$case.seqkit.tsv")"
  echo "  seqkit / zelmor-plain: $(ratio "$theirs" "$ours")x"
  echo "  this machine's floor for the same work (one core):"
  taskset -c "$ONE" "$FLOORS" "$case.seq" "$case.mtf" "$limit" "$(stat -c %s "$case.deg")" . \
    "$(awk -v us="$(median_us "$ours")" 'BEGIN { print us / 1e6 }')"
  rm -f "$case.seqkit.tsv"
  echo
}

# threads CASE ROUNDS: zelmor-plain on all of CORES against one, in alternation
# with writing as many bytes as its output to a new file alone (dd, 1 MB
# writes, as the run writes): the output is one file written in order, which
# this file system takes one write at a time whatever the threads, so the run
# on CORES cannot go below that writing plus the rest of the one-core run
# shared over the cores.
threads() {
  local case=$1 rounds=$2 bytes
  rm -f "$case.deg"
  taskset -c "$ONE" "$PLAIN" < "$case.answers" > /dev/null
  bytes=$(stat -c %s "$case.deg")
  for ((round = 1; round <= rounds; round++)); do
    rm -f "$case.deg"
    run_timed "$case-one" "$case.answers" taskset -c "$ONE" "$PLAIN"
    rm -f "$case.deg"
    run_timed "$case-all" "$case.answers" taskset -c "$CORES" "$PLAIN"
    rm -f "$case.copy"
    run_timed "$case-write" /dev/null taskset -c "$ONE" dd if=/dev/zero of="$case.copy" bs=1M count="$bytes" \
      iflag=count_bytes status=none
  done
  rm -f "$case.copy"
  echo "$case, zelmor-plain on cores $CORES against core $ONE, $rounds rounds in alternation:"
  report "$case-one" "one core" "$(zelmor_sites "$case")"
  report "$case-all" "cores $CORES" "$(zelmor_sites "$case")"
  echo "  speed-up: $(ratio "$case-one" "$case-all")x"
  awk -v one="$(median_us "$case-one")" -v all="$(median_us "$case-all")" -v write="$(median_us "$case-write")" \
    -v bytes="$bytes" -v cores="$(taskset -c "$CORES" nproc)" 'BEGIN {
    bound = write + (one - write) / cores
    printf "  writing %d bytes to a new file alone: %.3f s; bound, that writing + the rest of the one-core run\n", bytes, write / 1e6
    printf "    over %d cores: %.3f s; run on %d cores / bound: %.2f; most speed-up the bound leaves: %.1fx\n",
           cores, bound / 1e6, cores, all / bound, one / bound }'
  echo
}

echo "$(nproc) cores: $(grep -m 1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "(zelmor counts the sites hanging off either end too; seqkit only those wholly inside)"
echo
compare many 2 "$ROUNDS"
compare few30 1 "$ROUNDS"
threads few30 "$ROUNDS"
compare few100 1 $((ROUNDS < 3 ? ROUNDS : 3))
echo "load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
