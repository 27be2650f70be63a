#!/usr/bin/env bash
# Times zelmor scan side by side with seqkit locate on a seeded, generated,
# gzipped FASTA of 50 million letters in contigs of 0.2 to 3 million: 40
# random motifs of 10 to 20 letters, both strands, two mismatches, sites
# written to /dev/null. The same FASTA is timed as a plain gzip file (one
# stream, which only one thread can inflate) and as a bgzip file (blocks that
# several threads inflate). The two commands run in alternation, ROUNDS times
# each, on one core (taskset -c 0, -j 1 for both) and on every core (-j all
# for both); it prints each median wall time, the ratio and the peak memory
# (/usr/bin/time), after checking once that both find the same sites, and
# the load average before and after, for a machine shared with other work.
# Last, on every core, each file's decompression alone and zelmor with a
# scan that costs next to nothing: how far reading alone is from the goal.
#
#   bench/cli_compare.sh [BUILD-DIR [ROUNDS]]      (defaults: build-bench, 3)
# The optimised build in BUILD-DIR is configured and brought up to date first.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/bench/lib.sh"
BUILD=${1:-$ROOT/build-bench}
ROUNDS=${2:-3}
CORES=$(nproc)
bench_build zelmor
ZELMOR=$BUILD/zelmor
command -v seqkit >/dev/null || { echo "seqkit is not installed (apt-get install seqkit)"; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (apt-get install time)"; exit 2; }

DATA=$BUILD/bench-data
mkdir -p "$DATA"
CASE=$DATA/contigs50m.fa.gz
[ -f "$CASE" ] || python3 "$ROOT/bench/make_fasta.py" 13 50000000 "$CASE"
BGZF_CASE=$DATA/contigs50m.fa.bgz
[ -f "$BGZF_CASE" ] || zcat "$CASE" | bgzip -c > "$BGZF_CASE"
MOTIFS=$DATA/contigs50m.mtf
PATTERNS=$DATA/contigs50m.patterns.fa
echo "case: $(du -h "$CASE" | cut -f1) gzipped, $(du -h "$BGZF_CASE" | cut -f1) bgzipped, $(zcat "$CASE" | grep -vc '>') lines of letters"

# Same sites: zelmor's TSV and seqkit's table reduced to (record, motif, strand, start, end).
"$ZELMOR" scan -M "$MOTIFS" -s both -m 2 -q "$CASE" | awk -F'\t' 'NR > 1 { print $1, $5, $4, $2, $3 }' |
  sort > "$DATA/zelmor.sites"
seqkit locate -i -m 2 -f "$PATTERNS" "$CASE" | awk -F'\t' 'NR > 1 { print $1, $2, $4, $5, $6 }' |
  sort > "$DATA/seqkit.sites"
cmp -s "$DATA/zelmor.sites" "$DATA/seqkit.sites" || { echo "the site sets differ"; exit 1; }
"$ZELMOR" scan -M "$MOTIFS" -s both -m 2 -q "$CASE" > "$DATA/zelmor.gz.tsv"
"$ZELMOR" scan -M "$MOTIFS" -s both -m 2 -q "$BGZF_CASE" | cmp -s - "$DATA/zelmor.gz.tsv" ||
  { echo "zelmor's output differs between the gzip and the bgzip file"; exit 1; }
echo "sites: $(wc -l < "$DATA/zelmor.sites"), the same in both"

# One timed run: prints "seconds peak-KB". The wall time is taken around the
# run in milliseconds (/usr/bin/time's own has hundredths only, too coarse for
# a run of a tenth of a second); both tools pay the same start-up.
timed() {
  local from to
  from=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$DATA/time.out" "$@" > /dev/null
  to=$(date +%s%N)
  echo "$(echo "($to - $from) / 1000000000" | bc -l) $(cat "$DATA/time.out")"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

compare() {
  local label=$1 pin=$2 jobs=$3 case=$4
  : > "$DATA/z.times"
  : > "$DATA/s.times"
  for _ in $(seq "$ROUNDS"); do
    timed taskset -c "$pin" "$ZELMOR" scan -M "$MOTIFS" -s both -m 2 -j "$jobs" -q "$case" >> "$DATA/z.times"
    timed taskset -c "$pin" seqkit locate -i -m 2 -j "$jobs" -f "$PATTERNS" "$case" >> "$DATA/s.times"
  done
  local zt zm st sm
  zt=$(cut -d' ' -f1 "$DATA/z.times" | median)
  zm=$(cut -d' ' -f2 "$DATA/z.times" | sort -n | tail -1)
  st=$(cut -d' ' -f1 "$DATA/s.times" | median)
  sm=$(cut -d' ' -f2 "$DATA/s.times" | sort -n | tail -1)
  printf '%-28s zelmor %7.3f s %7.1f MB   seqkit %7.3f s %7.1f MB   ratio %5.1fx\n' "$label" \
    "$zt" "$(echo "$zm / 1024" | bc -l)" "$st" "$(echo "$sm / 1024" | bc -l)" "$(echo "$st / $zt" | bc -l)"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
compare "gzip, one core (-j 1)" 0 1 "$CASE"
compare "gzip, $CORES cores (-j $CORES)" "0-$((CORES - 1))" "$CORES" "$CASE"
compare "bgzip, one core (-j 1)" 0 1 "$BGZF_CASE"
compare "bgzip, $CORES cores (-j $CORES)" "0-$((CORES - 1))" "$CORES" "$BGZF_CASE"
# Where the bgzip time on every core goes, in the same run: the file's
# decompression alone (bgzip -d on every core, to /dev/null), and zelmor's
# reading with a scan that costs next to nothing (one motif, no mismatch).
floor() {
  local label=$1
  shift
  : > "$DATA/f.times"
  for _ in $(seq "$ROUNDS"); do timed "$@" >> "$DATA/f.times"; done
  printf '%-44s %7.3f s\n' "$label" "$(cut -d' ' -f1 "$DATA/f.times" | median)"
}
floor "bgzip, $CORES cores: bgzip -d -@ $CORES alone" taskset -c "0-$((CORES - 1))" bgzip -d -@ "$CORES" -c "$BGZF_CASE"
floor "bgzip, $CORES cores: zelmor, one exact motif" taskset -c "0-$((CORES - 1))" \
  "$ZELMOR" scan -p x=ACGTACGTACGTAA -j "$CORES" -q "$BGZF_CASE"
# The same for the plain gzip file, whose one stream one thread inflates
# (ISA-L's igzip, from the isal package, where it is installed).
if command -v igzip >/dev/null; then
  floor "gzip, $CORES cores: igzip -d alone" taskset -c "0-$((CORES - 1))" igzip -d -c "$CASE"
fi
floor "gzip, $CORES cores: zelmor, one exact motif" taskset -c "0-$((CORES - 1))" \
  "$ZELMOR" scan -p x=ACGTACGTACGTAA -j "$CORES" -q "$CASE"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
