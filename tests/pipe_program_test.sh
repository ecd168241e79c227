#!/usr/bin/env bash
# The program reading a pipe, a FIFO or a socket, against the same input
# read from the regular file on one thread. For each input, each producer
# and each thread setting, four things must be byte for byte those of
#
#   { ZELK_THREADS=1 zelk > out 2> err; echo $? > status; cat > rest; } < file
#
# standard output, standard error, the exit status, and the bytes left
# unread after zelk stops (what `cat` finds). On the regular file the
# offset after a stop is that of the reader whose reads ask for the room
# the match in progress leaves (8 KiB at most), from where zelk began, so
# `rest` holds what such a reader leaves (for the inputs with long matches
# it is held against the model of that reader, READ_MODEL_TOOL); from a
# pipe zelk must leave the same.
#
#   pipe_program_test.sh ZELK PIPE_FEEDER GEN_CORPUS RANDOM_STATEMENTS READ_MODEL_TOOL [--random N [SEED]]
#
# Without --random it runs the fixed tables below. With --random it runs N
# drawn cases: inputs, producers, pipe sizes and thread settings chosen from
# SEED (default: the time; printed, and given again to repeat a run).
# $ZELK_TEST_WRAPPER, when set, is a command that every run of zelk goes
# through (valgrind, for one). To look into a failure: ZELK_PIPE_ONLY, an
# extended regular expression, runs only the cases whose "input, kind,
# feeder arguments" (as a failure prints them) it matches; ZELK_PIPE_KEEP=1
# keeps the inputs and the last outputs (the directory is printed).
#
# The backslashes that end quoted lines here are the continuations meant.
# shellcheck disable=SC1003
set -u -o pipefail
zelk=$1
feeder=$2
gen=$3
statements=$4
model=$5
shift 5
for tool in "$zelk" "$feeder" "$gen" "$statements" "$model"; do
  if [ ! -x "$tool" ]; then
    echo "not a program: $tool" >&2
    exit 1
  fi
done
read -r -a wrapper <<<"${ZELK_TEST_WRAPPER:-}"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-pipe.XXXXXX")
if [ -n "${ZELK_PIPE_KEEP:-}" ]; then
  echo "inputs and outputs are kept in $work"
else
  trap 'rm -rf "$work"' EXIT
fi
passed=0
failed=0
failed_rest_only=0

# The thread settings every pipe case runs with; "unset" leaves it unset.
settings=(unset 1 2 4 15)

# A run that hangs (a reader and a writer waiting for each other) is killed
# after two minutes and fails its case with status 124 or 137.
run_zelk() {  # setting [args...]: zelk on the standard streams given
  local t=$1
  shift
  if [ "$t" = unset ]; then
    timeout -k 5 120 env -u ZELK_THREADS "${wrapper[@]}" "$zelk" "$@"
  else
    timeout -k 5 120 env ZELK_THREADS="$t" "${wrapper[@]}" "$zelk" "$@"
  fi
}

# The reader's side: `skip` bytes taken first by another reader (so that
# zelk begins past the start), then zelk, then what is left; into
# $into.out, .err, .status and .rest. The blocks of a stop count from
# where zelk began.
reader() {  # setting skip into
  if (($2 > 0)); then dd bs="$2" count=1 iflag=fullblock of=/dev/null status=none; fi
  run_zelk "$1" >"$3.out" 2>"$3.err"
  echo $? >"$3.status"
  cat >"$3.rest"
}
export -f reader run_zelk
export zelk

