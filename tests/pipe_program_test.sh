#!/usr/bin/env bash
# The program reading a pipe or a FIFO, against the same input read from
# the regular file on one thread. For each input, each producer and each
# thread setting, four things must be byte for byte those of
#
#   { ZELK_THREADS=1 zelk > out 2> err; echo $? > status; cat > rest; } < file
#
# standard output, standard error, the exit status, and the bytes left
# unread after zelk stops (what `cat` finds). On the regular file the
# offset after a stop is that of a reader of whole 8 KiB blocks from where
# zelk began, so `rest` holds what such a reader leaves; from a pipe zelk
# must leave the same.
#
#   pipe_program_test.sh ZELK PIPE_FEEDER GEN_CORPUS RANDOM_STATEMENTS [--random N [SEED]]
#
# Without --random it runs the fixed tables below. With --random it runs N
# drawn cases: inputs, producers, pipe sizes and thread settings chosen from
# SEED (default: the time; printed, and given again to repeat a run).
# $ZELK_TEST_WRAPPER, when set, is a command that every run of zelk goes
# through (valgrind, for one).
# The backslashes that end quoted lines here are the continuations meant.
# shellcheck disable=SC1003
set -u -o pipefail
zelk=$1
feeder=$2
gen=$3
statements=$4
shift 4
for tool in "$zelk" "$feeder" "$gen" "$statements"; do
  if [ ! -x "$tool" ]; then
    echo "not a program: $tool" >&2
    exit 1
  fi
done
read -r -a wrapper <<<"${ZELK_TEST_WRAPPER:-}"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-pipe.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
failed_rest_only=0

# The thread settings every pipe case runs with; "unset" leaves it unset.
settings=(unset 1 2 4 15)

run_zelk() {  # setting [args...]: zelk on the standard streams given
  local t=$1
  shift
  if [ "$t" = unset ]; then
    env -u ZELK_THREADS "${wrapper[@]}" "$zelk" "$@"
  else
    env ZELK_THREADS="$t" "${wrapper[@]}" "$zelk" "$@"
  fi
}

# What zelk does with `input` as a regular file on one thread, once per input.
reference() {  # input
  local f=$work/$1
  [ -e "$f.want.status" ] && return
  {
    run_zelk 1 >"$f.want.out" 2>"$f.want.err"
    echo $? >"$f.want.status"
    cat >"$f.want.rest"
  } <"$f"
  # Any other status is a run that went wrong before zelk (a program not
  # found, a wrapper's complaint): a comparison with it would prove nothing.
  case $(cat "$f.want.status") in
    1 | 2) ;;
    *)
      echo "setup: zelk on $1 ended with status $(cat "$f.want.status"):" >&2
      head -c 2000 "$f.want.err" >&2
      exit 1
      ;;
  esac
}

# The pipe or FIFO's counterpart, into $work/got.*; the feeder's status goes
# to $work/got.feeder.
through() {  # pipe|fifo setting input feeder-args...
  local kind=$1 t=$2 f=$work/$3
  shift 3
  rm -f "$work"/got.*
  if [ "$kind" = pipe ]; then
    {
      "$feeder" "$@" "$f"
      echo $? >"$work/got.feeder"
    } | {
      run_zelk "$t" >"$work/got.out" 2>"$work/got.err"
      echo $? >"$work/got.status"
      cat >"$work/got.rest"
    }
  else
    rm -f "$work/fifo"
    mkfifo "$work/fifo"
    {
      "$feeder" "$@" "$f" >"$work/fifo"
      echo $? >"$work/got.feeder"
    } &
    {
      run_zelk "$t" >"$work/got.out" 2>"$work/got.err"
      echo $? >"$work/got.status"
      cat >"$work/got.rest"
    } <"$work/fifo"
    wait $!
  fi
}

size() { wc -c <"$1" | tr -d ' '; }

# Compares $work/got.* with the reference of `input` and reports.
compare() {  # label input
  local label=$1 f=$work/$2 part differ=()
  for part in out err status rest; do
    cmp -s "$f.want.$part" "$work/got.$part" || differ+=("$part")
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
    echo "  $part: $(size "$f.want.$part") bytes wanted, $(size "$work/got.$part" 2>/dev/null || echo none) got"
    case " ${differ[*]} " in *" $part "*) echo "    $(cmp "$f.want.$part" "$work/got.$part" 2>&1 | head -1)" ;; esac
  done
  echo "  status $(cat "$f.want.status") wanted, $(cat "$work/got.status" 2>/dev/null || echo none) got;" \
    "feeder status $(cat "$work/got.feeder" 2>/dev/null || echo none)"
  case " ${differ[*]} " in
    *" rest "*)
      local want got
      want=$(($(size "$f") - $(size "$f.want.rest")))
      got=$(($(size "$f") - $(size "$work/got.rest")))
      if ((got > want)); then
        echo "  zelk took $got bytes of the pipe, $((got - want)) more than whole 8 KiB blocks ($want)"
      else
        echo "  zelk took $got bytes of the pipe, $((want - got)) fewer than whole 8 KiB blocks ($want)"
      fi
      ;;
  esac
}

