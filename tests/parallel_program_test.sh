#!/usr/bin/env bash
# The program on regular files large enough to be translated on several
# threads: for each input and each way of running it, the bytes on standard
# output and standard error and the exit status must be those of
# ZELK_THREADS=1, the sequential path.
#
#   parallel_program_test.sh ZELK GEN_CORPUS WORKER_REALLOC_FAILS THREADS_RUN_SHORT READ_MODEL_TOOL
#
# With ZELK_TEST_NO_ADDRESS_LIMITS set, the cases under a limit of the
# address space are left out: for a ZELK that an interpreter runs (python
# -m zelk), whose own address space those limits do not fit.
set -u -o pipefail
zelk=$1
gen=$2
worker_realloc_fails=$3
threads_run_short=$4
model=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-parallel.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# Thread settings to hold against ZELK_THREADS=1; "unset" leaves it unset.
settings=(2 4 15 unset "" 0 abc)

with_threads() {  # setting command...
  local t=$1
  shift
  if [ "$t" = unset ]; then env -u ZELK_THREADS "$@"; else env ZELK_THREADS="$t" "$@"; fi
}

# Runs `shell-command` (which reads $input and runs "$zelk") for ZELK_THREADS=1
# and for each setting, and compares what it writes and its status.
check() {  # name input shell-command
  local name=$1 input=$2 command=$3 t
  ZELK_THREADS=1 input=$input zelk=$zelk preload=$worker_realloc_fails threads_run_short=$threads_run_short \
    bash -c "$command" >"$work/want.out" 2>"$work/want.err"
  echo $? >"$work/want.status"
  for t in "${settings[@]}"; do
    with_threads "$t" env input="$input" zelk="$zelk" preload="$worker_realloc_fails" \
      threads_run_short="$threads_run_short" bash -c "$command" >"$work/got.out" 2>"$work/got.err"
    echo $? >"$work/got.status"
    if cmp -s "$work/want.out" "$work/got.out" && cmp -s "$work/want.err" "$work/got.err" &&
      cmp -s "$work/want.status" "$work/got.status"; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAILED: $name with ZELK_THREADS=$t"
      cmp "$work/want.out" "$work/got.out"
      diff <(head -c 2000 "$work/want.err") <(head -c 2000 "$work/got.err")
      echo "  status $(cat "$work/want.status") wanted, $(cat "$work/got.status") got"
    fi
  done
}

# Inputs: generated statements, with what makes the cutting hard put in at
# places where chunks end or begin.
"$gen" --bytes 6M --names 300 --seed 3 >"$work/plain"
{
  head -c 2000000 "$work/plain"
  printf '\nq = "a literal\nover lines # and \\\n a comment"\n'
  printf "r = 'single\nquoted'\n"
  tail -c 2000000 "$work/plain"
} >"$work/literals"
{
  head -c 3000000 "$work/plain"
  printf '\nb\n%s\n' "$(printf -- '-%.0s' $(seq 9998))a"
  tail -c 1000000 "$work/plain"
} >"$work/deep"
{
  head -c 3000000 "$work/plain"
  printf "\nx = 'never closed\n"
  tail -c 2000000 "$work/plain" | tr -d "'"
} >"$work/open_quote"
{
  head -c 4000000 "$work/plain"
  printf '\na = (1 +\nb = 2\n'
  tail -c 1000000 "$work/plain"
} >"$work/error"
{
  cat "$work/plain"
  printf 'x = "unclosed at the end\nand more'
} >"$work/open_at_end"
printf 'a = 1\r\nb\0c = 2\n' >"$work/small"
tail -c 2000000 "$work/plain" >>"$work/small"
printf 'last + line' >>"$work/small"

for f in plain literals deep open_quote error open_at_end small; do
  input=$work/$f
  check "$f" "$input" '"$zelk" < "$input"'
  check "$f, both streams to one file" "$input" \
    '"$zelk" < "$input" > "$input.all" 2>&1; s=$?; cat "$input.all"; rm -f "$input.all"; exit $s'
done

