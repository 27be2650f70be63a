#!/bin/bash
# The README's one apt-get line names every package .ci/run installs, so a
# newcomer who follows the README has what CI has.
#   prerequisites_test.sh SOURCE
set -u
source=$1

ci=$(sed -n '/^packages=(/,/^)/p' "$source/.ci/run" | sed '1d;$d' | sed 's/#.*//' | tr -s ' \t' '\n\n' | sed '/^$/d')
[[ -n $ci ]] || { echo "FAIL: no packages=( ... ) list found in .ci/run"; exit 1; }
lines=$(grep -c '^ *sudo apt-get install ' "$source/README.md")
((lines == 1)) || { echo "FAIL: the README has $lines apt-get install lines, not one"; exit 1; }
readme=$(grep '^ *sudo apt-get install ' "$source/README.md" | sed 's/^ *sudo apt-get install //' | tr -s ' ' '\n')

missing=$(comm -23 <(sort -u <<<"$ci") <(sort -u <<<"$readme"))
if [[ -n $missing ]]; then
  echo "FAIL: .ci/run installs packages the README's apt-get line does not name:" $missing
  exit 1
fi
echo "the README's apt-get line names all $(wc -l <<<"$ci") packages of .ci/run"
