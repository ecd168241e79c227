#!/usr/bin/env bash
# Configures tests/subproject, which holds zelk as a subproject, with no
# build type: first through add_subdirectory with zelk's defaults, then
# through FetchContent with -DZELK_INSTALL=ON -DZELK_BUILD_PROGRAMS=ON. Each
# time builds everything, runs the host's program, checks that ctest there
# knows the host's one test and none of zelk's, and installs the host: by
# default only the host's own program is installed, and zelk's programs are
# not built; asked for, zelk's files are installed with the host's.
#
# usage: subproject_test.sh SOURCE_DIR WORK_DIR CXX GENERATOR [EXTRA_FLAGS]
set -euo pipefail
src=$1 work=$2 cxx=$3 generator=$4 extra=${5:-}
rm -rf "$work" "$work".*
mkdir -p "$work"

# way build-dir [cmake options...]
check() {
  local way=$1 build=$work/$1
  shift
  cmake -S "$src/tests/subproject" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DZELK_SOURCE_DIR="$src" ${extra:+"-DCMAKE_CXX_FLAGS=$extra" "-DCMAKE_EXE_LINKER_FLAGS=$extra"} "$@" \
    >"$build.configure.log" || { cat "$build.configure.log"; exit 1; }
  cmake --build "$build" >"$build.build.log" || { cat "$build.build.log"; exit 1; }
  "$build/host"
  tests=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
  [[ $tests == 1 ]] || { echo "$way: the host has $tests tests:"; ctest --test-dir "$build" -N; exit 1; }
  cmake --install "$build" --prefix "$build.prefix" >"$build.install.log"
  installed=$(cd "$build.prefix" && find . ! -type d | sort)
}

check add_subdirectory
[[ $installed == ./bin/host ]] || { echo "add_subdirectory: installed with the host:"; echo "$installed"; exit 1; }
built=$(find "$work/add_subdirectory" -type f \( -name zelk -o -name zelk-split \))
[[ -z $built ]] || { echo "add_subdirectory: zelk's programs were built: $built"; exit 1; }

check fetchcontent -DHOST_FETCHCONTENT=ON -DZELK_INSTALL=ON -DZELK_BUILD_PROGRAMS=ON
for f in ./bin/host ./bin/zelk ./bin/zelk-split ./include/zelk/zelk.h ./include/zelk/version.h \
         ./lib/libzelk.a ./lib/libzelk.so ./lib/pkgconfig/zelk.pc ./lib/cmake/zelk/zelkConfig.cmake; do
  grep -qx -- "$f" <<<"$installed" || { echo "fetchcontent: not installed: $f"; echo "$installed"; exit 1; }
done
got=$(printf 'x = f(a, 2)\n' | "$work/fetchcontent.prefix/bin/zelk") || [[ $? == 1 ]]
[[ $got == 'VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x' ]] || { echo "fetchcontent: installed zelk wrote: $got"; exit 1; }
