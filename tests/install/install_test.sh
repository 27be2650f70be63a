#!/bin/bash
# Installs the build into a fresh prefix and checks what a user gets there.
#   install_test.sh CMAKE BUILD SOURCE programs   the three programs, and a
#       scripted run of the installed zelmor-plain on the worked example
#   install_test.sh CMAKE BUILD SOURCE examples   the examples and the README,
#       installed under DESTDIR too, and the installed zelmor-plain run in a
#       fresh folder on the installed examples
#   install_test.sh CMAKE BUILD SOURCE manual     the man page and its links,
#       rendered by groff and by man without a warning, with EXAMPLES for every
#       installed program and the paths it names installed (skipped, exit 77,
#       where neither is installed)
set -u

cmake_command=$1
build=$2
source=$3
part=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The examples part stages the installation under DESTDIR, as a packager does.
stage=
[[ $part == examples ]] && stage=$prefix/stage
if ! DESTDIR=$stage "$cmake_command" --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
  cat "$prefix/install.log"
  echo "FAIL: cmake --install failed"
  exit 1
fi

# The fixtures' notation: only \n and \r are used in the ones read here.
decode() { printf '%b' "$(tr -d '\n' <"$1")"; }
fixtures=$source/tests/transcripts/fixtures

case $part in
  programs)
    for edition in ansi plain step; do
      [[ -x $prefix/bin/zelmor-$edition ]] || fail "bin/zelmor-$edition is not installed"
    done
    run=$prefix/run
    mkdir "$run"
    decode "$fixtures/worked-example.mtf" >"$run/sequence.mtf"
    decode "$fixtures/worked-example.seq" >"$run/abc.seq"
    decode "$fixtures/worked-example-display.txt" >"$prefix/expected.deg"
    # Off a terminal: one byte per answer ("n" for one mismatch, Enter twice),
    # then the three names as lines.
    (cd "$run" && printf 'n\r\r\nabc\n\n' | LC_ALL=C timeout 60 "$prefix/bin/zelmor-plain" \
      >"$prefix/stdout" 2>"$prefix/stderr")
    code=$?
    ((code == 0)) || fail "the installed zelmor-plain ended with exit code $code"
    [[ -s $prefix/stderr ]] && fail "standard error: $(head -c 500 "$prefix/stderr")"
    grep -q 'What is the name for the output file \[abc\]' "$prefix/stdout" ||
      fail "the dialogue did not reach the output file prompt"
    cmp -s "$run/abc.deg" "$prefix/expected.deg" ||
      fail "abc.deg is not the worked example's display: $(od -c "$run/abc.deg" 2>&1 | head -5)"
    ;;
  examples)
    installed=$stage$prefix
    [[ -e $prefix/bin ]] && fail "with DESTDIR set, files were installed outside it"
    [[ -x $installed/bin/zelmor-plain ]] || fail "bin/zelmor-plain is not under DESTDIR"
    cmp -s "$installed/share/doc/zelmor/README.md" "$source/README.md" ||
      fail "share/doc/zelmor/README.md is not the README"
    cmp -s "$installed/share/doc/zelmor/COPYING" "$source/COPYING" ||
      fail "share/doc/zelmor/COPYING is not the licence"
    examples=$installed/share/zelmor/examples
    for example in "$source"/examples/*.mtf "$source"/examples/*.seq; do
      cmp -s "$example" "$examples/$(basename "$example")" ||
        fail "share/zelmor/examples/$(basename "$example") is not the source tree's"
    done
    [[ -n $(find "$installed" -name '*.deg') ]] && fail "output files of example runs were installed"
    # A new user's first run: the examples copied into an empty folder, Enter
    # at the three questions, the default motif file, lambdaor, the default
    # output file. The same run in the source tree's examples is the reference.
    for where in installed source; do
      mkdir "$prefix/$where"
      if [[ $where == installed ]]; then from=$examples; else from=$source/examples; fi
      cp "$from/sequence.mtf" "$from/lambdaor.seq" "$prefix/$where/"
      (cd "$prefix/$where" && printf '\r\r\r\nlambdaor\n\n' |
        LC_ALL=C timeout 60 "$installed/bin/zelmor-plain" >stdout 2>stderr)
      code=$?
      ((code == 0)) || fail "zelmor-plain on the $where examples ended with exit code $code"
    done
    [[ -s $prefix/installed/lambdaor.deg ]] || fail "no lambdaor.deg from the installed examples"
    grep -q 'error number' "$prefix/installed/stdout" && fail "a file could not be opened"
    cmp -s "$prefix/installed/lambdaor.deg" "$prefix/source/lambdaor.deg" ||
      fail "lambdaor.deg from the installed examples differs from the source tree's"
    ;;
  manual)
    page=$prefix/share/man/man1/zelmor.1
    [[ -f $page ]] || { echo "FAIL: share/man/man1/zelmor.1 is not installed"; exit 1; }
    for edition in ansi plain step; do
      link=$prefix/share/man/man1/zelmor-$edition.1
      [[ -L $link && $(readlink "$link") == zelmor.1 ]] || fail "zelmor-$edition.1 is not a link to zelmor.1"
    done
    rendered=0
    if command -v groff >/dev/null 2>&1; then
      rendered=1
      warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
      [[ -z $warnings ]] && echo "groff: no warnings" || fail "groff warns: $warnings"
    fi
    if command -v man >/dev/null 2>&1; then
      rendered=1
      text=$(MANWIDTH=80 LC_ALL=C man --warnings -l "$page" 2>"$prefix/man.err")
      [[ -s $prefix/man.err ]] && fail "man warns: $(head -c 1000 "$prefix/man.err")"
      for heading in NAME SYNOPSIS DESCRIPTION; do
        grep -q "^$heading" <<<"$text" || fail "the rendered page has no $heading section"
      done
      grep -q 'zelmor-plain' <<<"$text" || fail "the rendered page does not name zelmor-plain"
      # One section of the rendered page: from its heading to the next one.
      section() { awk -v heading="$1" '/^[A-Z]/ { inside = ($0 == heading) } inside' <<<"$text"; }
      examples=$(section EXAMPLES)
      [[ -n $examples ]] || fail "the rendered page has no EXAMPLES section"
      for program in "$prefix"/bin/*; do
        name=$(basename "$program")
        grep -Eq "(^|[ |(])$name( |$)" <<<"$examples" || fail "EXAMPLES shows no run of $name"
      done
      # The paths the page sends a reader to are where make install puts things.
      grep -q 'share/doc/zelmor/README.md' <<<"$(section 'SEE ALSO')" ||
        fail "SEE ALSO does not name share/doc/zelmor/README.md"
      [[ -f $prefix/share/doc/zelmor/README.md ]] || fail "share/doc/zelmor/README.md is not installed"
      grep -q 'share/zelmor/examples' <<<"$(section FILES)" || fail "FILES does not say where the examples are"
      [[ -f $prefix/share/zelmor/examples/sequence.mtf ]] || fail "share/zelmor/examples is not installed"
      licence=$(section COPYRIGHT | tr -s ' \n' '  ')
      grep -q 'GNU General Public License, version 2 or (at your option) any later version' <<<"$licence" ||
        fail "the COPYRIGHT section does not give the licence: $licence"
    fi
    if ((rendered == 0)); then
      echo "SKIP: neither groff nor man is installed, the man page cannot be rendered"
      exit 77
    fi
    ;;
  *)
    echo "unknown part $part"
    exit 2
    ;;
esac

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "install checks passed: $part"
