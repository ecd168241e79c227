#!/usr/bin/env bash
# The README's run over many machines, on this one: a generated input planned
# by zelk-split in at least eight parts, the parts translated by GNU
# parallel, the outputs joined; both ways the README shows (the file read
# in place, and the part files of -o sent along), for an input without an
# error and one with an error in a middle part. The joined output and
# diagnostics must be byte for byte those of one run.
#
# usage: split_parallel_test.sh BUILD_DIR WORK_DIR
# Exits with 77 (skipped) when GNU parallel is not installed.
set -euo pipefail
build=$(cd "$1" && pwd) work=$2

command -v parallel >/dev/null || { echo "GNU parallel is not installed (apt-get install parallel)"; exit 77; }
export PATH=$build:$PATH

rm -rf "$work"
mkdir -p "$work"
cd "$work"

"$build/bench/gen_corpus" --bytes 1M --names 100 > clean.txt
# A syntax error about halfway, on a line of its own.
lines=$(wc -l < clean.txt)
{ head -n $((lines / 2)) clean.txt; echo 'a = (b +'; tail -n +$((lines / 2 + 1)) clean.txt; } > broken.txt

# Translates big.txt by the README's commands; the file is read in place
# (on storage all machines share) or, with "files", sent along as part files.
translate() {
  rm -rf out big.plan big.outputs part[0-9]*
  if [[ $1 == in-place ]]; then
    zelk-split -s 100k big.txt > big.plan
    parallel --will-cite -k --files --colsep '\t' --results out/{#} \
      'tail -c +$(({1} + 1)) big.txt | head -c {2} | zelk -l {3}; [ $? = 1 ]' < big.plan > big.outputs ||
      { echo "parallel exited with $?"; return 1; }
  else
    zelk-split -s 100k -o part big.txt > big.plan
    parallel --will-cite -k --files --colsep '\t' -S : --results out/{#} \
      --transferfile '{=1 $_ = sprintf("part%04d", seq() - 1) =}' --cleanup \
      'zelk -l {3} < {=1 $_ = sprintf("part%04d", seq() - 1) =}; [ $? = 1 ]' < big.plan > big.outputs ||
      { echo "parallel exited with $?"; return 1; }
  fi
  while read -r out; do
    cat "$out"
    if [ -s "$out.err" ]; then cat "$out.err" >&2; break; fi
  done < big.outputs > big.out 2> big.err
}

fail=0
for input in clean broken; do
  cp "$input.txt" big.txt
  status=0
  zelk < big.txt > one.out 2> one.err || status=$?
  [[ $status == 1 ]] || { echo "$input: one run exited with $status"; fail=1; }
  if [[ $input == clean ]]; then
    [[ ! -s one.err ]] || { echo "clean: one run has diagnostics: $(cat one.err)"; fail=1; }
  else
    [[ -s one.err ]] || { echo "broken: one run has no diagnostics"; fail=1; }
  fi
  for way in in-place files; do
    translate "$way" || { echo "$input, $way: the run failed"; fail=1; continue; }
    parts=$(wc -l < big.plan)
    ((parts >= 8)) || { echo "$input, $way: only $parts parts"; fail=1; }
    cmp big.out one.out || { echo "$input, $way: standard output differs from one run"; fail=1; }
    cmp big.err one.err || { echo "$input, $way: standard error differs from one run"; fail=1; }
  done
done
exit $fail
