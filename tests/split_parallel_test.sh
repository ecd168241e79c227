#!/usr/bin/env bash
# The README's run over many machines, on this one: a generated input planned
# by zelk-split in at least eight parts, the parts translated by GNU
# parallel, the outputs joined; both ways the README shows (the file read
# in place, and the part files of -o sent along), for an input without an
# error and one with an error in a middle part. The joined output and
# diagnostics must be byte for byte those of one run. And where a part
# cannot be read (big.txt missing on the machine, or a part file), parallel
# must fail.
#
# usage: split_parallel_test.sh BUILD_DIR WORK_DIR
# Exits with 77 (skipped) when GNU parallel is not installed.
set -euo pipefail
build=$(cd "$1" && pwd) work=$2

command -v parallel >/dev/null || { echo "GNU parallel is not installed (apt-get install parallel)"; exit 77; }
export PATH=$build:$PATH
# The shell the parts run in, as a user's login shell would be.
export PARALLEL_SHELL=bash

rm -rf "$work"
mkdir -p "$work"
cd "$work"

"$build/bench/gen_corpus" --bytes 1M --names 100 > clean.txt
# A syntax error about halfway, on a line of its own.
lines=$(wc -l < clean.txt)
{ head -n $((lines / 2)) clean.txt; echo 'a = (b +'; tail -n +$((lines / 2 + 1)) clean.txt; } > broken.txt

# Translates big.txt by the README's commands; the file is read in place
# (on storage all machines share) or, with "files", sent along as part files.
# With "missing" as a second argument, the input the parts read is taken
# away after the plan is made, and parallel must fail.
translate() {
  rm -rf out big.plan big.outputs part[0-9]* elsewhere
  local status=0
  if [[ $1 == in-place ]]; then
    zelk-split -s 100k big.txt > big.plan
    # A machine without big.txt: the parts run in a directory that has none.
    mkdir elsewhere
    [[ ${2:-} == missing ]] || ln big.txt elsewhere/big.txt
    (cd elsewhere && parallel --will-cite -k --files --colsep '\t' --results "$PWD/out/{#}" \
      'set -o pipefail; dd if=big.txt iflag=skip_bytes,count_bytes skip={1} count={2} bs=1M status=none | { zelk -l {3}; s=$?; cat > /dev/null; [ $s = 1 ]; }' \
      < ../big.plan > ../big.outputs) || status=$?
  else
    zelk-split -s 100k -o part big.txt > big.plan
    [[ ${2:-} != missing ]] || rm part0003
    parallel --will-cite -k --files --colsep '\t' -S : --results out/{#} \
      --transferfile '{=1 $_ = sprintf("part%04d", seq() - 1) =}' --cleanup \
      '{ zelk -l {3}; [ $? = 1 ]; } < {=1 $_ = sprintf("part%04d", seq() - 1) =}' < big.plan > big.outputs ||
      status=$?
  fi
  if [[ ${2:-} == missing ]]; then
    ((status != 0)) || { echo "parallel exited with 0 with the input missing"; return 1; }
    return 0
  fi
  ((status == 0)) || { echo "parallel exited with $status"; return 1; }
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
    translate "$way" missing || { echo "$input, $way: the run did not fail"; fail=1; }
  done
done
exit $fail
