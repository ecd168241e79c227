#!/usr/bin/env bash
# Builds zelk and runs every test: the normal build, the style of the
# sources and the Python package against the program, then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threads of the parallel path and of
# zelk-split under ThreadSanitizer, then the fuzzers for a minute each, then
# the suite and two fuzzers on the build without SSE2, then the WebAssembly
# module with the npm package and the playground.
#
# Each stage prints a line when it ends, and the run ends with one line,
# "N passed, N failed", counting the stages. A failed stage does not stop
# the others, except those that need what it failed to build; the exit
# status is 1 when any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
passed=0
failed=0

# stage NAME COMMAND...: runs one stage and counts it.
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
    echo "== $name: passed ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1))
    echo "== $name: FAILED ($((SECONDS - start)) s)"
    return 1
  fi
}

# expect_status STATUS COMMAND...: the command must end with that status.
expect_status() {
  local want=$1 status=0
  shift
  "$@" || status=$?
  ((status == want)) || echo "$1 ended with status $status, not $want"
  ((status == want))
}

# The tests and benchmarks are required here: without GoogleTest or Google
# Benchmark the configuration fails, and a build without tests fails ctest,
# rather than passing with nothing run.
build_release() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELK_BUILD_TESTS=ON -DZELK_BUILD_BENCHMARKS=ON \
    -DZELK_REQUIRE_TEST_LIBRARIES=ON &&
    cmake --build build -j "$jobs"
}
if stage "build" build_release; then
  stage "tests" ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
  # clang-format on every source, clang-tidy on every file the build compiles.
  stage "style" bash tests/check_style.sh build
fi

# The Python package as an index would ship it: the sdist, built by
# Debian's Python, setuptools and build; a wheel built from that sdist
# alone, in an empty directory outside the tree, with no network; the
# wheel installed into a new venv, and the tests run there against the
# program built above (pytest, mypy and pyright: that venv sees Debian's
# packages, and pyright comes from npm); and the extension compiled
# against the stable ABI, which an abi3 build would use.
python_tests() {
  local work status=0
  work=$(mktemp -d) &&
    /usr/bin/python3 -m build --no-isolation --sdist --outdir "$work/sdist" python &&
    mkdir "$work/empty" && tar -xzf "$work"/sdist/zelk-*.tar.gz -C "$work/empty" &&
    (cd "$work"/empty/zelk-* && /usr/bin/python3 -m build --no-isolation --wheel --outdir "$work/wheel" .) &&
    rm -rf build/python-venv &&
    /usr/bin/python3 -m venv --system-site-packages build/python-venv &&
    build/python-venv/bin/python -m pip install --quiet --no-index --no-deps "$work"/wheel/zelk-*.whl &&
    (cd python/tests/typing && npm ci --no-audit --no-fund --silent) &&
    ZELK_BINARY=build/zelk build/python-venv/bin/python -m pytest -q python/tests &&
    # The extension still compiles against the stable ABI (ZELK_LIMITED_API=1).
    g++ -std=c++20 -fsyntax-only -Werror -DPy_LIMITED_API=0x030B0000 -Iinclude -Isrc -Ibuild/generated \
      $(/usr/bin/python3-config --includes) python/src/_zelk.cc || status=1
  rm -rf "$work"
  return $status
}
if [[ -x build/zelk ]]; then
  stage "Python package" python_tests
fi

# The same suite with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer. A leak at the exit of a run fails its test: the report
# changes the run's standard error, and its exit status to 23. Tests of an
# address-space limit skip themselves here: the sanitizer reserves far more
# address space than such a limit allows.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:exitcode=23"
build_asan() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_SANITIZE=ON \
    -DZELK_BUILD_TESTS=ON -DZELK_BUILD_BENCHMARKS=OFF -DZELK_REQUIRE_TEST_LIBRARIES=ON &&
    cmake --build build-asan -j "$jobs"
}
if stage "build with AddressSanitizer" build_asan; then
  stage "tests with AddressSanitizer" ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"
fi

