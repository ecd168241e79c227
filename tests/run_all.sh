#!/usr/bin/env bash
# Builds zelk and runs every test: the normal build, then the same suite
# built with AddressSanitizer and UndefinedBehaviorSanitizer, then the
# parallel path under ThreadSanitizer, then the fuzzers for a minute each.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# The tests and benchmarks are required here: without GoogleTest or Google
# Benchmark the configuration fails, and a build without tests fails ctest,
# rather than passing with nothing run.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELK_BUILD_TESTS=ON -DZELK_BUILD_BENCHMARKS=ON \
  -DZELK_REQUIRE_TEST_LIBRARIES=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

# The same suite with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer. A leak at the exit of a run fails its test: the report
# changes the run's standard error, and its exit status to 23. Tests of an
# address-space limit skip themselves here: the sanitizer reserves far more
# address space than such a limit allows.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:exitcode=23"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_SANITIZE=ON \
  -DZELK_BUILD_TESTS=ON -DZELK_BUILD_BENCHMARKS=OFF -DZELK_REQUIRE_TEST_LIBRARIES=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"

# The threads of the parallel path under ThreadSanitizer: its differential
# tests, and the program on 8 threads on a file large enough to be cut and
# on a pipe fed in pieces of random lengths. A report ends the run with
# status 66.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_SANITIZE_THREADS=ON \
  -DZELK_BUILD_TESTS=ON -DZELK_BUILD_BENCHMARKS=OFF -DZELK_REQUIRE_TEST_LIBRARIES=ON
cmake --build build-tsan -j "$jobs" --target zelk_unit_tests zelk gen_corpus pipe_feeder
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}halt_on_error=1:exitcode=66"
build-tsan/tests/zelk_unit_tests --gtest_filter='ParallelTest.*'
build-tsan/bench/gen_corpus --bytes 8M --names 200 > build-tsan/corpus.txt
status=0
ZELK_THREADS=8 build-tsan/zelk < build-tsan/corpus.txt > /dev/null || status=$?
if ((status != 1)); then
  echo "zelk under ThreadSanitizer ended with status $status, not 1"
  exit 1
fi
status=0
build-tsan/tests/pipe_feeder --pieces 1-256k --seed 1 --pipe-size 64k build-tsan/corpus.txt |
  ZELK_THREADS=8 build-tsan/zelk > /dev/null || status=$?
if ((status != 1)); then
  echo "zelk under ThreadSanitizer, from a pipe, ended with status $status, not 1"
  exit 1
fi

# The fuzzers, built with clang, ZELK_FUZZ_SECONDS (60) seconds each, all
# at once.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELK_BUILD_FUZZERS=ON -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCHMARKS=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_translate fuzz_chunking fuzz_parallel fuzz_push fuzz_fast_path fuzz_pipe
bash fuzz/run.sh build-fuzz "${ZELK_FUZZ_SECONDS:-60}"