# What zelk does with `input` as a regular file on one thread, once per
# input and skip, into $work/$want.*.
reference() {  # input skip
  want=$1.from$2
  [ -e "$work/$want.status" ] && return
  reader 1 "$2" "$work/$want" <"$work/$1"
  # Any other status, or silence on an input that is not empty, is a run
  # that went wrong before zelk (a program not found, a wrapper's
  # complaint): a comparison with it would prove nothing.
  local status
  status=$(cat "$work/$want.status")
  if [ -s "$work/$1" ] && [ ! -s "$work/$want.out" ] && [ ! -s "$work/$want.err" ]; then status="$status, silent"; fi
  case $status in
    1 | 2) ;;
    *)
      echo "setup: zelk on $1 ended with status $status:" >&2
      head -c 2000 "$work/$want.err" >&2
      exit 1
      ;;
  esac
}

# The pipe or FIFO's counterpart, into $work/got.*; the feeder's status goes
# to $work/got.feeder. `alone` is a pipe that nothing reads after zelk: a
# feeder still writing then meets a closed pipe, and its rest is not known.
# `socket` is a stream socket, which cannot be peeked at as a pipe can.
through() {  # pipe|fifo|alone|socket setting skip input feeder-args...
  local kind=$1 t=$2 skip=$3 f=$work/$4
  shift 4
  rm -f "$work"/got.*
  case $kind in
    pipe)
      {
        "$feeder" "$@" "$f"
        echo $? >"$work/got.feeder"
      } | reader "$t" "$skip" "$work/got"
      ;;
    alone)
      {
        "$feeder" "$@" "$f"
        echo $? >"$work/got.feeder"
      } | {
        if ((skip > 0)); then dd bs="$skip" count=1 iflag=fullblock of=/dev/null status=none; fi
        run_zelk "$t" >"$work/got.out" 2>"$work/got.err"
        echo $? >"$work/got.status"
      }
      ;;
    socket)
      # One end of a socket pair in place of the pipe, the feeder at the
      # other; the reader runs in a child shell, which finds the functions
      # and the program in its environment.
      # shellcheck disable=SC2016  # Python's text, and the child shell's "$@"
      python3 -c '
import socket, subprocess, sys
here, there = socket.socketpair()
feeder = subprocess.Popen(sys.argv[5:], stdout=here)
here.close()
subprocess.run(["bash", "-c", "read -r -a wrapper <<<\"${ZELK_TEST_WRAPPER:-}\"; reader \"$@\"",
                "bash"] + sys.argv[2:5], stdin=there)
there.close()
with open(sys.argv[1], "w") as status:
    print(feeder.wait(), file=status)
' "$work/got.feeder" "$t" "$skip" "$work/got" "$feeder" "$@" "$f"
      ;;
    fifo)
      rm -f "$work/fifo"
      mkfifo "$work/fifo"
      {
        "$feeder" "$@" "$f" >"$work/fifo"
        echo $? >"$work/got.feeder"
      } &
      reader "$t" "$skip" "$work/got" <"$work/fifo"
      wait $!
      ;;
  esac
}

size() { wc -c <"$1" | tr -d ' '; }

# Compares $work/got.* with $work/$want.* and reports.
compare() {  # label input
  local label=$1 f=$work/$2 w=$work/$want part differ=()
  for part in out err status rest; do
    [ $part = rest ] && [ ! -e "$work/got.rest" ] && continue
    cmp -s "$w.$part" "$work/got.$part" || differ+=("$part")
  done
  if [ "$(cat "$work/got.feeder" 2>/dev/null)" != 0 ]; then differ+=(feeder); fi
  if [ ${#differ[@]} = 0 ]; then
    passed=$((passed + 1))
    return
  fi
  failed=$((failed + 1))
  [ "${differ[*]}" = rest ] && failed_rest_only=$((failed_rest_only + 1))
  echo "FAILED: $label: ${differ[*]} differ (input $(size "$f") bytes)"
  for part in out err rest; do
    echo "  $part: $(size "$w.$part") bytes wanted, $(size "$work/got.$part" 2>/dev/null || echo none) got"
    case " ${differ[*]} " in *" $part "*) echo "    $(cmp "$w.$part" "$work/got.$part" 2>&1 | head -1)" ;; esac
  done
  echo "  status $(cat "$w.status") wanted, $(cat "$work/got.status" 2>/dev/null || echo none) got;" \
    "feeder status $(cat "$work/got.feeder" 2>/dev/null || echo none)"
  case " ${differ[*]} " in
    *" rest "*)
      local blocks took
      blocks=$(($(size "$f") - $(size "$w.rest")))
      took=$(($(size "$f") - $(size "$work/got.rest")))
      if ((took > blocks)); then
        echo "  zelk took $took bytes of the pipe, $((took - blocks)) more than one reader's reads ($blocks)"
      else
        echo "  zelk took $took bytes of the pipe, $((blocks - took)) fewer than one reader's reads ($blocks)"
      fi
      ;;
  esac
}

