#!/usr/bin/env bash
# Times whole runs of the zelk program on generated inputs.
#
# usage: bench/run.sh BUILD_DIR [options]
#   --size MB         corpus size for the main comparison (default 100)
#   --names K         distinct names in that corpus (default 1000)
#   --runs R          timed runs; medians are reported (default 5)
#   --seed S          generator seed (default 1)
#   --only PART       run one part: compare, stream or growth (may be repeated)
#   --stream-size MB  size of the stream piped into zelk (default 1024)
#   --token-size MB   size of the long literal and identifier (default 100)
#   --growth-runs R   timed runs per growth input (default 3)
#   --timeout S       give up on one growth run after S seconds (default 300)
#   --keep            keep the generated files (their directory is printed)
#
# Sizes are in MB of 2^20 bytes, and so are the MB/s figures.
#
# The parts:
#   compare  zelk < in > /dev/null, zelk < in | cat > /dev/null and the floor,
#            cat in out > /dev/null (out being zelk's output for in), timed side
#            by side in each run; then zelk's peak resident memory.
#   stream   gen_corpus | zelk > /dev/null for --stream-size MB, with zelk's peak
#            resident memory, which should not grow with the input.
#   growth   time per input byte for inputs that should all cost the same per
#            byte: 10 MB against --size MB, 200 names against 1,000,000,
#            and a 10 MB literal and identifier against --token-size MB ones.
#
# The defaults take two to three minutes with zelk at 50 MB/s. gen_corpus is
# taken from BUILD_DIR/bench/gen_corpus or, if not built, compiled from
# bench/gen_corpus.cc with ${CXX:-c++}. Peak memory needs GNU time at
# /usr/bin/time (Debian package `time`).
set -u -o pipefail

die() { echo "run.sh: $*" >&2; exit 2; }

[ $# -ge 1 ] || die "usage: bench/run.sh BUILD_DIR [--size MB] [--names K] [--runs R] [--only compare|stream|growth] ..."
build=$1
shift
size=100
names=1000
runs=5
seed=1
stream_size=1024
token_size=100
growth_runs=3
limit=300
keep=0
parts=()
while [ $# -gt 0 ]; do
  case $1 in
    --size) size=$2; shift 2 ;;
    --names) names=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --only) parts+=("$2"); shift 2 ;;
    --stream-size) stream_size=$2; shift 2 ;;
    --token-size) token_size=$2; shift 2 ;;
    --growth-runs) growth_runs=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) die "unknown option '$1'" ;;
  esac