input=$work/error
check "-l near the largest line number" "$input" '"$zelk" -l 2147483000 < "$input"'
check "-l negative" "$input" '"$zelk" -l -40000 < "$input"'
# Standard input opened past its start, and left for the next reader where
# the sequential run leaves it, after an error or at the end.
check "an offset before and after" "$input" '{ head -n 5 > /dev/null; "$zelk"; s=$?; cat; exit $s; } < "$input"'
input=$work/plain
check "an offset, no error" "$input" '{ head -n 5 > /dev/null; "$zelk"; s=$?; cat; exit $s; } < "$input"'
check "a failed write" "$input" '"$zelk" < "$input" > /dev/full'
# A write that fails part of the way (at a limit of the output file's size,
# in KiB): standard input is left where the sequential run leaves it, in the
# middle of a region, from a file and from a pipe.
for limit in 64 1000 5000; do
  check "a write that fails at $limit KiB, from a file" "$input" \
    '(trap "" XFSZ; ulimit -f '$limit'; { "$zelk" > "$input.out"; s=$?; md5sum; md5sum < "$input.out"; exit $s; } < "$input")'
  check "a write that fails at $limit KiB, from a pipe" "$input" \
    '(trap "" XFSZ; ulimit -f '$limit'; cat "$input" | { "$zelk" > "$input.out"; s=$?; md5sum; md5sum < "$input.out"; exit $s; })'
done
check "a reader that goes away" "$input" '"$zelk" < "$input" | head -c 100; echo " ${PIPESTATUS[0]}"'
check "one processor" "$input" 'taskset -c 0 "$zelk" < "$input"'
# Output into the input file itself: what the workers would read depends on
# when they read it, so the run is the one thread's, which is the same at
# every run.
check "output into the input file" "$input" \
  'cp "$input" "$input.rw"; "$zelk" < "$input.rw" 1<> "$input.rw"; s=$?; cat "$input.rw"; rm -f "$input.rw"; exit $s'


# Long matches (literals, comments, names of 8 KiB to 3 MB) at places
# around the ends of reads and chunks, then a stop: the bytes left unread
# are those the model of one reader leaves (read_model.h), on one thread,
# and on every setting as on one thread.
for kind in '"' e "'" '#' n; do
  sizes="8192 8193 100000"
  case $kind in '"' | n) sizes+=" 3000000" ;; esac
  for size in $sizes; do
    for at in 65535 327681; do
      stop=$("$model" input "$kind" $size $at 1500000 "$work/long")
      tail -c 400000 "$work/plain" >>"$work/long"
      want=$("$model" left "$work/long" "$stop")
      got=$(ZELK_THREADS=1 bash -c '{ "$0" > /dev/null 2>&1; wc -c; } < "$1"' "$zelk" "$work/long")
      if [ "$got" = "$want" ]; then
        passed=$((passed + 1))
      else
        failed=$((failed + 1))
        echo "FAILED: a long match ($kind, $size bytes at $at) on one thread: $got bytes left, $want wanted"
      fi
      check "a long match ($kind, $size bytes at $at)" "$work/long" '{ "$zelk"; s=$?; wc -c; exit $s; } < "$input"'
    done
  done
done
rm -f "$work/long"
# The same, counted by hand: after `x = "`, 20,000 bytes and `"`, an error on
# the next line stops the run; the reads are 8192, 8192, 4 (the room the
# literal's 16,379 bytes leave of 16 KiB) and 8192 (after the buffer has
# doubled), so 115,429 of the 140,009 bytes are left, from a file and from
# a pipe.
{
  printf 'x = "'
  head -c 20000 /dev/zero | tr '\0' a
  printf '"\n)\n'
  yes 'y = 1' | head -n 20000
} >"$work/literal_then_error"
for t in 1 "${settings[@]}"; do
  for how in file pipe; do
    if [ $how = file ]; then
      got=$(with_threads "$t" bash -c '{ "$0" > /dev/null 2>&1; wc -c; } < "$1"' "$zelk" "$work/literal_then_error")
    else
      got=$(cat "$work/literal_then_error" | with_threads "$t" bash -c '{ "$0" > /dev/null 2>&1; wc -c; }' "$zelk")
    fi
    if [ "$got" = 115429 ]; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAILED: a literal of 20,000 bytes, then an error, from a $how, ZELK_THREADS=$t: $got bytes left"
    fi
  done
