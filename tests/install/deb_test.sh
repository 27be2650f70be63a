#!/bin/bash
# Builds the Debian package from this build tree, unpacks it into a scratch
# root and checks what a user of the package gets there.
#   deb_test.sh CPACK BUILD SOURCE SANITIZED
# SANITIZED is 1 in a sanitizer build: its programs need the sanitizer
# libraries, so the package is checked, but not held to lintian.
# Skipped (exit 77) where dpkg-deb, dpkg-shlibdeps or file is not installed.
set -u

cpack_command=$1
build=$2
source=$3
sanitized=$4

for tool in dpkg-deb dpkg-shlibdeps dpkg file ldd; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! "$cpack_command" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" \
  >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack failed"
  exit 1
fi
debs=("$scratch"/out/*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack made no single .deb: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}
root=$scratch/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x failed"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == zelmor ]] || fail "package name is '$(field Package)'"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] ||
  fail "architecture is '$(field Architecture)'"

# Every program the build made is in the package, with its man page.
programs=()
for program in "$build"/zelmor "$build"/zelmor-*; do
  [[ -f $program && -x $program ]] && programs+=("$(basename "$program")")
done
((${#programs[@]} >= 3)) || fail "the build tree holds only ${programs[*]}"
for program in "${programs[@]}"; do
  [[ -x $root/usr/bin/$program ]] || fail "usr/bin/$program is not in the package"
  page=$root/usr/share/man/man1/$program.1.gz
  [[ -f $(readlink -f "$page") ]] || fail "no man page usr/share/man/man1/$program.1.gz"
  [[ -e $root/usr/share/man/man1/$program.1 ]] && fail "$program.1 is not compressed"
done
for file in usr/share/zelmor/examples/sequence.mtf usr/share/zelmor/examples/lambdaor.seq \
  usr/share/zelmor/examples/lambda.seq usr/share/doc/zelmor/README.md \
  usr/share/doc/zelmor/copyright usr/share/doc/zelmor/changelog.gz; do
  [[ -f $root/$file ]] || fail "$file is not in the package"
done
for example in "$source"/examples/*.mtf "$source"/examples/*.seq; do
  cmp -s "$example" "$root/usr/share/zelmor/examples/$(basename "$example")" ||
    fail "the packaged $(basename "$example") differs from the source tree's"
done
[[ -n $(find "$root" -name '*.deg') ]] && fail "output files of example runs were packaged"
# Debian keeps one copy of the licence; the package's copyright file names it.
[[ -e $root/usr/share/doc/zelmor/COPYING ]] && fail "the licence text is packaged beside the copyright file"
grep -q '/usr/share/common-licenses/GPL-2' "$root/usr/share/doc/zelmor/copyright" ||
  fail "the copyright file does not point to /usr/share/common-licenses/GPL-2"

# Depends names the package of every shared library a packaged program loads.
depends=$(field Depends)
# The package names in Depends, one a line, without versions or alternatives.
depended=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
for program in "${programs[@]}"; do
  while read -r library; do
    owner=
    resolved=$(readlink -f "$library")
    # dpkg knows a library by one of its names, with or without /usr.
    for name in "$library" "$resolved" "${resolved#/usr}"; do
      owner=$(dpkg -S "$name" 2>/dev/null | head -1 | cut -d: -f1)
      [[ -n $owner ]] && break
    done
    [[ -z $owner ]] && { fail "no Debian package holds $library (needed by $program)"; continue; }
    grep -Fxq "$owner" <<<"$depended" ||
      fail "$program needs $library from $owner, but Depends is '$depends'"
  done < <(
    # The libraries the program names itself; those they load in turn are
    # their own packages' Depends.
    needed=$(objdump -p "$root/usr/bin/$program" | awk '$1 == "NEEDED" { print $2 }')
    ldd "$root/usr/bin/$program" |
      awk -v needed="$needed" 'BEGIN { n = split(needed, names, "\n"); for (i = 1; i <= n; i++) own[names[i]] = 1 }
                               $2 == "=>" && $3 ~ /^\// && ($1 in own) { print $3 }')
done

# The installed zelmor-plain, run in a fresh folder on the installed examples,
# writes what the build tree's zelmor-plain writes from the source examples:
# Enter at the three questions, the default motif file, lambdaor.seq, and the
# default output file.
run() {  # run PROGRAM FOLDER EXAMPLES
  mkdir "$2" && cp "$3"/sequence.mtf "$3"/lambdaor.seq "$2"/ &&
    (cd "$2" && printf '\r\r\r\nlambdaor\n\n' | LC_ALL=C timeout 60 "$1" >stdout 2>stderr)
}
run "$root/usr/bin/zelmor-plain" "$scratch/installed" "$root/usr/share/zelmor/examples"
code=$?
((code == 0)) || fail "the packaged zelmor-plain ended with exit code $code"
[[ -s $scratch/installed/stderr ]] && fail "standard error: $(head -c 500 "$scratch/installed/stderr")"
run "$build/zelmor-plain" "$scratch/built" "$source/examples" || fail "the built zelmor-plain failed"
[[ -s $scratch/installed/lambdaor.deg ]] || fail "the packaged program wrote no lambdaor.deg"
cmp -s "$scratch/installed/lambdaor.deg" "$scratch/built/lambdaor.deg" ||
  fail "the packaged program's lambdaor.deg differs from the built program's"
cmp -s "$scratch/installed/stdout" "$scratch/built/stdout" ||
  fail "the packaged program's dialogue differs from the built program's"

# The packaged zelmor command, where the build has one, runs with the
# package's libraries and gives the same display from the packaged examples.
if [[ -x $build/zelmor ]]; then
  (cd "$scratch/installed" && LC_ALL=C timeout 60 "$root/usr/bin/zelmor" scan -M sequence.mtf \
    --overhang -f deg --display-only lambdaor.seq >zelmor.deg 2>zelmor.err)
  code=$?
  ((code == 0)) || fail "the packaged zelmor ended with $code: $(head -c 500 "$scratch/installed/zelmor.err")"
  cmp -s "$scratch/installed/zelmor.deg" "$scratch/built/lambdaor.deg" ||
    fail "the packaged zelmor's display of lambdaor differs from zelmor-plain's"
fi

if [[ $sanitized != 1 ]] && command -v lintian >/dev/null 2>&1; then
  if ! lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1; then
    fail "lintian: $(grep -v 'running with root' "$scratch/lintian.log")"
  fi
  grep -E '^[EW]: ' "$scratch/lintian.log" && fail "lintian has errors or warnings"
fi

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "package checks passed: $(basename "$deb"), Depends: $depends"