check() {  # kind input settings feeder-args...: one case on each setting
  local kind=$1 input=$2 t
  local -a ts
  read -r -a ts <<<"$3"
  shift 3
  reference "$input"
  for t in "${ts[@]}"; do
    through "$kind" "$t" "$input" "$@"
    compare "$input, $kind, feeder $*, ZELK_THREADS=$t" "$input"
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
  # A comment longer than any pipe; then statements that run on over many
  # lines with backslashes, with comments between.
  {
    corpus 500k 15
    printf 'a = 1 # '
    repeat 2M 'a comment \ "not a literal'\'' 2 + )' | tr '\n' ' '
    printf '\n'
    corpus 200k 16
    printf 's = a \\\n'
    repeat 1M ' + b \'
    printf ' + c # the end\n'
    repeat 500k ' f(x, \'
    printf ' y)\n'
    corpus 200k 17
    printf 'b + * c\n'
    cat "$work/tail"
  } >"$work/continued"
  {
    corpus 2M 18
    printf '\nb = (\n%s\n' "$(printf -- '-%.0s' $(seq 9998))a"
    cat "$work/tail"
  } >"$work/deep"
  : >"$work/empty"
  printf 'a' >"$work/one_byte"
  {
    corpus 2M 19
    printf 'last + line'
  } >"$work/no_newline"
}

# An error (a `)` opening a line) at each offset: at, before and after the
# edges of 8 KiB blocks, of chunks (64 KiB to 256 KiB) and of windows as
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
  # The hard inputs, each with one producer in turn.
  for input in double_literal single_literal open_literal continued deep empty one_byte no_newline; do
    # shellcheck disable=SC2086
    check pipe "$input" "${settings[*]}" ${producers[i++ % ${#producers[@]}]}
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
  # A FIFO as standard input.
  check fifo plain "unset 1 4" --pieces 64k --pipe-size 1M
  check fifo error "unset 1 4" --pieces 1-1M --seed 5 --pipe-size 64k
  check fifo error_at_1048576 "unset 4" --pieces 1M --pipe-size 1M
  check fifo double_literal "unset 4" --pieces 64k
  check fifo empty "unset 4" --pieces 64k
}

# One drawn case: an input of statements, sometimes with made-up text (and
# so, mostly, an error) or a long literal put in, fed by a drawn producer
# into a pipe or a FIFO, on a drawn thread setting.
run_random() {  # iterations seed
  local n=$1 seed=$2 i input bytes args kind t big
  echo "seed $seed (give it again to repeat this run: --random $n $seed)"
  RANDOM=$seed
  for ((i = 0; i < n; i++)); do
    input=random_$i
    big=$(((RANDOM << 15 | RANDOM) % (3 << 20)))
    {
      corpus $((big / (RANDOM % 4 + 1))) $((seed + i))
      case $((RANDOM % 4)) in
        0) "$statements" $((RANDOM % 200 + 1)) $((seed + i)) ;;
        1)
          printf 'l = "'
          repeat $((RANDOM * 40)) 'a \"quoted\" line \'
          printf '\n"\n'
          ;;
        2) printf 'b = (1 +\n' ;;
      esac
      corpus $((RANDOM * 20)) $((seed + i + 1))
    } >"$work/$input"
    bytes=$(size "$work/$input")
    case $((RANDOM % 6)) in
      0) args=(--pieces $((bytes < 300000 ? RANDOM % 16 + 1 : 4096))) ;;
      1) args=(--pieces $((RANDOM % 8192 + 1))) ;;
      2) args=(--pieces $(((RANDOM << 5) % 1048576 + 1))) ;;
      *) args=(--pieces "$((RANDOM % 64 + 1))-$((RANDOM % 1024 + 1))k" --seed $RANDOM) ;;
    esac
    args+=(--pipe-size $((4096 << RANDOM % 9)))
    if ((RANDOM % 3 == 0)); then
      args+=(--pause $((RANDOM % 5 + 1)) --pause-every $(((RANDOM << 5) % 1048576 + 65536)))
    fi
    kind=pipe
    ((RANDOM % 5 == 0)) && kind=fifo
    t=${settings[RANDOM % ${#settings[@]}]}
    check "$kind" "$input" "$t" "${args[@]}"
    rm -f "$work/$input" "$work/$input".want.*
  done
}

if [ "${1:-}" = --random ]; then
  run_random "${2:-30}" "${3:-$(date +%s)}"
else
  run_fixed
fi
echo "$passed passed, $failed failed ($failed_rest_only of them only in the bytes left unread)"
[ "$failed" = 0 ]