done
[ ${#parts[@]} -gt 0 ] || parts=(compare stream growth)
for n in "$size" "$names" "$runs" "$seed" "$stream_size" "$token_size" "$growth_runs" "$limit"; do
  [[ $n =~ ^[0-9]+$ && $n -gt 0 ]] || die "'$n' is not a positive whole number"
done
for p in "${parts[@]}"; do
  [[ $p == compare || $p == stream || $p == growth ]] || die "unknown part '$p'"
done
wants() { local p; for p in "${parts[@]}"; do [ "$p" = "$1" ] && return 0; done; return 1; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
zelk=$build/zelk
[ -x "$zelk" ] || die "no zelk program at $zelk"

work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-bench.XXXXXX") || die "cannot make a temporary directory"
if [ $keep = 1 ]; then
  echo "generated files are kept in $work"
else
  trap 'rm -rf "$work"' EXIT
fi

gen=$build/bench/gen_corpus
if [ ! -x "$gen" ]; then
  gen=$work/gen_corpus
  echo "building gen_corpus (not found in $build/bench)"
  "${CXX:-c++}" -O2 -std=c++20 -o "$gen" "$here/gen_corpus.cc" || die "cannot build gen_corpus"
fi

gnu_time=/usr/bin/time
if [ ! -x $gnu_time ] || ! $gnu_time -v true >/dev/null 2>&1; then
  gnu_time=
  echo "note: no GNU time at /usr/bin/time, so no peak memory figures (apt-get install time)"
fi

# ---- helpers ----------------------------------------------------------------

# Microseconds since the epoch, without starting a process.
now_us() { local t=$EPOCHREALTIME; echo "${t/./}"; }

median() {
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 }
    END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Arithmetic on decimals: calc 'expression'.
calc() { awk "BEGIN { printf \"%s\", $1 }"; }
fmt() { awk -v v="$2" "BEGIN { printf \"$1\", v }"; }

mib() { calc "$1 / 1048576"; }

# Peak resident memory of one command, in MB, from GNU time's report in $1.
peak_mb() {
  awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$1"
}

# Checks a translation's exit status (1 after a translation that reached its
# end) and that its output has no ERROR token.
check_output() {  # what status output-file
  local what=$1 status=$2 out=$3 errors
  if [ "$status" != 1 ]; then
    echo "  WARNING: zelk exited with status $status on $what (1 expected)"
  fi
  errors=$(grep -c -F 'ERROR[' "$out")
  if [ "$errors" != 0 ]; then
    echo "  WARNING: $errors lines of zelk's output on $what hold ERROR["
  fi
}

generate() {  # file gen_corpus-arguments...
  local file=$1
  shift
  "$gen" "$@" > "$file" || die "gen_corpus $* failed"
}

# ---- compare -------------------------------------------------------------------

compare() {
  local input=$work/corpus.txt output=$work/corpus.out
  echo "== compare: $size MB of statements, $names names, seed $seed, $runs runs"
  generate "$input" --bytes "${size}M" --names "$names" --seed "$seed"
  local in_bytes out_bytes status
  in_bytes=$(stat -c %s "$input")
  # zelk's own output, saved once for the floor; this run also gives the
  # exit status, the ERROR check and the peak memory.
  if [ -n "$gnu_time" ]; then
    $gnu_time -v -o "$work/compare.time" "$zelk" < "$input" > "$output"
  else
    "$zelk" < "$input" > "$output"
  fi
  status=$?  # GNU time exits with the status of what it ran
  out_bytes=$(stat -c %s "$output")
  check_output "the corpus" "$status" "$output"
  cat "$input" "$output" > /dev/null  # both in the page cache before timing

  local devnull=() pipe=() floor=() t0 t1 t2 t3 i
  for ((i = 1; i <= runs; i++)); do
    t0=$(now_us)
    "$zelk" < "$input" > /dev/null
    t1=$(now_us)
    "$zelk" < "$input" | cat > /dev/null
    t2=$(now_us)
    cat "$input" "$output" > /dev/null
    t3=$(now_us)
    devnull+=($((t1 - t0)))
    pipe+=($((t2 - t1)))
    floor+=($((t3 - t2)))
    echo "  run $i: devnull $(fmt %.3f "$(calc "$((t1 - t0)) / 1e6")") s, pipe $(fmt %.3f "$(calc "$((t2 - t1)) / 1e6")") s, floor $(fmt %.3f "$(calc "$((t3 - t2)) / 1e6")") s"
  done
  local d p f
  d=$(median "${devnull[@]}")
  p=$(median "${pipe[@]}")
  f=$(median "${floor[@]}")
  echo "  input $(fmt %.1f "$(mib "$in_bytes")") MB, output $(fmt %.1f "$(mib "$out_bytes")") MB ($(fmt %.2f "$(calc "$out_bytes / $in_bytes")") bytes out per byte in)"
  printf '  %-36s %8s s  %7s MB/s\n' "zelk < in > /dev/null" "$(fmt %.3f "$(calc "$d / 1e6")")" \
    "$(fmt %.1f "$(calc "$in_bytes / 1048576 / ($d / 1e6)")")"
  printf '  %-36s %8s s  %7s MB/s\n' "zelk < in | cat > /dev/null" "$(fmt %.3f "$(calc "$p / 1e6")")" \
    "$(fmt %.1f "$(calc "$in_bytes / 1048576 / ($p / 1e6)")")"
  printf '  %-36s %8s s\n' "floor: cat in out > /dev/null" "$(fmt %.3f "$(calc "$f / 1e6")")"
  printf '  %-36s %8s\n' "zelk / floor" "$(fmt %.2f "$(calc "$d / $f")")"
  printf '  %-36s %8s\n' "pipe / devnull" "$(fmt %.3f "$(calc "$p / $d")")"
  printf '  %-36s %8s ns\n' "per input byte" "$(fmt %.2f "$(calc "$d * 1000 / $in_bytes")")"
  [ -n "$gnu_time" ] && printf '  %-36s %8s MB\n' "peak resident memory" "$(peak_mb "$work/compare.time")"
  rm -f "$output"
  echo
}

# ---- stream ---------------------------------------------------------------------

stream() {
  echo "== stream: gen_corpus --bytes ${stream_size}M --names $names | zelk > /dev/null"
  local t0 t1 t2 g z status
  t0=$(now_us)
  "$gen" --bytes "${stream_size}M" --names "$names" --seed "$seed" > /dev/null
  t1=$(now_us)
  if [ -n "$gnu_time" ]; then
    "$gen" --bytes "${stream_size}M" --names "$names" --seed "$seed" |
      $gnu_time -v -o "$work/stream.time" "$zelk" > /dev/null
  else
    "$gen" --bytes "${stream_size}M" --names "$names" --seed "$seed" | "$zelk" > /dev/null
  fi
  status=$?
  t2=$(now_us)
  g=$((t1 - t0))
  z=$((t2 - t1))
  [ "$status" = 1 ] || echo "  WARNING: the pipeline ended with status $status (zelk's 1 expected)"
  printf '  %-36s %8s s  %7s MB/s\n' "gen_corpus alone" "$(fmt %.3f "$(calc "$g / 1e6")")" \
    "$(fmt %.1f "$(calc "$stream_size / ($g / 1e6)")")"
  printf '  %-36s %8s s  %7s MB/s\n' "gen_corpus | zelk > /dev/null" "$(fmt %.3f "$(calc "$z / 1e6")")" \
    "$(fmt %.1f "$(calc "$stream_size / ($z / 1e6)")")"
  [ -n "$gnu_time" ] && printf '  %-36s %8s MB\n' "zelk peak resident memory" "$(peak_mb "$work/stream.time")"
  echo
}

# ---- growth ---------------------------------------------------------------------

# Median time of zelk < file > /dev/null over growth_runs runs, in
# microseconds; or why there is none: "> N s (stopped)" if a run took longer
# than the limit, "failed (status N)" if zelk did not end with status 1.
time_file() {
  local file=$1 times=() t0 t1 status i
  for ((i = 1; i <= growth_runs; i++)); do
    t0=$(now_us)
    timeout "$limit" "$zelk" < "$file" > /dev/null 2>&1
    status=$?
    t1=$(now_us)
    if [ $status = 124 ]; then
      echo "> $limit s (stopped)"
      return
    elif [ $status != 1 ]; then
      echo "failed (status $status)"
      return
    fi
    times+=($((t1 - t0)))
  done
  median "${times[@]}"
}

# One line of the growth table: label, file, and the per-byte time of the
# line it is measured against (empty for the first of a pair). Leaves its own
# per-byte time, in ns, in last_per (empty after a timeout).
growth_line() {
  local label=$1 file=$2 base=$3 bytes us per
  bytes=$(stat -c %s "$file")
  us=$(time_file "$file")
  if ! [[ $us =~ ^[0-9.]+$ ]]; then
    printf '  %-34s %9s MB  %s\n' "$label" "$(fmt %.1f "$(mib "$bytes")")" "$us"
    per=
  else
    per=$(calc "$us * 1000 / $bytes")
    printf '  %-34s %9s MB  %8s s  %7s ns/byte' "$label" "$(fmt %.1f "$(mib "$bytes")")" \
      "$(fmt %.3f "$(calc "$us / 1e6")")" "$(fmt %.2f "$per")"
    [ -n "$base" ] && printf '  (x%s)' "$(fmt %.2f "$(calc "$per / $base")")"
    printf '\n'
  fi
  last_per=$per
}

# A quick validity check of a growth input: status 1, no ERROR in the output.
check_file() {
  local what=$1 file=$2 status
  # Through timeout, as in time_file: a crash is then reported below, and
  # not by bash as well.
  timeout "$limit" "$zelk" < "$file" > "$work/check.out" 2> /dev/null
  status=$?
  check_output "$what" "$status" "$work/check.out"
  rm -f "$work/check.out"
}

growth() {
  echo "== growth: time per byte should stay the same as inputs grow ($growth_runs runs each, medians)"
  local small=10 base f
  local a=$work/small.txt b=$work/big.txt

  generate "$a" --bytes "${small}M" --names "$names" --seed "$seed"
  check_file "the $small MB corpus" "$a"
  growth_line "statements, $names names" "$a" ""
  base=$last_per
  generate "$b" --bytes "${size}M" --names "$names" --seed "$seed"
  growth_line "statements, $names names" "$b" "$base"
  rm -f "$b"

  generate "$a" --bytes "${size}M" --names 200 --seed "$seed"
  growth_line "statements, 200 names" "$a" ""
  base=$last_per
  generate "$b" --bytes "${size}M" --names 1000000 --seed "$seed"
  check_file "the 1,000,000-name corpus" "$b"
  growth_line "statements, 1000000 names" "$b" "$base"
  rm -f "$a" "$b"

  local kind
  for kind in literal identifier; do
    generate "$a" --"$kind" "${small}M" --seed "$seed"
    check_file "the $small MB $kind" "$a"
    growth_line "one $kind" "$a" ""
    base=$last_per
    generate "$b" --"$kind" "${token_size}M" --seed "$seed"
    growth_line "one $kind" "$b" "$base"
    rm -f "$a" "$b"
  done
  echo "  (xN: per-byte time against the line above; about 1 means linear)"
  echo
}

echo "zelk: $zelk"
echo "cpu: $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(nproc) cores"
echo
wants compare && compare
wants stream && stream
wants growth && growth
exit 0
