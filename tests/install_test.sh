#!/usr/bin/env bash
# Installs the build into a fresh prefix, checks what was installed, then
# builds tests/consumer against the installed library twice, once through
# find_package(zelk) and once through pkg-config, and runs it; and links the
# README's C example statically through pkg-config --static.
#
# usage: install_test.sh BUILD_DIR WORK_DIR CXX GENERATOR [EXTRA_FLAGS]
#   EXTRA_FLAGS: compile and link flags the library itself was built with
#   (the sanitizer flags of a sanitized build), passed on to the consumer.
set -euo pipefail
build=$1 work=$2 cxx=$3 generator=$4 extra=${5:-}
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

fail=0
for f in bin/zelk bin/zelk-split share/man/man1/zelk.1.gz share/man/man1/zelk-split.1.gz \
         share/doc/zelk/README.md share/doc/zelk/LICENSE \
         share/doc/zelk/copyright share/doc/zelk/changelog.gz \
         include/zelk/zelk.h include/zelk/version.h lib/libzelk.a lib/libzelk.so.2 lib/libzelk.so \
         lib/cmake/zelk/zelkConfig.cmake \
         lib/cmake/zelk/zelkConfigVersion.cmake lib/cmake/zelk/zelkTargets.cmake \
         lib/pkgconfig/zelk.pc; do
  [[ -f $prefix/$f ]] || { echo "not installed: $f"; fail=1; }
done
# Only the embedding interface is public.
extra_headers=$(cd "$prefix/include" && find . -type f ! -path ./zelk/zelk.h ! -path ./zelk/version.h)
[[ -z $extra_headers ]] || { echo "internal headers installed:"; echo "$extra_headers"; fail=1; }
((fail == 0)) || exit 1

# The installed program works.
# zelk finds the library it links beside it, from its own place.
[[ $(ldd "$prefix/bin/zelk") == *"libzelk.so.2 => $prefix/bin/../lib/libzelk.so.2 "* ]] ||
  { echo "the installed zelk does not load the installed libzelk.so.2"; ldd "$prefix/bin/zelk"; exit 1; }
got=$(printf 'x = f(a, 2)\n' | "$prefix/bin/zelk") || [[ $? == 1 ]]
[[ $got == 'VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x' ]] || { echo "installed zelk wrote: $got"; exit 1; }
got=$(printf 'a\nb\n' | "$prefix/bin/zelk-split" -s 1 -)
[[ $got == $'0\t2\t1\n1\t3\t1' ]] || { echo "installed zelk-split wrote: $got"; exit 1; }

# find_package(zelk) from the installed prefix only.
cmake -S "$here/consumer" -B "$work/consumer-build" -G "$generator" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
  ${extra:+"-DCMAKE_CXX_FLAGS=$extra" "-DCMAKE_EXE_LINKER_FLAGS=$extra"} >"$work/consumer-configure.log"
cmake --build "$work/consumer-build" >"$work/consumer-build.log"
"$work/consumer-build/consumer"
# The same through zelk::zelk_shared, found beside the program.
"$work/consumer-build/consumer_shared"
# (ldd read whole: grep -q would stop at its match, and ldd killed by the
# closed pipe fails the pipeline under pipefail.)
[[ $(ldd "$work/consumer-build/consumer_shared") == *"libzelk.so.2 => $prefix/lib/"* ]] ||
  { echo "consumer_shared does not load the installed libzelk.so.2"; ldd "$work/consumer-build/consumer_shared"; exit 1; }

# pkg-config, with the prefix found from the .pc file's own place: -lzelk
# is the shared library, found through the run path. The consumer checks
# the version it reports against the header's.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
flags=$(pkg-config --cflags --libs zelk)
# shellcheck disable=SC2086 # the flags are words
"$cxx" -std=c++20 -pthread $extra "$here/consumer/main.cc" -DZELK_PACKAGE_VERSION="\"$(pkg-config --modversion zelk)\"" \
  $flags -Wl,-rpath,"$prefix/lib" -o "$work/consumer-pkg-config"
"$work/consumer-pkg-config"

# A C program linked statically through pkg-config --static: the README's C
# example, with the C++ library it needs from Libs.private. (Not with the
# sanitizers, whose run-time libraries are shared.)
if [[ -z $extra ]]; then
  awk '/^```c$/ { inside = 1; next } /^```$/ { if (inside) exit } inside' "$here/../README.md" >"$work/readme.c"
  # shellcheck disable=SC2046 # the flags are words
  cc -std=c99 "$work/readme.c" -static $(pkg-config --static --cflags --libs zelk) -o "$work/readme-static"
  [[ $(file "$work/readme-static") == *'statically linked'* ]] || { echo "not linked statically"; exit 1; }
  [[ $("$work/readme-static") == 'VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x' ]] ||
    { echo "the statically linked C example"; exit 1; }
fi
