#!/usr/bin/env bash
# Times whole zelmor-plain runs side by side with seqkit locate (and EMBOSS
# fuzznuc on the small case) on seeded random cases, in alternation, and
# prints each median, the ratio and the peak memory.
#
#   bench/compare.sh [BUILD-DIR [ROUNDS]]      (defaults: build-bench, 5)
#
# Cases: 1,000,000 random letters with 500 random motifs of 6 to 20 letters,
# and 32,766 letters with 500 such motifs; limit 2, positive strand only.
# zelmor-plain answers its dialogue from standard input: two mismatches, file
# output, not only the display (so the position list is written too), then
# the motif, sequence and output names. Installs seqkit, emboss, time and
# Google Benchmark from Debian's packages where they are missing.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/bench/lib.sh"
BUILD=${1:-$ROOT/build-bench}
ROUNDS=${2:-5}
CORES=$(nproc)

need=()
command -v seqkit >/dev/null 2>&1 || need+=(seqkit)
command -v fuzznuc >/dev/null 2>&1 || need+=(emboss)
[ -x /usr/bin/time ] || need+=(time)
command -v taskset >/dev/null 2>&1 || need+=(util-linux)
[ -e /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
bench_install "${need[@]}"

bench_build zelmor-plain zelmor_bench_cases
PLAIN=$BUILD/zelmor-plain
MAKE_CASES=$BUILD/bench/zelmor_bench_cases

bench_workdir compare
"$MAKE_CASES" large 1 1000000 500
"$MAKE_CASES" small 2 32766 500
for name in large small; do
  printf '\r\rN%s\n%s\n%s\n' "$name" "$name" "$name" > "$name.answers"
done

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

# Sites in zelmor's output file: the numbers of its position list.
zelmor_sites() { tr -d '\r' < "$1.deg" | awk '/^([0-9]+, )+[0-9]*,? *$/ { n += gsub(/[0-9]+/, "") } END { print n + 0 }'; }
seqkit_sites() { echo $(($(wc -l < "$1") - 1)); }
fuzznuc_sites() { awk '/^# HitCount:/ { n += $3 } END { print n + 0 }' "$1"; }

report() {  # LABEL DESCRIPTION SITES
  printf '  %-34s median %-10s max RSS %-9s sites %s\n' "$2" "$(seconds "$(median_us "$1")")" \
    "$(megabytes "$(max_rss_kb "$1")")" "$3"
}
ratio() { awk -v a="$(median_us "$1")" -v b="$(median_us "$2")" 'BEGIN { printf "%.1f", a / b }'; }

compare_seqkit() {  # CASE KEY DESCRIPTION [PIN...]
  local case=$1 key=$2 where=$3
  shift 3
  local threads=1
  [ $# -gt 0 ] || threads=$CORES
  local ours="$case-$key-zelmor" theirs="$case-$key-seqkit"
  for ((round = 1; round <= ROUNDS; round++)); do
    # Each run writes a new output file rather than replacing the last one's.
    rm -f "$case.deg" "$case.seqkit.tsv"
    run_timed "$ours" "$case.answers" "$@" "$PLAIN"
    run_timed "$theirs" /dev/null "$@" seqkit locate -P -m 2 -j "$threads" -f "$case-motifs.fa" "$case.fa" \
      -o "$case.seqkit.tsv"
  done
  echo "$case case, $where, $ROUNDS rounds in alternation:"
  report "$ours" "zelmor-plain, whole run" "$(zelmor_sites "$case")"
  report "$theirs" "seqkit locate -P -m 2 -j $threads" "$(seqkit_sites "$case.seqkit.tsv")"
  echo "  seqkit / zelmor-plain: $(ratio "$theirs" "$ours")x"
  echo
}

echo "$(nproc) cores: $(grep -m 1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "input: large 1,000,000 letters, small 32,766 letters; 500 motifs of 6 to 20 letters each; limit 2"
echo "(zelmor counts the sites hanging off either end too; seqkit only those wholly inside)"
echo
compare_seqkit large one "one core (taskset -c 0)" taskset -c 0
compare_seqkit small one "one core (taskset -c 0)" taskset -c 0
compare_seqkit large all "all $CORES cores"
compare_seqkit small all "all $CORES cores"

for ((round = 1; round <= ROUNDS; round++)); do
  rm -f small.fuzznuc
  run_timed small-fuzznuc /dev/null taskset -c 0 fuzznuc -sequence small.fa -pattern @small.pat -pmismatch 2 \
    -outfile small.fuzznuc -auto
done
echo "small case, one core (taskset -c 0), $ROUNDS rounds:"
report small-fuzznuc "fuzznuc -pmismatch 2" "$(fuzznuc_sites small.fuzznuc)"
echo "  fuzznuc / zelmor-plain: $(ratio small-fuzznuc small-one-zelmor)x"
