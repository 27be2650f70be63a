#!/usr/bin/env bash
# Times the inflating of the seeded 50-million-letter gzipped FASTA that
# bench/cli_compare.sh uses (a plain gzip file: one stream): ISA-L's igzip on
# one thread against the parallel inflater on 1, 4, 8 and every thread, in
# alternation, in one run (zelmor_bench_inflate, built by make check or with
# -DZELMOR_BENCH=ON): the median wall time of each and the median CPU time of
# all its threads together, which is what the inflating takes from the scan
# in zelmor scan.
#
#   bench/inflate_compare.sh [BUILD-DIR [ROUNDS [CHUNK-KB [THREADS,...]]]]
#   (defaults: build-bench, 7, 512, 1,4,8,all)
# The optimised build in BUILD-DIR is configured and brought up to date first.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/bench/lib.sh"
BUILD=${1:-$ROOT/build-bench}
ROUNDS=${2:-7}
CHUNK_KB=${3:-512}
bench_build zelmor_bench_inflate
BENCH=$BUILD/bench/zelmor_bench_inflate

DATA=$BUILD/bench-data
mkdir -p "$DATA"
CASE=$DATA/contigs50m.fa.gz
[ -f "$CASE" ] || python3 "$ROOT/bench/make_fasta.py" 13 50000000 "$CASE"
"$BENCH" "$CASE" "$ROUNDS" "$CHUNK_KB" ${4:+"$4"}
