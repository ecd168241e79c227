#!/usr/bin/env bash
# Times whole runs of the zelk program on generated inputs.
#
# usage: bench/run.sh BUILD_DIR [options]
#   --size MB         corpus size for the main comparison (default 100)
#   --names K         distinct names in that corpus (default 1000)
#   --runs R          timed runs; medians are reported (default 5)
#   --seed S          generator seed (default 1)
#   --only PART       run one part: compare, fastpath, parallel, library, split,
#                     stream or growth
#                     (may be repeated)
#   --stream-size MB  size of the stream piped into zelk (default 1024)
#   --token-size MB   size of the long literal and identifier (default 100)
#   --growth-runs R   timed runs per growth input (default 3)
#   --timeout S       give up on one growth run after S seconds (default 300)
#   --parallel-big MB size of the file for parallel's second peak memory
#                     figure (default 1024)
#   --plot PATH       where parallel draws its throughput plot, if gnuplot is
#                     installed (default doc/parallel.png in the repository)
#   --keep            keep the generated files (their directory is printed)
#   --against BUILD   fastpath: time BUILD's translate_file fast and zelk too,
#                     interleaved in each run, and count their instructions: a
#                     build of another commit as the yardstick
#   --portable BUILD  fastpath: time BUILD's zelk too, interleaved in each run: a
#                     build configured with -DZELK_SIMD=OFF, whose sixteen-byte
#                     tests are the plain code a processor without SSE2 takes
#   --corpus FILE     fastpath: time on FILE rather than a generated corpus,
#                     and count instructions on its first 5,000,000 bytes;
#                     library: time on FILE too, beside the generated corpus
#   --python PY       library: the Python with the zelk package (default
#                     python3; its part is left out when it cannot import zelk)
#
# Sizes are in MB of 2^20 bytes, and so are the MB/s figures.
#
# The parts:
#   compare  zelk < in > /dev/null, zelk < in | cat > /dev/null and the floor,
#            cat in out > /dev/null (out being zelk's output for in), timed side
#            by side in each run; then zelk's peak resident memory. On one
#            thread (ZELK_THREADS=1), as are stream and growth: these parts
#            measure the translation itself; parallel measures the threads.
#   parallel on the same corpus, ZELK_THREADS=T zelk < in > /dev/null and, from
#            a pipe, cat in | ZELK_THREADS=T zelk > /dev/null for T in 1, 2, 4,
#            8 and the processor count, zelk < in > /dev/null, zelk < in | cat
#            > /dev/null and cat in | zelk > /dev/null with ZELK_THREADS unset,
#            the pipe alone (cat in | cat > /dev/null; and cat in |
#            bench/pipe_floor, which widens the pipe and moves its bytes as
#            zelk does from a pipe, without translating) and the floor, timed
#            side by side in each run; speed-up and efficiency against T=1;
#            peak resident memory with ZELK_THREADS unset on the corpus and on
#            a --parallel-big MB file; and a plot of throughput against
#            threads, from the file and from a pipe (bench/parallel.gp).
#   library  the library in memory on the same corpus (and on --corpus FILE):
#            zelk < in > /dev/null beside C++ zelk::translate(view) on one
#            thread and on all (bench/translate_memory, the input read
#            first, the call alone timed), Python zelk.translate(bytes,
#            threads=1 and 0) likewise, and the floor: as many bytes as the
#            output written by all threads into memory taken for them,
#            nothing translated; each timed once a run, side by side; then
#            the peak resident memory of one translation in memory on all
#            threads, in C++ and in Python, against input + output.
#   split    zelk-split in > /dev/null (the plan, parts of 64 MiB) against
#            cat in > /dev/null, timed side by side in each run, on the same
#            corpus.
#   fastpath the sequential path with the statement fast path and without it
#            (bench/translate_file fast and exact) and zelk on one thread,
#            timed side by side with the floor on the same corpus; then, with
#            valgrind installed (Debian package `valgrind`), instructions and
#            mispredicted branches per input byte of each path on 5 MB of it
#            (cachegrind --branch-sim=yes); with --against, the same for the
#            other build, side by side, and the ratios of the times.
#   stream   gen_corpus | zelk > /dev/null for --stream-size MB, with zelk's peak
#            resident memory, which should not grow with the input.
#   growth   time per input byte, and peak memory, for inputs that should all
#            cost the same per byte: 10 MB against --size MB, 200 names against
#            1,000,000, and a 10 MB literal and identifier against
#            --token-size MB ones.
#
# The defaults take four to five minutes with zelk at 50 MB/s (less once more
# threads make it faster). gen_corpus is taken from BUILD_DIR/bench/gen_corpus
# or, if not built, compiled from bench/gen_corpus.cc with ${CXX:-c++}. Peak
# memory needs GNU time at /usr/bin/time (Debian package `time`), the plot
# gnuplot (Debian package `gnuplot-nox`).
set -u -o pipefail

