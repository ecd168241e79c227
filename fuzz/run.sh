#!/usr/bin/env bash
# Runs each fuzzer for SECONDS seconds, all at once, each from a copy of
# the seed corpus (the corpus in the tree is left as it is) and with the
# dictionary of token spellings. Says every 15 seconds how far they are,
# and a line for each as it ends. Exits non-zero when a fuzzer finds a
# crash, a sanitizer report, a leak, a timeout or an input on which its
# checks fail; the input that did it is kept and named.
#
#   fuzz/run.sh BUILD_DIR SECONDS [FUZZER...]
#
# BUILD_DIR is a build configured with -DCMAKE_CXX_COMPILER=clang++
# -DZELK_BUILD_FUZZERS=ON, with the target fuzzers built. The fuzzers are
# those named, or else all that fuzz/CMakeLists.txt lists, as it writes them
# to BUILD_DIR/fuzz/fuzzers.txt.
set -uo pipefail
if (($# < 2)); then
  echo "usage: $0 BUILD_DIR SECONDS [FUZZER...]" >&2
  exit 2
fi
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
for f in "$build/fuzz/fuzzers.txt" "$build/fuzz/tokens.dict"; do
  if [[ ! -f $f ]]; then
    echo "$0: no $f: build the target fuzzers in $build" >&2
    exit 2
  fi
done
if (($# > 0)); then
  targets=("$@")
else
  mapfile -t targets < "$build/fuzz/fuzzers.txt"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-fuzz.XXXXXX")

for t in "${targets[@]}"; do
  if [[ ! -x $build/fuzz/$t ]]; then
    echo "$0: $build/fuzz/$t is not built" >&2
    exit 2
  fi
  mkdir -p "$work/$t/corpus" "$work/$t/findings"
  cp "$here"/corpus/* "$work/$t/corpus/"
done

# Leaks count as findings (LeakSanitizer is on by default; a setting in the
# environment must not turn it off).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
declare -A fuzzer_of
for t in "${targets[@]}"; do
  "$build/fuzz/$t" "$work/$t/corpus" -dict="$build/fuzz/tokens.dict" \
    -max_total_time="$seconds" -max_len=32768 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$t/findings/" \
    >"$work/$t/log" 2>&1 &
  fuzzer_of[$!]=$t
done

# How far they are, while they run.
start=$SECONDS
(
  while sleep 15 >/dev/null 2>&1; do
    echo "fuzzers: $((SECONDS - start)) of $seconds s"
  done
) &
ticker=$!

# Each fuzzer's line as it ends, in the order they end.
failed=0
for ((left = ${#targets[@]}; left > 0; --left)); do
  wait -n -p pid "${!fuzzer_of[@]}"
  status=$?
  t=${fuzzer_of[$pid]}
  unset "fuzzer_of[$pid]"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log")
  if ((status != 0)) || compgen -G "$work/$t/findings/*" >/dev/null; then
    failed=1
    echo "$t: FAILED (status $status) after ${runs:-?} runs; the log ends:"
    tail -n 40 "$work/$t/log"
    for f in "$work/$t/findings"/*; do
      [[ -e $f ]] && echo "$t: input kept in $f"
    done
  else
    echo "$t: ${runs:-?} runs in ${seconds} s, no finding"
  fi
done

kill "$ticker" 2>/dev/null
wait "$ticker" 2>/dev/null

if ((failed)); then
  echo "the logs and corpora are in $work"
  exit 1
fi
rm -rf "$work"