done

# From a pipe, on one thread, in the reader's own reads: after the stop at
# an error the bytes left in the pipe are those that the file path leaves
# unread, whatever the pieces the producer writes.
{
  head -c 300000 "$work/plain"
  printf '\na = (1 +\nb = 2\n'
  head -c 200000 "$work/plain"
} >"$work/short_error"
for piece in 1 1000 4096 5000 65536; do
  check "from a pipe in pieces of $piece bytes" "$work/short_error" \
    'python3 -c "import os, sys
d = open(sys.argv[1], \"rb\").read()
for i in range(0, len(d), '$piece'): os.write(1, d[i:i + '$piece'])" "$input" | { ZELK_THREADS=1 "$zelk"; s=$?; cat; exit $s; }'
done

# Many chunks that begin in literals of many lines, whose regions are
# translated from wrong guesses and reach the same later chunk as the
# region before them: the one that makes that chunk's guess wakes the
# other. Two threads, after an offset, many times (a lost wake-up hung
# about one run in a hundred; each run is ended after a minute).
python3 - 401234 2600000 >"$work/wrong_guesses" <<'GENERATE'
import random, sys
seed = int(sys.argv[1]); size = int(sys.argv[2]); r = random.Random(seed)
stm = [b'x = a + 1', b'y = f(a, 2.5)', b'z = (b * 3) / c', b'w = "s" + t', b"v = 'q'", b'u = -u', b'k = g()']
def dq():
    n = r.choice([0, 1, 10, 100, 1000, 8000, 8190, 8192, 8194, 20000, 70000])
    s = bytearray(b'"')
    al = [b'a', b'\n', b'#', b"'", b'\\"', b'\\\\', b'\\\n', b' x = 1\n', b'(', b'e']
    w = [40, 6, 2, 2, 1, 1, 1, 3, 1, 1]
    while len(s) < n: s += r.choices(al, w)[0] * r.choice([1, 1, 1, 5, 300])
    return bytes(s) + b'"'
def sq():
    n = r.choice([0, 1, 10, 100, 1000, 8000, 8192, 9000, 20000])
    s = bytearray(b"'")
    al = [b'a', b'\n', b'#', b'"', b'\\', b' y = 2\n']
    w = [40, 6, 2, 2, 1, 3]
    while len(s) < n: s += r.choices(al, w)[0] * r.choice([1, 1, 1, 5, 300])
    return bytes(s) + b"'"
out = bytearray()
err_at = r.randrange(size // 3, size) if r.random() < 0.5 else -1
while len(out) < size:
    if err_at >= 0 and len(out) >= err_at:
        out += r.choice([b'a = (1 +\n', b'f(,)\n', b'= 2\n', b"x = 'open\n"]); err_at = -1
    k = r.random()
    if k < 0.6: out += r.choice(stm) + b'\n'
    elif k < 0.7: out += b'q = ' + dq() + b'\n'
    elif k < 0.75: out += b'p = ' + sq() + b'\n'
    elif k < 0.8: out += b'# c ' + r.choice([b'"', b"'", b'\\', b'', b'"\'']) * r.choice([1, 3]) + b'\n'
    elif k < 0.85: out += b'x = a + \\\n  b\n'
    elif k < 0.88: out += b'x = a' + b' + a' * r.choice([10, 2047, 2048, 2049, 20000]) + b'\n'
    elif k < 0.9: out += b'\n' * r.choice([1, 5, 9000])
    elif k < 0.92: out += b'n' * r.choice([100, 8191, 8192, 8193, 70000]) + b' = 1\n'
    elif k < 0.95: out += b'm = %d.%d + %d\n' % (r.randrange(10**9), r.randrange(10**5), r.randrange(99))
    else: out += b'a = b\n'
tail = r.choice([b'', b'x = 1', b'x = "open\nmore', b'# c', b'x = \\', b"x = 'o"])
sys.stdout.buffer.write(bytes(out) + tail)
GENERATE
{ dd bs=4321 count=1 of=/dev/null status=none; ZELK_THREADS=1 "$zelk" >"$work/want.out" 2>"$work/want.err"; echo $? >"$work/want.status"; cat >"$work/want.rest"; } <"$work/wrong_guesses"
for i in $(seq 150); do
  { dd bs=4321 count=1 of=/dev/null status=none; ZELK_THREADS=2 timeout 60 "$zelk" >"$work/got.out" 2>"$work/got.err"; echo $? >"$work/got.status"; cat >"$work/got.rest"; } <"$work/wrong_guesses"
  if cmp -s "$work/want.out" "$work/got.out" && cmp -s "$work/want.err" "$work/got.err" &&
    cmp -s "$work/want.status" "$work/got.status" && cmp -s "$work/want.rest" "$work/got.rest"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: wrong guesses on two threads, run $i: status $(cat "$work/got.status")"
    break
  fi
done

# Threads or memory that cannot be had: the run goes on with less, or ends
# where one thread ends for want of memory, with the same bytes. (Not under
# AddressSanitizer, which reserves far more address space than these
# limits allow, and must come first among the libraries loaded. grep reads
# all of nm's output: with -q it would stop at the first match, and nm,
# killed by SIGPIPE, would fail the pipeline.)
limits=1
[ -z "${ZELK_TEST_NO_ADDRESS_LIMITS:-}" ] || limits=0
if ! nm "$zelk" 2>/dev/null | grep __asan_init >/dev/null; then
  ((limits)) && check "little address space" "$input" 'ulimit -v 120000; "$zelk" < "$input"'
  {
    head -c 2000000 "$work/plain"
    printf '\ns = "'
    head -c 80000000 /dev/zero | tr '\0' 'x'
    printf '"\n'
    tail -c 1000000 "$work/plain"
  } >"$work/huge_literal"
  ((limits)) && check "a literal too long for the memory there is" "$work/huge_literal" \
    'ulimit -v 150000; "$zelk" < "$input"'
  rm -f "$work/huge_literal"
  # Memory that only the workers lack: a parse stack that a worker cannot
  # make is no overflow in the input.
  check "workers without memory for a parse stack" "$input" \
    'LD_PRELOAD="$preload" "$zelk" < "$input"'
  # Fewer threads than asked for, as a limit on processes (ulimit -u)
  # gives: none, one (which alone would wait for a second to scan the next
  # chunk), two. A hang is ended by the timeout and fails.
  for granted in 0 1 2; do
    for f in literals error; do
      check "$f with $granted threads granted" "$work/$f" \
        'LD_PRELOAD="$threads_run_short" ZELK_TEST_THREADS_GRANTED='$granted' timeout 60 "$zelk" < "$input"'
    done
  done
  # Limits of the address space around where the threads stop fitting:
  # wherever one thread succeeds, every setting gives its bytes (the hard
  # input has literals, comments and continuations across chunk edges).
  input=$work/literals
  for limit in $( ((limits)) && seq 10000 2000 40000); do
    (ulimit -v "$limit"; ZELK_THREADS=1 "$zelk" < "$input" >"$work/want.out" 2>"$work/want.err")
    (($? == 1)) || continue
    for t in 2 4 15 unset; do
      (ulimit -v "$limit"; with_threads "$t" timeout 60 "$zelk" < "$input" >"$work/got.out" 2>"$work/got.err"; exit $?)
      status=$?
      if ((status == 1)) && cmp -s "$work/want.out" "$work/got.out" && cmp -s "$work/want.err" "$work/got.err"; then
        passed=$((passed + 1))
      else
        failed=$((failed + 1))
        echo "FAILED: ulimit -v $limit with ZELK_THREADS=$t: status $status"
        head -c 300 "$work/got.err"
      fi
    done
  done
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
