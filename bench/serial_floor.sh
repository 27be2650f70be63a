#!/usr/bin/env bash
# What bounds the 30 Mb x 40 motif run (limit 1, position list and display to
# a file) on many cores: the parts that one thread must do in order, timed
# on this machine side by side with the run itself, in alternation.
#
#   bench/serial_floor.sh [BUILD-DIR [ROUNDS [CORES [OUTPUT-DIR]]]]
#                                          defaults: build-bench, 7, 0-7, the scratch folder
#
# Prints the medians of: the run on one core and on CORES; the same run on
# a 1,000-letter sequence (starting, the dialogue, the exit); writing as many
# bytes as the run's output to a new file on the same file system, alone,
# with dd in 1 MB writes as the run writes (the output is one file, written
# in order, and this file system takes one file's writes one at a time
# whatever the threads, so its writing cannot be shared); the same bytes
# written by zelmor_bench_write from one thread, from as many threads as
# CORES each writing its share with pwrite, and from as many copying their
# shares into a shared mapping of the file (which shows whether sharing the
# writing out would help); reading the sequence file in 190 KB reads (the
# reading is in order too).
# Then the bound the machine sets: the fastest of those writings plus the
# rest of the one-core run shared out over the cores, (one - write) / cores, and the
# run on CORES over that bound; and the floor of the tiny run plus the
# writing, which no split of the rest of the work can go below.
# With OUTPUT-DIR (say /dev/shm, a tmpfs), the runs write their output file
# and every writing writes its file in a folder made there, so that another
# file system's writing is timed; the sequence and motif files stay in the
# scratch folder, reached through links.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/bench/lib.sh"
BUILD=${1:-$ROOT/build-bench}
ROUNDS=${2:-7}
CORES=${3:-0-7}
ONE=${CORES%%[-,]*}
OUTPUT_DIR=${4:-}

bench_build zelmor-plain zelmor_bench_cases zelmor_bench_write
PLAIN=$BUILD/zelmor-plain
COUNT=$(taskset -c "$CORES" nproc)

bench_workdir floor
"$BUILD/bench/zelmor_bench_cases" few30 3 30000000 40 10 20 >/dev/null
head -c 1000 few30.seq > tiny.seq
cp few30.mtf tiny.mtf
for name in few30 tiny; do printf 'n\rN%s\n%s\n%s\n' "$name" "$name" "$name" > "$name.answers"; done
OUT=$WORK
if [ -n "$OUTPUT_DIR" ]; then
  OUT=$(mktemp -d "$OUTPUT_DIR/zelmor-floor-XXXXXX")
  trap 'rm -rf "$WORK" "$OUT"' EXIT
  for file in few30.seq few30.mtf tiny.seq tiny.mtf; do ln -s "$WORK/$file" "$OUT/$file"; done
fi
cd "$OUT"
rm -f few30.deg
taskset -c "$CORES" "$PLAIN" < "$WORK/few30.answers" > /dev/null
BYTES=$(stat -c %s few30.deg)

timed() {  # LABEL COMMAND...: one run, its microseconds appended to LABEL.times
  local label=$1 t0 t1
  shift
  t0=$(date +%s%N)
  "$@"
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000)) >> "$WORK/$label.times"
}
run() { rm -f "$2.deg"; taskset -c "$1" "$PLAIN" < "$WORK/$2.answers" > /dev/null; }
write_output() {
  rm -f copy.deg
  taskset -c "$ONE" dd if=/dev/zero of=copy.deg bs=1M count="$BYTES" iflag=count_bytes status=none
}
read_sequence() { taskset -c "$ONE" dd if="$WORK/few30.seq" of=/dev/null bs=190K status=none; }
write_ways() {  # appends each way's microseconds to write-WAY.times
  taskset -c "$CORES" "$BUILD/bench/zelmor_bench_write" . "$BYTES" "$COUNT" |
    while read -r way us; do echo "$us" >> "$WORK/write-$way.times"; done
}

LOAD_BEFORE=$(cut -d ' ' -f 1-3 /proc/loadavg)
for ((round = 1; round <= ROUNDS; round++)); do
  timed one run "$ONE" few30
  timed all run "$CORES" few30
  timed tiny run "$CORES" tiny
  timed write write_output
  timed read read_sequence
  write_ways
done
cd "$WORK"
ms() { awk -v us="$(median_us "$1")" 'BEGIN { printf "%.1f ms", us / 1000 }'; }

echo "$(nproc) cores, load average $LOAD_BEFORE before the rounds"
echo "$ROUNDS rounds in alternation, medians; output $BYTES bytes, written in $(df --output=fstype "$OUT" | tail -n 1) ($OUT)"
line() { printf '  %-52s %s\n' "$1:" "$(ms "$2")"; }
line "run, one core (taskset -c $ONE)" one
line "run, cores $CORES" all
line "run on 1,000 letters, cores $CORES" tiny
line "writing as many bytes to a new file" write
line "the same, one thread, 1 MB writes (in-process)" write-one-thread
line "the same, $COUNT threads, each its share (pwrite)" write-pwrite
line "the same, $COUNT threads, into a shared mapping" write-mapped
line "dd of the sequence file to /dev/null" read
fastest=$(for way in write write-one-thread write-pwrite write-mapped; do median_us "$way"; done | sort -n | head -n 1)
awk -v one="$(median_us one)" -v all="$(median_us all)" -v tiny="$(median_us tiny)" -v write="$fastest" \
    -v cores="$COUNT" 'BEGIN {
  bound = write + (one - write) / cores
  floor = tiny + write
  printf "  bound (the fastest writing + the rest of the one-core run over %d cores): %.1f ms;\n", cores, bound / 1000
  printf "    run on cores %s / bound: %.2f; most speed-up it leaves: %.1fx\n", "'"$CORES"'", all / bound, one / bound
  printf "  floor (tiny run + the fastest writing): %.1f ms; most speed-up it leaves: %.1fx\n", floor / 1000, one / floor
  printf "  measured speed-up: %.1fx\n", one / all }'
echo "load average $(cut -d ' ' -f 1-3 /proc/loadavg) after"
