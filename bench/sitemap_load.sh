#!/usr/bin/env bash
# Page size and load time of `zelmor scan -f html` in headless Chromium, for
# the whole lambda genome with the example motifs at two mismatches and for
# the seeded case of 1,000,000 letters and 500 motifs (about 2 million sites)
# that bench/compare.sh also uses.
#
#   bench/sitemap_load.sh [BUILD-DIR [ROUNDS]]      (defaults: build-bench, 5)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/bench/lib.sh"
BUILD=${1:-$ROOT/build-bench}
ROUNDS=${2:-5}
bench_build zelmor zelmor_bench_cases
bench_workdir sitemap

"$BUILD/zelmor" scan -q -M "$ROOT/examples/sequence.mtf" -m 2 -f html -o "$WORK/lambda.html" "$ROOT/examples/lambda.seq"
"$BUILD/bench/zelmor_bench_cases" "$WORK/large" 1 1000000 500
"$BUILD/zelmor" scan -q -M "$WORK/large.mtf" -m 2 -f html -o "$WORK/large.html" "$WORK/large.fa"
for page in lambda large; do
  printf '%s: %s sites\n' "$page" "$("$BUILD/zelmor" scan -q -M "$([ $page = lambda ] && echo "$ROOT/examples/sequence.mtf" || echo "$WORK/large.mtf")" \
    -m 2 -f tsv "$([ $page = lambda ] && echo "$ROOT/examples/lambda.seq" || echo "$WORK/large.fa")" | tail -n +2 | wc -l)"
done
/usr/bin/python3 "$ROOT/bench/sitemap_load.py" --rounds "$ROUNDS" "$WORK/lambda.html" "$WORK/large.html"