# One case on each thread setting. The kind is pipe, fifo, socket or alone,
# with +N when N bytes are read before zelk begins.
check() {  # kind[+skip] input settings feeder-args...
  local how=$1 kind=${1%+*} skip=0 input=$2 t
  [ "$kind" != "$1" ] && skip=${1#*+}
  local -a ts
  read -r -a ts <<<"$3"
  shift 3
  if [ -n "${ZELK_PIPE_ONLY:-}" ] && ! [[ "$input, $how, feeder $*" =~ $ZELK_PIPE_ONLY ]]; then return; fi
  reference "$input" "$skip"
  for t in "${ts[@]}"; do
    through "$kind" "$t" "$skip" "$input" "$@"
    compare "$input, $how, feeder $*, ZELK_THREADS=$t" "$input"
  done
}

# Inputs that hold no error: zelk reads them to their end.
expect_read_to_end() {  # input...
  local input
  for input in "$@"; do
    reference "$input" 0
    if [ -s "$work/$want.rest" ]; then
      echo "setup: zelk on $input, which holds no error, left $(size "$work/$want.rest") bytes" >&2
      exit 1
    fi
  done
}

# Input makers. Statements from gen_corpus are the body of most inputs: a
# run of them of any length is a prefix of a longer one with the same seed,
# and each ends with a complete statement.
corpus() {  # bytes seed
  "$gen" --bytes "$1" --names 300 --seed "$2"
}

# Statements up to exactly `offset` bytes: the corpus, then a comment line
# that fills the gap.
statements_to() {  # offset seed
  local want=$1 have
  corpus $((want > 3000 ? want - 3000 : 0)) "$2" >"$work/prefix"
  have=$(size "$work/prefix")
  if ((have + 2 > want)); then
    echo "setup: the corpus runs past offset $want" >&2
    exit 1
  fi
  cat "$work/prefix"
  printf '#%*s\n' $((want - have - 2)) '' | tr ' ' c
}

# The same line again and again, `bytes` in all.
repeat() {  # bytes line
  yes "$2" | head -c "$1"
}

make_fixed_inputs() {
  corpus 4M 5 >"$work/plain"
  tail -c 1M "$work/plain" >"$work/tail"
  {
    corpus 300k 6
    printf ')\n'
    cat "$work/tail"
  } >"$work/error"
  corpus 24k 7 >"$work/small_plain"
  {
    corpus 20k 8
    printf 'a = (1 +\nb = 2\n'
    corpus 8k 9
  } >"$work/small_error"
  # Literals longer than any pipe, across lines, with the other quote, a
  # comment sign and backslashes inside; an error after each, so that the
  # rest is checked too.
  {
    corpus 700k 10
    printf 's = "'
    repeat 3M "in a \\\" literal, # no comment, 'single' \\\\ and on"
    # On a new line: the cut may have left a backslash at the end.
    printf '\nend" + 1\n'
    corpus 300k 11
    printf 'x = )\n'
    cat "$work/tail"
  } >"$work/double_literal"
  {
    corpus 700k 12
    printf "s = '"
    repeat 3M 'in a literal, "double" \ # and \ at the end \'
    printf "'.f\n"
    corpus 300k 13
    printf 'x = )\n'
    cat "$work/tail"
  } >"$work/single_literal"
  {
    corpus 1M 14
    printf 'x = "never closed\n'
    tr -d '"' <"$work/tail"
  } >"$work/open_literal"
  # A comment longer than any pipe, one match that outgrows the scanner's
  # buffer. (On a line of its own: the newline that ends a comment does not
  # end a statement.)
  {
    corpus 500k 15
    printf '# '
    repeat 2M 'a comment \ "not a literal'\'' 2 + )' | tr '\n' ' '
    printf ' end\n'
    corpus 200k 16
    printf 'b + * c\n'
    cat "$work/tail"
  } >"$work/long_comment"
  # Statements that run on over many lines, joined by backslashes and by
  # comments at the ends of lines (whose newline does not end a statement).
  {
    corpus 500k 21
    printf 's = a \\\n'
    yes ' + b \' | head -n 150000
    printf ' + c\n'
    corpus 200k 17
    printf 't = 0 \\\n'
    yes $' + f(x) # a comment, and on\n - g \\' | head -n 60000
    printf ' + 1\n'
    corpus 200k 22
    printf 'b + * c\n'
    cat "$work/tail"
  } >"$work/continued"
  # Nesting deep but within the parser's stack, then deeper than it.
  {
    corpus 2M 18
    printf 'b = %sa\n' "$(printf -- '-%.0s' $(seq 4900))"
    printf 'c = %sa%s\n' "$(printf -- '(%.0s' $(seq 4900))" "$(printf -- ')%.0s' $(seq 4900))"
    printf 'd = %sa\n' "$(printf -- '(%.0s' $(seq 10001))"
    cat "$work/tail"
  } >"$work/deep"
  # Bytes the scanner skips or stops at.
  {
    corpus 1M 20
    printf 'a = 1\r\nb\0c = 2\n'
    cat "$work/tail"
  } >"$work/odd_bytes"
  : >"$work/empty"
  printf 'a' >"$work/one_byte"
  {
    corpus 2M 19
    printf 'last + line'
  } >"$work/no_newline"
}