die() { echo "run.sh: $*" >&2; exit 2; }

[ $# -ge 1 ] || die "usage: bench/run.sh BUILD_DIR [--size MB] [--names K] [--runs R] [--only compare|parallel|split|stream|growth] ..."
build=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
size=100
names=1000
runs=5
seed=1
stream_size=1024
token_size=100
growth_runs=3
limit=300
parallel_big=1024
plot=$(cd "$here/.." && pwd)/doc/parallel.png
keep=0
against=
portable=
corpus=
python=python3
parts=()
while [ $# -gt 0 ]; do
  case $1 in
    --size) size=$2; shift 2 ;;
    --names) names=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --only) parts+=("$2"); shift 2 ;;
    --python) python=$2; shift 2 ;;
    --stream-size) stream_size=$2; shift 2 ;;
    --token-size) token_size=$2; shift 2 ;;
    --growth-runs) growth_runs=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --parallel-big) parallel_big=$2; shift 2 ;;
    --plot) plot=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --against) against=$2; shift 2 ;;
    --portable) portable=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    *) die "unknown option '$1'" ;;
  esac
done
[ ${#parts[@]} -gt 0 ] || parts=(compare fastpath parallel library split stream growth)
for n in "$size" "$names" "$runs" "$seed" "$stream_size" "$token_size" "$growth_runs" "$limit" \
         "$parallel_big"; do
  [[ $n =~ ^[0-9]+$ && $n -gt 0 ]] || die "'$n' is not a positive whole number"
done
for p in "${parts[@]}"; do
  [[ $p == compare || $p == fastpath || $p == parallel || $p == library || $p == split || $p == stream ||
    $p == growth ]] ||
    die "unknown part '$p'"
done
if [ -n "$against" ]; then
  [ -x "$against/zelk" ] && [ -x "$against/bench/translate_file" ] ||
    die "no zelk and bench/translate_file in $against"
fi
[ -z "$portable" ] || [ -x "$portable/zelk" ] || die "no zelk in $portable"
[ -z "$corpus" ] || [ -r "$corpus" ] || die "cannot read $corpus"
wants() { local p; for p in "${parts[@]}"; do [ "$p" = "$1" ] && return 0; done; return 1; }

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
  "${CXX:-c++}" -O2 -std=c++20 -I "$here/../src" -o "$gen" "$here/gen_corpus.cc" || die "cannot build gen_corpus"
fi

pipe_floor=$build/bench/pipe_floor
if [ ! -x "$pipe_floor" ]; then
  pipe_floor=$work/pipe_floor
  "${CXX:-c++}" -O2 -std=c++20 -o "$pipe_floor" "$here/pipe_floor.cc" 2>/dev/null || pipe_floor=
fi

gnu_time=/usr/bin/time
if [ ! -x $gnu_time ] || ! $gnu_time -v true >/dev/null 2>&1; then
  gnu_time=
  echo "note: no GNU time at /usr/bin/time, so no peak memory figures (apt-get install time)"
fi

# Processors this process may run on, which is what zelk's default thread
# count follows. nproc would follow OMP_NUM_THREADS and OMP_THREAD_LIMIT too.
cores=$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)

if wants parallel; then
  if ! command -v gnuplot >/dev/null 2>&1; then
    plot=
    echo "note: no gnuplot, so no parallel plot (apt-get install gnuplot-nox)"
  elif [ ! -d "$(dirname "$plot")" ]; then
    # Found now rather than after the timings.
    die "no directory for the plot $plot"
  fi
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
  local -x ZELK_THREADS=1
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

# ---- fastpath ------------------------------------------------------------------

# Instructions and mispredicted branches of one run, per input byte, from
# cachegrind's summary: "I refs" and the total of "Mispredicts".
cachegrind_per_byte() {  # input bytes command...
  local input=$1 bytes=$2 report
  shift 2
  report=$(valgrind --tool=cachegrind --cache-sim=no --branch-sim=yes --cachegrind-out-file=/dev/null \
    "$@" < "$input" 2>&1 > /dev/null)
  awk -v bytes="$bytes" '
    /I *refs:/ { gsub(",", "", $4); ir = $4 }
    /Mispredicts:/ { gsub(",", "", $3); mp = $3 }
    END { printf "%.1f instructions, %.2f mispredicted branches", ir / bytes, mp / bytes }' <<< "$report"
}

fastpath() {
  local -x ZELK_THREADS=1
  local input=$work/corpus.txt output=$work/fastpath.out translate=$build/bench/translate_file
  local other=${against:+$against/bench/translate_file}
  if [ -n "$corpus" ]; then
    echo "== fastpath: $corpus, $runs runs, one thread"
  else
    echo "== fastpath: $size MB of statements, $names names, seed $seed, $runs runs, one thread"
  fi
  if [ ! -x "$translate" ]; then
    echo "  skipped: no $translate (built with the project)"
    echo
    return
  fi
  if [ -n "$corpus" ]; then
    input=$corpus
  else
    [ -s "$input" ] || generate "$input" --bytes "${size}M" --names "$names" --seed "$seed"
  fi
  if [ -n "$against" ]; then
    echo "  against $against"
  fi
  local status
  "$translate" fast < "$input" > "$output"
  status=$?
  check_output "the corpus" "$status" "$output"
  # (Status 1 is the end of a translation, so only cmp's status counts.)
  { "$translate" exact < "$input"; true; } | cmp -s - "$output" ||
    echo "  WARNING: the two paths' outputs differ"
  if [ -n "$against" ]; then
    { "$other" fast < "$input"; true; } | cmp -s - "$output" ||
      echo "  WARNING: the output differs from that of $against"
  fi
  if [ -n "$portable" ]; then
    { "$portable/zelk" < "$input"; true; } | cmp -s - "$output" ||
      echo "  WARNING: the output differs from that of $portable"
  fi
  cat "$input" "$output" > /dev/null  # both in the page cache before timing

  # One timed run of a command, in microseconds.
  timed() { local t0 t1; t0=$(now_us); "$@" < "$input" > /dev/null; t1=$(now_us); echo $((t1 - t0)); }
  local fast=() exact=() program=() floor=() ofast=() oprogram=() pprogram=() t0 t1 i
  for ((i = 1; i <= runs; i++)); do
    fast+=("$(timed "$translate" fast)")
    exact+=("$(timed "$translate" exact)")
    program+=("$(timed "$zelk")")
    if [ -n "$against" ]; then
      ofast+=("$(timed "$other" fast)")
      oprogram+=("$(timed "$against/zelk")")
    fi
    if [ -n "$portable" ]; then
      pprogram+=("$(timed "$portable/zelk")")
    fi
    t0=$(now_us)
    cat "$input" "$output" > /dev/null
    t1=$(now_us)
    floor+=($((t1 - t0)))
    echo "  run $i: fast $(secs "${fast[-1]}") s, exact $(secs "${exact[-1]}") s, zelk $(secs "${program[-1]}") s${against:+, against: fast $(secs "${ofast[-1]}") s, zelk $(secs "${oprogram[-1]}") s}${portable:+, without SSE2: zelk $(secs "${pprogram[-1]}") s}, floor $(secs "${floor[-1]}") s"
  done
  local fa ex pr fl ofa opr
  fa=$(median "${fast[@]}")
  ex=$(median "${exact[@]}")
  pr=$(median "${program[@]}")
  fl=$(median "${floor[@]}")
  printf '  %-40s %8s s  %6s x floor\n' "with the fast path (translate_file fast)" "$(secs "$fa")" "$(fmt %.1f "$(calc "$fa / $fl")")"
  printf '  %-40s %8s s  %6s x floor\n' "without it (translate_file exact)" "$(secs "$ex")" "$(fmt %.1f "$(calc "$ex / $fl")")"
  printf '  %-40s %8s s  %6s x floor\n' "zelk, ZELK_THREADS=1" "$(secs "$pr")" "$(fmt %.1f "$(calc "$pr / $fl")")"
  if [ -n "$against" ]; then
    ofa=$(median "${ofast[@]}")
    opr=$(median "${oprogram[@]}")
    printf '  %-40s %8s s  %6s x floor\n' "against: translate_file fast" "$(secs "$ofa")" "$(fmt %.1f "$(calc "$ofa / $fl")")"
    printf '  %-40s %8s s  %6s x floor\n' "against: zelk, ZELK_THREADS=1" "$(secs "$opr")" "$(fmt %.1f "$(calc "$opr / $fl")")"
  fi
  local ppr
  if [ -n "$portable" ]; then
    ppr=$(median "${pprogram[@]}")
    printf '  %-40s %8s s  %6s x floor\n' "without SSE2: zelk, ZELK_THREADS=1" "$(secs "$ppr")" "$(fmt %.1f "$(calc "$ppr / $fl")")"
  fi
  printf '  %-40s %8s s\n' "floor: cat in out > /dev/null" "$(secs "$fl")"
  printf '  %-40s %8s\n' "with / without" "$(fmt %.3f "$(calc "$fa / $ex")")"
  if [ -n "$against" ]; then
    printf '  %-40s %8s\n' "fast, this build / against" "$(fmt %.3f "$(calc "$fa / $ofa")")"
    printf '  %-40s %8s\n' "zelk, this build / against" "$(fmt %.3f "$(calc "$pr / $opr")")"
  fi
  if [ -n "$portable" ]; then
    printf '  %-40s %8s\n' "zelk, without SSE2 / this build" "$(fmt %.3f "$(calc "$ppr / $pr")")"
  fi
  rm -f "$output"

  if command -v valgrind >/dev/null 2>&1; then
    local small=$work/fastpath5.txt small_bytes
    if [ -n "$corpus" ]; then
      head -c 5000000 "$corpus" > "$small"
    else
      generate "$small" --bytes 5M --names "$names" --seed "$seed"
    fi
    small_bytes=$(stat -c %s "$small")
    echo "  per input byte, 5 MB of the same kind (cachegrind --branch-sim=yes):"
    echo "    with the fast path:    $(cachegrind_per_byte "$small" "$small_bytes" "$translate" fast)"
    echo "    without it:            $(cachegrind_per_byte "$small" "$small_bytes" "$translate" exact)"
    if [ -n "$against" ]; then
      echo "    against, fast path:    $(cachegrind_per_byte "$small" "$small_bytes" "$other" fast)"
      echo "    against, without it:   $(cachegrind_per_byte "$small" "$small_bytes" "$other" exact)"
    fi
    rm -f "$small"
  else
    echo "  note: no valgrind, so no instruction counts (apt-get install valgrind)"
  fi
  echo
}

# ---- library -------------------------------------------------------------------

# The times of one input in memory, side by side in each run, and the peak
# memory. The call's own time is what translate_memory and the Python
# script print, in seconds; the program's is the process's.
library_input() {  # label file
  local label=$1 input=$2 memory=$build/bench/translate_memory
  local out=$work/library.out in_bytes out_bytes status
  env -u ZELK_THREADS "$zelk" < "$input" > "$out"
  status=$?
  in_bytes=$(stat -c %s "$input")
  out_bytes=$(stat -c %s "$out")
  rm -f "$out"
  echo "  $label: $(fmt %.1f "$(mib "$in_bytes")") MB in, $(fmt %.1f "$(mib "$out_bytes")") MB out (status $status)"
  local py_ok=0
  if [ -n "$python" ] && "$python" -c 'import zelk' 2>/dev/null; then py_ok=1; fi
  local py_script='import sys, time, zelk
data = open(sys.argv[1], "rb").read()
start = time.perf_counter()
result = zelk.translate(data, threads=int(sys.argv[2]))  # kept: its freeing is not the call
print(time.perf_counter() - start)'
  local prog=() c1=() c0=() p1=() p0=() fl=() t0 t1 i
  for ((i = 1; i <= runs; i++)); do
    t0=$(now_us)
    env -u ZELK_THREADS "$zelk" < "$input" > /dev/null
    t1=$(now_us)
    prog+=($((t1 - t0)))
    c1+=("$("$memory" translate 1 < "$input")")
    c0+=("$("$memory" translate 0 < "$input")")
    if [ $py_ok = 1 ]; then
      p1+=("$("$python" -c "$py_script" "$input" 1)")
      p0+=("$("$python" -c "$py_script" "$input" 0)")
    fi
    fl+=("$("$memory" floor 0 "$out_bytes")")
  done
  local p m1 m0 q1 q0 f
  p=$(calc "$(median "${prog[@]}") / 1e6")
  m1=$(median "${c1[@]}")
  m0=$(median "${c0[@]}")
  f=$(median "${fl[@]}")
  printf '    %-44s %8s s\n' "zelk < in > /dev/null" "$(fmt %.3f "$p")"
  printf '    %-44s %8s s  %5s x the program\n' "C++ translate(view), 1 thread" "$(fmt %.3f "$m1")" \
    "$(fmt %.2f "$(calc "$m1 / $p")")"
  printf '    %-44s %8s s  %5s x the program, %5s x faster than 1\n' "C++ translate(view), all threads" \
    "$(fmt %.3f "$m0")" "$(fmt %.2f "$(calc "$m0 / $p")")" "$(fmt %.1f "$(calc "$m1 / $m0")")"
  if [ $py_ok = 1 ]; then
    q1=$(median "${p1[@]}")
    q0=$(median "${p0[@]}")
    printf '    %-44s %8s s  %5s x the program\n' "Python translate(bytes, threads=1)" "$(fmt %.3f "$q1")" \
      "$(fmt %.2f "$(calc "$q1 / $p")")"
    printf '    %-44s %8s s  %5s x the program, %5s x faster than 1\n' "Python translate(bytes, threads=0)" \
      "$(fmt %.3f "$q0")" "$(fmt %.2f "$(calc "$q0 / $p")")" "$(fmt %.1f "$(calc "$q1 / $q0")")"
  else
    echo "    (no Python part: ${python:-no python} cannot import zelk)"
  fi
  printf '    %-44s %8s s\n' "floor: the output's bytes into new memory" "$(fmt %.3f "$f")"
  if [ -n "$gnu_time" ]; then
    local report=$work/library.time budget
    budget=$(calc "($in_bytes + $out_bytes) / 1048576 + 64")
    $gnu_time -v "$memory" translate 0 < "$input" > /dev/null 2> "$report"
    printf '    %-44s %8s MB (input + output + 64 MiB: %s MB)\n' "peak memory, C++ translate, all threads" \
      "$(peak_mb "$report")" "$(fmt %.1f "$budget")"
    if [ $py_ok = 1 ]; then
      # Python holds its own interpreter and the input as bytes.
      $gnu_time -v "$python" -c "$py_script" "$input" 0 > /dev/null 2> "$report"
      printf '    %-44s %8s MB\n' "peak memory, Python translate, all threads" "$(peak_mb "$report")"
    fi
  fi
}

library() {
  local input=$work/corpus.txt
  echo "== library: $size MB of statements, $names names, seed $seed, $runs runs, $cores cores"
  [ -x "$build/bench/translate_memory" ] || { echo "  no bench/translate_memory in $build"; echo; return; }
  generate "$input" --bytes "${size}M" --names "$names" --seed "$seed"
  cat "$input" > /dev/null  # in the page cache before timing
  library_input "generated corpus" "$input"
  rm -f "$input"
  if [ -n "$corpus" ]; then
    cat "$corpus" > /dev/null
    library_input "$corpus" "$corpus"
  fi
  echo
}

# ---- split ---------------------------------------------------------------------

split() {
  local input=$work/corpus.txt splitter=$build/zelk-split
  echo "== split: $size MB of statements, $names names, seed $seed, $runs runs, $cores cores"
  [ -x "$splitter" ] || { echo "  no zelk-split program at $splitter"; echo; return; }
  generate "$input" --bytes "${size}M" --names "$names" --seed "$seed"
  cat "$input" > /dev/null  # in the page cache before timing
  local plan=() floor=() t0 t1 t2 i
  for ((i = 1; i <= runs; i++)); do
    t0=$(now_us)
    "$splitter" "$input" > /dev/null
    t1=$(now_us)
    cat "$input" > /dev/null
    t2=$(now_us)
    plan+=($((t1 - t0)))
    floor+=($((t2 - t1)))
  done
  local p f
  p=$(median "${plan[@]}")
  f=$(median "${floor[@]}")
  printf '  %-36s %8s s\n' "zelk-split in > /dev/null" "$(fmt %.3f "$(calc "$p / 1e6")")"
  printf '  %-36s %8s s\n' "floor: cat in > /dev/null" "$(fmt %.3f "$(calc "$f / 1e6")")"
  printf '  %-36s %8s\n' "zelk-split / floor" "$(fmt %.2f "$(calc "$p / $f")")"
  rm -f "$input"
  echo
}

# ---- parallel -----------------------------------------------------------------

# Runs a command (zelk, or GNU time running zelk) with ZELK_THREADS=$1, or
# with ZELK_THREADS unset if $1 is "default". Every run goes through env, so
# that all pay the same to start and that a ZELK_THREADS in the environment
# cannot reach the default runs.
with_threads() {  # threads|default command...
  local t=$1
  shift
  if [ "$t" = default ]; then
    env -u ZELK_THREADS "$@"
  else
    env ZELK_THREADS="$t" "$@"
  fi
}

secs() { fmt %.3f "$(calc "$1 / 1e6")"; }

# One line of the parallel table: label, median microseconds, input bytes,
# and, for a run against /dev/null, its thread count and the 1-thread median
# for the speed-up and the efficiency (speed-up / threads).
parallel_row() {  # label us bytes [threads one-thread-us]
  local label=$1 us=$2 bytes=$3 t=${4-} one=${5-}
  printf '  %-40s %8s s  %7s MB/s' "$label" "$(secs "$us")" \
    "$(fmt %.1f "$(calc "$bytes / 1048576 / ($us / 1e6)")")"
  [ -n "$t" ] && printf '  %8s  %10s' "$(fmt %.2f "$(calc "$one / $us")")" \
    "$(fmt %.2f "$(calc "$one / $us / $t")")"
  printf '\n'
}

parallel() {
  local input=$work/corpus.txt ref=$work/parallel.ref out=$work/parallel.out
  echo "== parallel: $size MB of statements, $names names, seed $seed, $runs runs, $cores processors"
  # compare, if it ran, left this very corpus behind.
  [ -s "$input" ] || generate "$input" --bytes "${size}M" --names "$names" --seed "$seed"
  local in_bytes out_bytes status statuses t
  in_bytes=$(stat -c %s "$input")

  # 1, 2, 4 and 8 show the curve; the processor count is what zelk uses
  # when ZELK_THREADS is unset. More threads than processors is kept: it
  # shows what oversubscription costs.
  local threads=()
  mapfile -t threads < <(printf '%s\n' 1 2 4 8 "$cores" | sort -n -u)

  # One untimed run per thread count for the checks, since a timed run's
  # output goes to /dev/null: the status, no ERROR, and the very output that
  # one thread gives. The 1-thread output stays, for the floor.
  for t in "${threads[@]}"; do
    with_threads "$t" "$zelk" < "$input" > "$out"
    status=$?
    check_output "the corpus with $t threads" "$status" "$out"
    if [ "$t" = 1 ]; then
      mv "$out" "$ref"
    elif ! cmp -s "$ref" "$out"; then
      echo "  WARNING: zelk's output with $t threads differs from its output with 1"
    fi
  done
  out_bytes=$(stat -c %s "$ref")
  # The same with ZELK_THREADS unset, which also gives the peak memory.
  if [ -n "$gnu_time" ]; then
    with_threads default $gnu_time -v -o "$work/parallel.time" "$zelk" < "$input" > "$out"
  else
    with_threads default "$zelk" < "$input" > "$out"
  fi
  status=$?
  check_output "the corpus with ZELK_THREADS unset" "$status" "$out"
  cmp -s "$ref" "$out" ||
    echo "  WARNING: zelk's output with ZELK_THREADS unset differs from its output with 1 thread"
  rm -f "$out"
  # And into a pipe, which zelk may write in another way than a file.
  with_threads default "$zelk" < "$input" | cmp -s - "$ref"
  statuses=("${PIPESTATUS[@]}")
  if [ "${statuses[1]}" != 0 ]; then
    echo "  WARNING: zelk's output into a pipe with ZELK_THREADS unset differs from its output with 1 thread"
  elif [ "${statuses[0]}" != 1 ]; then
    echo "  WARNING: zelk exited with status ${statuses[0]} writing into a pipe (1 expected)"
  fi
  cat "$input" "$ref" > /dev/null  # both in the page cache before timing

  # times[T] holds the microseconds of each run with T threads.
  local times=() piped=() devnull=() pipe=() from_pipe=() pipe_alone=() widened=() floor=() t0 t1 line i
  for ((i = 1; i <= runs; i++)); do
    line="  run $i:"
    for t in "${threads[@]}"; do
      t0=$(now_us)
      with_threads "$t" "$zelk" < "$input" > /dev/null
      status=$?
      t1=$(now_us)
      [ "$status" = 1 ] ||
        echo "  WARNING: zelk exited with status $status with $t threads in run $i (1 expected)"
      times[t]+=" $((t1 - t0))"
      line+=" T=$t $(secs $((t1 - t0))) s"
      t0=$(now_us)
      cat "$input" | with_threads "$t" "$zelk" > /dev/null
      status=${PIPESTATUS[1]}
      t1=$(now_us)
      [ "$status" = 1 ] ||
        echo "  WARNING: zelk exited with status $status from a pipe with $t threads in run $i (1 expected)"
      piped[t]+=" $((t1 - t0))"
      line+=" (pipe $(secs $((t1 - t0))) s),"
    done
    t0=$(now_us)
    with_threads default "$zelk" < "$input" > /dev/null
    status=$?
    t1=$(now_us)
    [ "$status" = 1 ] ||
      echo "  WARNING: zelk exited with status $status with ZELK_THREADS unset in run $i (1 expected)"
    devnull+=($((t1 - t0)))
    t0=$(now_us)
    with_threads default "$zelk" < "$input" | cat > /dev/null
    status=${PIPESTATUS[0]}
    t1=$(now_us)
    [ "$status" = 1 ] ||
      echo "  WARNING: zelk exited with status $status into a pipe in run $i (1 expected)"
    pipe+=($((t1 - t0)))
    t0=$(now_us)
    cat "$input" | with_threads default "$zelk" > /dev/null
    status=${PIPESTATUS[1]}
    t1=$(now_us)
    [ "$status" = 1 ] ||
      echo "  WARNING: zelk exited with status $status from a pipe in run $i (1 expected)"
    from_pipe+=($((t1 - t0)))
    t0=$(now_us)
    cat "$input" | cat > /dev/null
    t1=$(now_us)
    pipe_alone+=($((t1 - t0)))
    if [ -n "$pipe_floor" ]; then
      t0=$(now_us)
      cat "$input" | "$pipe_floor" > /dev/null
      t1=$(now_us)
      widened+=($((t1 - t0)))
    fi
    t0=$(now_us)
    cat "$input" "$ref" > /dev/null
    t1=$(now_us)
    floor+=($((t1 - t0)))
    echo "$line default $(secs "${devnull[-1]}") s, into a pipe $(secs "${pipe[-1]}") s," \
      "from a pipe $(secs "${from_pipe[-1]}") s, the pipe alone $(secs "${pipe_alone[-1]}") s${pipe_floor:+, widened $(secs "${widened[-1]}") s}," \
      "floor $(secs "${floor[-1]}") s"
  done

  local dat=$work/parallel.dat one med pmed d p fp pa wa f
  # Word splitting of times[T] is meant: it is a list of numbers.
  one=$(median ${times[1]})
  d=$(median "${devnull[@]}")
  p=$(median "${pipe[@]}")
  fp=$(median "${from_pipe[@]}")
  pa=$(median "${pipe_alone[@]}")
  f=$(median "${floor[@]}")
  echo "  input $(fmt %.1f "$(mib "$in_bytes")") MB, output $(fmt %.1f "$(mib "$out_bytes")") MB"
  printf '  %-40s %8s    %7s       %8s  %10s\n' "" "time" "" "speed-up" "efficiency"
  echo "# threads, median seconds, MB/s: zelk < in > /dev/null; then the same for cat in | zelk > /dev/null; $size MB corpus" > "$dat"
  for t in "${threads[@]}"; do
    med=$(median ${times[t]})
    pmed=$(median ${piped[t]})
    parallel_row "ZELK_THREADS=$t zelk < in > /dev/null" "$med" "$in_bytes" "$t" "$one"
    parallel_row "cat in | ZELK_THREADS=$t zelk > /dev/null" "$pmed" "$in_bytes" "$t" "$one"
    printf '%s %s %s %s %s\n' "$t" "$(fmt %.6f "$(calc "$med / 1e6")")" \
      "$(fmt %.3f "$(calc "$in_bytes / 1048576 / ($med / 1e6)")")" \
      "$(fmt %.6f "$(calc "$pmed / 1e6")")" \
      "$(fmt %.3f "$(calc "$in_bytes / 1048576 / ($pmed / 1e6)")")" >> "$dat"
  done
  parallel_row "zelk < in > /dev/null (unset: $cores)" "$d" "$in_bytes" "$cores" "$one"
  parallel_row "zelk < in | cat > /dev/null (unset)" "$p" "$in_bytes"
  parallel_row "cat in | zelk > /dev/null (unset)" "$fp" "$in_bytes" "$cores" "$one"
  parallel_row "the pipe alone: cat in | cat > /dev/null" "$pa" "$in_bytes"
  if [ -n "$pipe_floor" ]; then
    wa=$(median "${widened[@]}")
    parallel_row "the pipe widened: cat in | pipe_floor" "$wa" "$in_bytes"
  fi
  printf '  %-40s %8s s\n' "floor: cat in out > /dev/null" "$(secs "$f")"
  printf '  %-40s %8s\n' "unset / floor" "$(fmt %.2f "$(calc "$d / $f")")"
  printf '  %-40s %8s\n' "pipe / devnull" "$(fmt %.3f "$(calc "$p / $d")")"
  printf '  %-40s %8s\n' "from a pipe / from the file" "$(fmt %.3f "$(calc "$fp / $d")")"
  [ -n "$pipe_floor" ] && printf '  %-40s %8s\n' "the widened pipe alone / from the file" "$(fmt %.3f "$(calc "$wa / $d")")"
  [ -n "$gnu_time" ] && printf '  %-40s %8s MB\n' "peak resident memory, unset, corpus" "$(peak_mb "$work/parallel.time")"
  rm -f "$ref"

  # Memory that grows with the input shows on a larger file.
  if [ -n "$gnu_time" ]; then
    local big=$work/parallel-big.txt
    generate "$big" --bytes "${parallel_big}M" --names "$names" --seed "$seed"
    t0=$(now_us)
    with_threads default $gnu_time -v -o "$work/parallel-big.time" "$zelk" < "$big" > /dev/null
    status=$?
    t1=$(now_us)
    [ "$status" = 1 ] ||
      echo "  WARNING: zelk exited with status $status on the $parallel_big MB file (1 expected)"
    printf '  %-40s %8s MB  (one run: %s s, %s MB/s)\n' "peak resident memory, unset, $parallel_big MB" \
      "$(peak_mb "$work/parallel-big.time")" "$(secs $((t1 - t0)))" \
      "$(fmt %.1f "$(calc "$(stat -c %s "$big") / 1048576 / ($((t1 - t0)) / 1e6)")")"
    rm -f "$big"
  fi

  if [ -n "$plot" ]; then
    if gnuplot -c "$here/parallel.gp" "$dat" "$plot" "$size" "$cores"; then
      echo "  plot: $plot"
    else
      echo "  WARNING: gnuplot failed, so no plot"
    fi
  fi
  [ $keep = 1 ] && echo "  data: $dat"
  echo
}

# ---- stream ---------------------------------------------------------------------

stream() {
  local -x ZELK_THREADS=1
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
    if [ -n "$gnu_time" ]; then
      # One more run for the peak memory, which should not grow either.
      timeout "$limit" $gnu_time -v -o "$work/growth.time" "$zelk" < "$file" > /dev/null 2>&1
      printf '  peak %s MB' "$(peak_mb "$work/growth.time")"
    fi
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
  local -x ZELK_THREADS=1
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
echo "cpu: $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $cores cores"
[ -n "${ZELK_THREADS+set}" ] &&
  echo "note: ZELK_THREADS=$ZELK_THREADS from the environment holds for all but the parallel part"
echo
wants compare && compare
wants fastpath && fastpath
wants parallel && parallel
wants library && library
wants split && split
wants stream && stream
wants growth && growth
exit 0
