#!/usr/bin/env bash
# Configures tests/subproject, which holds zelk as a subdirectory, with no
# build type; builds and runs its program; checks that ctest there knows the
# host's one test and none of zelk's.
#
# usage: subproject_test.sh SOURCE_DIR WORK_DIR CXX GENERATOR [EXTRA_FLAGS]
set -euo pipefail
src=$1 work=$2 cxx=$3 generator=$4 extra=${5:-}
rm -rf "$work"
cmake -S "$src/tests/subproject" -B "$work" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DZELK_SOURCE_DIR="$src" ${extra:+"-DCMAKE_CXX_FLAGS=$extra" "-DCMAKE_EXE_LINKER_FLAGS=$extra"} \
  >"$work.configure.log" || { cat "$work.configure.log"; exit 1; }
cmake --build "$work" --target host >"$work.build.log" || { cat "$work.build.log"; exit 1; }
"$work/host"
tests=$(ctest --test-dir "$work" -N | sed -n 's/^Total Tests: //p')
[[ $tests == 1 ]] || { echo "the host has $tests tests:"; ctest --test-dir "$work" -N; exit 1; }