# Everything that starts threads, under ThreadSanitizer: the parallel path's
# and the split planner's unit tests, zelk-split's program tests (which run
# zelk too), and both programs on a file large enough to be cut: zelk on 8
# threads, also from a pipe fed in pieces of random lengths, zelk-split on
# one a processor. A report ends the run with status 66.
build_tsan() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_SANITIZE_THREADS=ON \
    -DZELK_BUILD_TESTS=ON -DZELK_BUILD_BENCHMARKS=OFF -DZELK_REQUIRE_TEST_LIBRARIES=ON &&
    cmake --build build-tsan -j "$jobs" --target zelk_unit_tests zelk_split_tests zelk zelk-split gen_corpus pipe_feeder &&
    build-tsan/bench/gen_corpus --bytes 8M --names 200 > build-tsan/corpus.txt &&
    rm -rf build-tsan/parts && mkdir build-tsan/parts
}
tsan_zelk() { ZELK_THREADS=8 build-tsan/zelk < build-tsan/corpus.txt > /dev/null; }
tsan_zelk_pipe() {
  build-tsan/tests/pipe_feeder --pieces 1-256k --seed 1 --pipe-size 64k build-tsan/corpus.txt |
    ZELK_THREADS=8 build-tsan/zelk > /dev/null
}
tsan_split() { build-tsan/zelk-split -s 1M -o build-tsan/parts/part build-tsan/corpus.txt > /dev/null; }
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}halt_on_error=1:exitcode=66"
if stage "build with ThreadSanitizer" build_tsan; then
  stage "threads: unit tests" \
    build-tsan/tests/zelk_unit_tests --gtest_filter='ParallelTest.*:StatementBoundariesTest.*:SplitPlan.*'
  stage "threads: zelk-split tests" build-tsan/tests/zelk_split_tests
  stage "threads: zelk on 8 threads" expect_status 1 tsan_zelk
  stage "threads: zelk on 8 threads from a pipe" expect_status 1 tsan_zelk_pipe
  stage "threads: zelk-split, a thread a processor" expect_status 0 tsan_split
fi

# The fuzzers, built with clang, ZELK_FUZZ_SECONDS (60) seconds each, all
# at once; fuzz/CMakeLists.txt lists them.
build_fuzzers() {
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELK_BUILD_FUZZERS=ON -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCHMARKS=OFF &&
    cmake --build build-fuzz -j "$jobs" --target fuzzers
}
if stage "build the fuzzers" build_fuzzers; then
  stage "fuzzers" bash fuzz/run.sh build-fuzz "${ZELK_FUZZ_SECONDS:-60}"
fi

# The plain code that processors without SSE2 take (ZELK_SIMD=OFF, which
# src/scanner/byte_block.h describes): the normal suite, then the fuzzers
# that hold the fast path and the reader's fast tokens to their exact
# twins, ZELK_FUZZ_SECONDS each.
build_portable() {
  cmake -S . -B build-portable -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELK_SIMD=OFF -DZELK_BUILD_TESTS=ON \
    -DZELK_BUILD_BENCHMARKS=OFF -DZELK_REQUIRE_TEST_LIBRARIES=ON &&
    cmake --build build-portable -j "$jobs"
}
if stage "build without SSE2" build_portable; then
  stage "tests without SSE2" ctest --test-dir build-portable --output-on-failure --no-tests=error -j "$jobs"
fi
build_portable_fuzzers() {
  cmake -S . -B build-fuzz-portable -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELK_SIMD=OFF -DZELK_BUILD_FUZZERS=ON -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCHMARKS=OFF &&
    cmake --build build-fuzz-portable -j "$jobs" --target fuzzers
}
if stage "build the fuzzers without SSE2" build_portable_fuzzers; then
  stage "fuzzers without SSE2" bash fuzz/run.sh build-fuzz-portable "${ZELK_FUZZ_SECONDS:-60}" fuzz_fast_path fuzz_reader
fi

# The WebAssembly module (js/build.sh, with Debian's Emscripten), the npm
# package's JavaScript and tests linted (eslint's recommended rules,
# js/eslint.config.js), the package against build/zelk byte for byte,
# packed, bundled for a browser and typed (TypeScript, esbuild, eslint and
# playwright-core from js/package-lock.json), and the playground in
# headless chromium, driven by playwright-core (web/package-lock.json).
js_tests() {
  (cd js && npm ci --no-audit --no-fund && npm run --silent lint &&
    ZELK_BIN="$PWD/../build/zelk" node --test test/*.test.js)
}
web_tests() {
  (cd web && npm ci --no-audit --no-fund && node --test test/*.test.js)
}
if stage "build the WebAssembly module" bash js/build.sh; then
  stage "npm package" js_tests
  stage "playground in chromium" web_tests
fi

echo "$passed passed, $failed failed"
((failed == 0))
