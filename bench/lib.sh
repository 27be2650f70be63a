# Shared by the bench scripts (sourced): installing what a script needs,
# building the benchmark build, a scratch folder, medians of timed runs.

# bench_install PACKAGE...: installs the named Debian packages, if any.
bench_install() {
  [ $# -gt 0 ] || return 0
  echo "installing $* from Debian's packages"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@" >/dev/null
}

# bench_build TARGET...: configures the optimised build in $BUILD with the
# benchmarks, builds the targets, and makes $BUILD an absolute path.
bench_build() {
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZELMOR_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j 8 --target "$@" >/dev/null
  BUILD=$(cd "$BUILD" && pwd)
}

# bench_workdir NAME: a scratch folder under /tmp, removed at exit, made
# the current folder and $WORK.
bench_workdir() {
  WORK=$(mktemp -d "/tmp/zelmor-$1-XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
  cd "$WORK"
}

# LABEL.times holds one run a line, "microseconds [peak-RSS-KB]".
median_us() { sort -n "$1.times" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
max_rss_kb() { sort -n -k 2 "$1.times" | tail -n 1 | awk '{ print $2 }'; }