# An error (a `)` opening a line) at each offset: at, before and after the
# edges of 8 KiB blocks, of chunks (64 KiB to 256 KiB) and of pipes as
# large as the largest pipe, with 1 MiB of statements after it.
error_edges=(8192 40960 65536 196608 262144 524288 1048576 2097152 3145728)
make_edge_inputs() {
  local edge d
  for edge in "${error_edges[@]}"; do
    for d in -1 0 1; do
      {
        statements_to $((edge + d)) $((edge % 1000 + d + 20))
        printf ')\n'
        cat "$work/tail"
      } >"$work/error_at_$((edge + d))"
    done
  done
}

# The producers: piece sizes, pauses and pipe sizes.
# Long matches (literals, comments, names, numbers of 8 KiB to 3 MB)
# beginning around the ends of reads, of chunks (16 KiB and 64 KiB, a
# sixteenth of the pipe) and of the pipe, then statements and a stop: the
# file on one thread leaves what the model of one reader leaves, and each
# pipe case what the file leaves. long_inputs holds their names.
long_inputs=()
make_long_inputs() {
  local kind size at name stop left
  for kind in '"' e "'" '#' n 9; do
    for size in 8192 8193 40000 3000000; do
      for at in 16383 65536 262145; do
        name=long_${#long_inputs[@]}
        stop=$("$model" input "$kind" $size $at 300000 "$work/$name")
        cat "$work/tail" >>"$work/$name"
        long_inputs+=("$name")
        reference "$name" 0
        left=$("$model" left "$work/$name" "$stop")
        if [ "$(size "$work/$name.from0.rest")" = "$left" ]; then
          passed=$((passed + 1))
        else
          failed=$((failed + 1))
          echo "FAILED: $name ($kind, $size bytes at $at) from the file: $(size "$work/$name.from0.rest") bytes left, $left wanted"
        fi
      done
    done
  done
}

producers=(
  "--pieces 64k --pipe-size 1M"
  "--pieces 4k --pipe-size 4k"
  "--pieces 1M --pipe-size 64k"
  "--pieces 1-1M --seed 3 --pipe-size 16k"
  "--pieces 1-64k --seed 4 --pipe-size 1M"
  "--pieces 8191 --pipe-size 8k --pause 2 --pause-every 1000000"
  "--pieces 100k --pipe-size 256k --pause 20 --pause-every 1048577"
)

run_fixed() {
  make_fixed_inputs
  make_edge_inputs
  make_long_inputs
  expect_read_to_end plain small_plain
  local p input i=0 edge d
  # Every producer on an input without an error, and on one with.
  for p in "${producers[@]}"; do
    # shellcheck disable=SC2086  # the producer is a list of arguments
    check pipe plain "${settings[*]}" $p
    # shellcheck disable=SC2086
    check pipe error "${settings[*]}" $p
  done
  # The smallest pieces, on small inputs; pauses after pieces not a block
  # long.
  check pipe small_plain "${settings[*]}" --pieces 1 --pipe-size 4k
  check pipe small_error "${settings[*]}" --pieces 1 --pipe-size 4k
  check pipe small_error "${settings[*]}" --pieces 7 --pipe-size 64k
  check pipe error "${settings[*]}" --pieces 7 --pipe-size 1M
  check pipe small_error "${settings[*]}" --pieces 5000 --pause 3
  # A match longer than the scanner's buffer, from a producer that keeps the
  # pipe full: the scanner asks for less than a block at a time while it
  # grows.
  check pipe long_comment "${settings[*]}" --pieces 64k --pipe-size 64k
  # The hard inputs, each with two producers in turn.
  for input in double_literal single_literal open_literal long_comment continued deep odd_bytes empty \
    one_byte no_newline; do
    # shellcheck disable=SC2086
    check pipe "$input" "${settings[*]}" ${producers[i % ${#producers[@]}]}
    # shellcheck disable=SC2086
    check pipe "$input" "${settings[*]}" ${producers[(i + 3) % ${#producers[@]}]}
    i=$((i + 1))
  done
  # Errors at the edges: with the largest pipe and writes, and with a
  # producer in turn.
  for edge in "${error_edges[@]}"; do
    for d in -1 0 1; do
      input=error_at_$((edge + d))
      check pipe "$input" "${settings[*]}" --pieces 1M --pipe-size 1M
      # shellcheck disable=SC2086
      check pipe "$input" "${settings[*]}" ${producers[i++ % ${#producers[@]}]}
    done
  done
  for input in "${long_inputs[@]}"; do
    # shellcheck disable=SC2086
    check pipe "$input" "unset 1 4" ${producers[i++ % ${#producers[@]}]}
  done
  # A FIFO as standard input.
  check fifo plain "unset 1 4" --pieces 64k --pipe-size 1M
  check fifo error "unset 1 4" --pieces 1-1M --seed 5 --pipe-size 64k
  check fifo error_at_1048576 "unset 4" --pieces 1M --pipe-size 1M
  check fifo double_literal "unset 4" --pieces 64k
  check fifo empty "unset 4" --pieces 64k
  # zelk begins past the start: its blocks count from there.
  check pipe+1000 error "${settings[*]}" --pieces 64k --pipe-size 64k
  check pipe+8191 error_at_1048576 "${settings[*]}" --pieces 1-1M --seed 6 --pipe-size 1M
  check pipe+3 long_comment "unset 4" --pieces 1M --pipe-size 4k
  check fifo+12345 error "unset 4" --pieces 64k
  # A socket.
  check socket error "unset 1 4" --pieces 64k
  check socket small_error "unset 4" --pieces 5000 --pause 3
  check socket double_literal "unset 4" --pieces 1-1M --seed 7
  # Nothing reads after zelk: the producer meets a closed pipe.
  check alone error "${settings[*]}" --pieces 64k --pipe-size 64k
  check alone double_literal "unset 4" --pieces 1M --pipe-size 1M
  check alone+10 error_at_65536 "unset 4" --pieces 7
}

# One drawn case: an input of statements with, at a drawn offset, made-up
# text (and so, mostly, an error), a long literal or comment, or an error,
# fed by a drawn producer into a pipe, a FIFO or a socket, sometimes past
# its start, on two drawn thread settings. What the input is made of is
# printed with a failure; the seed gives the same cases again.
run_random() {  # iterations seed
  local n=$1 seed=$2 i input made bytes args kind t u lines before
  echo "seed $seed (give it again to repeat this run: --random $n $seed)"
  RANDOM=$seed
  for ((i = 0; i < n; i++)); do
    input=random_$i
    bytes=$((((RANDOM << 15 | RANDOM) % (3 << 20)) / (RANDOM % 4 + 1)))
    made="corpus $bytes"
    {
      corpus "$bytes" $((seed + i))
      case $((RANDOM % 5)) in
        0)
          lines=$((RANDOM % 200 + 1))
          made+=", $lines made-up lines"
          "$statements" "$lines" $((seed + i))
          ;;
        1)
          bytes=$((RANDOM * 40))
          made+=", a double-quoted literal of $bytes bytes"
          printf 'l = "'
          repeat "$bytes" 'a \"quoted\" line \'
          printf '\n"\n'
          ;;
        2)
          bytes=$((RANDOM * 40))
          made+=", a comment of $bytes bytes and a continued line"
          printf '# '
          repeat "$bytes" "a 'comment' \\" | tr '\n' ' '
          printf ' end\nd = 2 \\\n + 3\n'
          ;;
        3)
          made+=", an error"
          printf 'b = (1 +\n'
          ;;
      esac
      bytes=$((RANDOM * 20))
      made+=", corpus $bytes"
      corpus "$bytes" $((seed + i + 1))
    } >"$work/$input"
    bytes=$(size "$work/$input")
    case $((RANDOM % 6)) in
      0) args=(--pieces $((bytes < 300000 ? RANDOM % 16 + 1 : 4096))) ;;
      1) args=(--pieces $((RANDOM % 8192 + 1))) ;;
      2) args=(--pieces $(((RANDOM << 5) % 1048576 + 1))) ;;
      *) args=(--pieces "$((RANDOM % 64 + 1))-$((RANDOM % 1024 + 1))k" --seed $RANDOM) ;;
    esac
    if ((RANDOM % 3 == 0)); then
      args+=(--pause $((RANDOM % 5 + 1)) --pause-every $(((RANDOM << 5) % 1048576 + 65536)))
    fi
    case $((RANDOM % 10)) in
      0 | 1) kind=fifo ;;
      2) kind=socket ;;
      *) kind=pipe ;;
    esac
    # A socket has no pipe size to set.
    [ $kind = socket ] || args+=(--pipe-size $((4096 << RANDOM % 9)))
    ((RANDOM % 8 == 0)) && kind+=+$((RANDOM % 20000 + 1))
    # Two different settings.
    t=$((RANDOM % ${#settings[@]}))
    u=$(((t + 1 + RANDOM % (${#settings[@]} - 1)) % ${#settings[@]}))
    before=$failed
    check "$kind" "$input" "${settings[t]} ${settings[u]}" "${args[@]}"
    ((failed > before)) && echo "  (random_$i is $made)"
    rm -f "$work/$input" "$work/$input".from*
  done
}

if [ "${1:-}" = --random ]; then
  run_random "${2:-30}" "${3:-$(date +%s)}"
else
  run_fixed
fi
echo "$passed passed, $failed failed ($failed_rest_only of them only in the bytes left unread)"
[ "$failed" = 0 ]
