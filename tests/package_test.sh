#!/usr/bin/env bash
# Builds the Debian packages as a packager does: a build of SOURCE_DIR for
# the prefix /usr (so the libraries go to /usr/lib/<multiarch>), hardened,
# then cpack. Checks the three packages' control fields, dependencies and
# contents, and that lintian, its informational tags included, finds no
# error but the maintainer's address (which a packager sets), no warning
# and no missing hardening; unpacks them with dpkg-deb -x and runs the
# tests that run the program as a process (the end-to-end tests) against
# the program unpacked, and the Python example against the library.
#
# usage: package_test.sh WORK_DIR SOURCE_DIR CXX GENERATOR [PROCESS_TEST_BINARY...]
set -euo pipefail
work=$1 src=$2 cxx=$3 generator=$4
shift 4

rm -rf "$work"
mkdir -p "$work"
cmake -S "$src" -B "$work/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCHMARKS=OFF >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" --target zelk zelk-split zelk_lib zelk_shared zelk_compressed_docs \
  >"$work/build.log" || { cat "$work/build.log"; exit 1; }
cpack -G DEB --config "$work/build/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" ||
  { cat "$work/cpack.log"; exit 1; }
version=$(sed -n 's/^#define ZELK_VERSION_STRING "\(.*\)"$/\1/p' "$work/build/generated/zelk/version.h")
major=${version%%.*}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg --print-architecture)
lib=usr/lib/$multiarch
debs=("$work"/debs/*.deb)
want_debs="$work/debs/libzelk-dev_${version}_$arch.deb $work/debs/libzelk${major}_${version}_$arch.deb $work/debs/zelk_${version}_$arch.deb"
[[ ${debs[*]} == "$want_debs" ]] || { echo "cpack made: ${debs[*]}"; echo "not: $want_debs"; exit 1; }

fail=0
# package field value
expect_field() {
  local got
  got=$(dpkg-deb -f "$work/debs/${1}_${version}_$arch.deb" "$2")
  [[ $got == $3 ]] || { echo "$1: $2: $got (not $3)"; fail=1; }
}
same="libzelk$major (= $version)"
expect_field zelk Section utils
expect_field zelk Depends "$same, libc6 (>= *), *libstdc++6 (>= *)"
expect_field "libzelk$major" Section libs
expect_field "libzelk$major" Depends "libc6 (>= *), *libstdc++6 (>= *)"
expect_field libzelk-dev Section libdevel
expect_field libzelk-dev Depends "$same"
for package in zelk "libzelk$major" libzelk-dev; do
  expect_field $package Source zelk
  expect_field $package Version "$version"
  expect_field $package Maintainer "?*"
  expect_field $package Description "?*"
done

# Each package's files, and no others.
declare -A contents=(
  [zelk]="usr/bin/zelk usr/bin/zelk-split usr/share/doc/zelk/LICENSE usr/share/doc/zelk/README.md
          usr/share/doc/zelk/changelog.gz usr/share/doc/zelk/copyright usr/share/lintian/overrides/zelk
          usr/share/man/man1/zelk-split.1.gz usr/share/man/man1/zelk.1.gz"
  [libzelk$major]="$lib/libzelk.so.$major $lib/libzelk.so.$version usr/share/doc/libzelk$major/changelog.gz
          usr/share/doc/libzelk$major/copyright usr/share/lintian/overrides/libzelk$major"
  [libzelk-dev]="usr/include/zelk/version.h usr/include/zelk/zelk.h $lib/cmake/zelk/zelkConfig.cmake
          $lib/cmake/zelk/zelkConfigVersion.cmake $lib/cmake/zelk/zelkTargets-release.cmake
          $lib/cmake/zelk/zelkTargets.cmake $lib/libzelk.a $lib/libzelk.so $lib/pkgconfig/zelk.pc
          usr/share/doc/libzelk-dev/changelog.gz usr/share/doc/libzelk-dev/copyright"
)
root=$work/root
for package in "${!contents[@]}"; do
  deb=$work/debs/${package}_${version}_$arch.deb
  got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
  want=$(printf '%s\n' ${contents[$package]} | sort)
  [[ $got == "$want" ]] || { echo "$package holds:"; echo "$got"; echo "not:"; echo "$want"; fail=1; }
  dpkg-deb -x "$deb" "$root"
done
((fail == 0)) || exit 1
[[ $(readlink "$root/$lib/libzelk.so") == "libzelk.so.$major" ]] || { echo "libzelk.so is not a link"; exit 1; }
cmp <(gzip -dc "$root/usr/share/man/man1/zelk.1.gz") "$work/build/doc/zelk.1" ||
  { echo "the packaged manual page is not doc/zelk.1 as built"; exit 1; }
ctrl() { dpkg-deb --ctrl-tarfile "$work/debs/libzelk${major}_${version}_$arch.deb" | tar -xO "./$1"; }
[[ $(ctrl shlibs) == "libzelk $major libzelk$major (>= $version)" ]] || { echo "shlibs: $(ctrl shlibs)"; exit 1; }
[[ $(ctrl triggers) == "activate-noawait ldconfig" ]] || { echo "triggers: $(ctrl triggers)"; exit 1; }
# Hardened as Debian builds: the programs and the library bound at once,
# with their stacks protected; and fortified calls where the compiler could
# make them (zelk-split's; for the others, see cmake/debian_lintian_overrides.in).
for f in usr/bin/zelk usr/bin/zelk-split "$lib/libzelk.so.$version"; do
  [[ $(readelf -d "$root/$f") == *BIND_NOW* ]] || { echo "/$f: not linked with -z now"; exit 1; }
  [[ $(readelf -lW "$root/$f") == *GNU_RELRO* ]] || { echo "/$f: not linked with -z relro"; exit 1; }
  [[ $(nm -D "$root/$f") == *' U __stack_chk_fail'* ]] || { echo "/$f: no stack protector"; exit 1; }
done
[[ $(nm -D "$root/usr/bin/zelk-split") =~ \ U\ __[a-z]+_chk@ ]] || { echo "zelk-split: no fortified call"; exit 1; }

# lintian (from .ci/run's packages), informational tags included: no error
# but the maintainer's address, no warning, and no hardening tag.
command -v lintian >/dev/null || { echo "lintian is not installed"; exit 1; }
status=0
lintian -I --tag-display-limit 0 "$work"/debs/*.deb >"$work/lintian.log" 2>&1 || status=$?
faults=$(grep -e '^E:' -e '^W:' -e '^I: .* hardening-' "$work/lintian.log" |
  grep -v -e ' bogus-mail-host ' -e ' bogus-mail-host-in-debian-changelog ' || true)
# A status without an error tag is lintian's own failure.
if [[ -n $faults ]] || { ((status != 0)) && ! grep -q '^E:' "$work/lintian.log"; }; then
  echo "lintian (status $status):"
  cat "$work/lintian.log"
  exit 1
fi

# Whatever else runs, the unpacked program translates.
got=$(printf 'x = f(a, 2)\n' | "$root/usr/bin/zelk") || [[ $? == 1 ]]
[[ $got == 'VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x' ]] || { echo "unpacked zelk wrote: $got"; exit 1; }
got=$(printf 'a\nb\n' | "$root/usr/bin/zelk-split" -s 1 -)
[[ $got == $'0\t2\t1\n1\t3\t1' ]] || { echo "unpacked zelk-split wrote: $got"; exit 1; }

python3 "$src/tests/c_interface/example.py" "$root/$lib/libzelk.so.$major" >/dev/null

for tests in "$@"; do
  # The tests must run the program named by ZELK_BINARY, not the one they
  # were built with: pointed at no program, they fail.
  if ZELK_BINARY=$work/no-such-program "$tests" >/dev/null 2>&1; then
    echo "$tests does not run the program named by ZELK_BINARY"
    exit 1
  fi
  ZELK_BINARY=$root/usr/bin/zelk "$tests" --gtest_brief=1
done
