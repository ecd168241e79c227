#!/usr/bin/env bash
# The program reading a pipe when what reading it on several threads asks
# for cannot be had: memory (ulimit -v), descriptors (ulimit -n), threads,
# a wider pipe, tee(2) partway. Under the same limit, each thread setting
# must give what ZELK_THREADS=1 gives from the same pipe: standard output,
# standard error, the exit status and the bytes left in the pipe, byte for
# byte, wherever one thread gets as far as a translation.
#
#   pipe_limits_test.sh ZELK GEN_CORPUS WORKER_REALLOC_FAILS THREADS_RUN_SHORT PIPE_CALLS_REFUSED
#
# Skipped (status 77) under AddressSanitizer, which reserves far more
# address space than these limits allow and must come first among the
# libraries loaded.
set -u -o pipefail
zelk=$1
gen=$2
worker_realloc_fails=$3
threads_run_short=$4
pipe_calls_refused=$5
# grep reads all of nm's output: with -q it would stop at the first match,
# and nm, killed by SIGPIPE, would fail the pipeline.
if nm "$zelk" 2>/dev/null | grep __asan_init >/dev/null; then
  echo "skipped: the limits do not hold under AddressSanitizer"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-pipe-limits.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# `input` through cat into zelk, which runs under `limits` (commands such
# as ulimit -v N) with the environment `env...`; into $into.out, .err,
# .status and .rest (what is left in the pipe).
through() {  # into input limits env...
  local into=$1 input=$2 limits=$3
  shift 3
  # (The shell's own line about a run that a signal ended is not wanted.)
  # shellcheck disable=SC2002  # zelk's input is to be a pipe
  cat "$input" | {
    { (eval "$limits" && exec env "$@" "$zelk") >"$into.out" 2>"$into.err"; } 2>/dev/null
    echo $? >"$into.status"
    cat >"$into.rest"
  }
}

# Each thread setting against ZELK_THREADS=1 under `limits`, with the
# environment `env...` for both. Nothing is compared where one thread does
# not start (its status is neither 1 nor 2, or it says nothing at all).
check() {  # name input limits settings env...
  local name=$1 input=$2 limits=$3 t part differ
  local -a settings
  read -r -a settings <<<"$4"
  shift 4
  through "$work/want" "$input" "$limits" ZELK_THREADS=1 "$@"
  case $(cat "$work/want.status") in 1 | 2) ;; *) return ;; esac
  [ -s "$work/want.out" ] || [ -s "$work/want.err" ] || return
  for t in "${settings[@]}"; do
    if [ "$t" = unset ]; then
      through "$work/got" "$input" "$limits" -u ZELK_THREADS "$@"
    else
      through "$work/got" "$input" "$limits" ZELK_THREADS="$t" "$@"
    fi
    differ=
    for part in out err status rest; do
      cmp -s "$work/want.$part" "$work/got.$part" || differ+=" $part"
    done
    if [ -z "$differ" ]; then
      passed=$((passed + 1))
      continue
    fi
    failed=$((failed + 1))
    echo "FAILED: $name, ZELK_THREADS=$t:$differ differ"
    for part in out err rest; do
      echo "  $part: $(wc -c <"$work/want.$part") bytes wanted, $(wc -c <"$work/got.$part") got"
    done
    echo "  status $(cat "$work/want.status") wanted, $(cat "$work/got.status") got; stderr: $(head -c 100 "$work/got.err")"
  done
}

corpus() {  # bytes seed
  "$gen" --bytes "$1" --names 300 --seed "$2"
}

# A statement; and statements with a literal longer than a worker may
# hold, then an error, so that the run stops with bytes left in the pipe.
printf 'x = f(a, 2)\n' >"$work/tiny"
{
  corpus 1M 3
  printf 's = "'
  head -c 200000 /dev/zero | tr '\0' 'x'
  printf '"\n'
  corpus 1M 4
  printf ')\n'
  corpus 300k 5
} >"$work/literal"

# Address space from where one thread starts to fit to where the threads
# fit too; the threads fail to start in between, or leave the run alone
# with less room. A worker that cannot grow a buffer gives its region up,
# and the run goes on alone from there, with the bytes held of the pipe.
for ((limit = 5000; limit <= 12000; limit += 50)); do
  check "x = f(a, 2) at ulimit -v $limit" "$work/tiny" "ulimit -v $limit" "unset 2 8"
done
for ((limit = 6000; limit <= 12000; limit += 200)); do
  check "workers without memory, at ulimit -v $limit" "$work/literal" "ulimit -v $limit" "unset 2" \
    LD_PRELOAD="$worker_realloc_fails"
done
# Descriptors: the pipe path needs five more than one thread.
for files in 4 5 6 7 8 9 10 12; do
  check "ulimit -n $files" "$work/literal" "ulimit -n $files" "unset 4"
done
# Threads that cannot be made (as a limit on processes gives): none, one,
# two (the workers but not the thread that brings the pipe's bytes), three.
for granted in 0 1 2 3; do
  check "$granted threads granted" "$work/literal" : "8" LD_PRELOAD="$threads_run_short" \
    ZELK_TEST_THREADS_GRANTED=$granted
done
# A pipe that cannot be widened; tee refused after some calls, partway
# through the input.
check "the pipe not widened" "$work/literal" : "unset 4" LD_PRELOAD="$pipe_calls_refused" \
  ZELK_TEST_REFUSE_PIPE_SIZE=1
for calls in 0 1 2 5 20; do
  check "tee refused after $calls calls" "$work/literal" : "unset 2" LD_PRELOAD="$pipe_calls_refused" \
    ZELK_TEST_TEE_CALLS=$calls
done

echo "$passed passed, $failed failed"
[ "$passed" -gt 0 ] && [ "$failed" = 0 ]
