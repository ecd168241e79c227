#!/usr/bin/env bash
# Builds the Debian packages as a packager does: a build of SOURCE_DIR for
# the prefix /usr (so the libraries go to /usr/lib/<multiarch>), hardened,
# then cpack; and again in another directory, which must give the same
# packages byte for byte. Checks the three packages' control fields,
# dependencies and contents, the library's symbols file against what it
# exports, the changelog against NEWS.md, and that lintian, its
# informational tags included, finds no error but the maintainer's address
# (which a packager sets), no warning and no missing hardening; unpacks
# them with dpkg-deb -x and runs the tests that run the program as a
# process (the end-to-end tests) against the program unpacked, and the
# Python example against the library.
#
# usage: package_test.sh WORK_DIR SOURCE_DIR CXX GENERATOR [PROCESS_TEST_BINARY...]
set -euo pipefail
work=$1 src=$2 cxx=$3 generator=$4
shift 4

rm -rf "$work"
mkdir -p "$work"
# build_debs NAME: builds the packages in $work/NAME, into $work/NAME/debs.
build_debs() {
  local dir=$work/$1
  cmake -S "$src" -B "$dir" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCHMARKS=OFF >"$dir.configure.log" ||
    { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" --target zelk_installed zelk-split zelk_lib zelk_shared zelk_compressed_docs \
    >"$dir.build.log" || { cat "$dir.build.log"; exit 1; }
  cpack -G DEB --config "$dir/CPackConfig.cmake" -B "$dir/debs" >"$dir.cpack.log" ||
    { cat "$dir.cpack.log"; exit 1; }
}
build_debs build
mv "$work/build/debs" "$work/debs"
# Reproducible: another build, in another directory and a while later,
# makes the same bytes.
sleep 1
build_debs again
for deb in "$work"/debs/*.deb; do
  cmp "$deb" "$work/again/debs/${deb##*/}" || { echo "${deb##*/} differs between two builds"; exit 1; }
done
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
expect_field zelk Multi-Arch no  # dpkg-deb -f says "no" for no field
expect_field "libzelk$major" Multi-Arch same
expect_field libzelk-dev Multi-Arch same
homepage=$(sed -n 's/^CMAKE_PROJECT_HOMEPAGE_URL:STATIC=//p' "$work/build/CMakeCache.txt")
for package in zelk "libzelk$major" libzelk-dev; do
  expect_field $package Source zelk
  expect_field $package Version "$version"
  expect_field $package Maintainer "?*"
  expect_field $package Description "?*"
  expect_field $package Homepage "https://?*"
  expect_field $package Homepage "$homepage"
done

# Each package's files, and no others.
declare -A contents=(
  [zelk]="usr/bin/zelk usr/bin/zelk-split usr/share/doc/zelk/LICENSE usr/share/doc/zelk/README.md
          usr/share/doc/zelk/changelog.gz usr/share/doc/zelk/copyright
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
# The symbols file lists what the library exports, no more and no less
# (dpkg-gensymbols -c4 fails on any difference).
mkdir -p "$work/symbols/debian"
printf 'Source: zelk\n\nPackage: libzelk%s\nArchitecture: any\n' "$major" >"$work/symbols/debian/control"
ctrl symbols >"$work/symbols/packaged"
(cd "$work/symbols" && dpkg-gensymbols -p"libzelk$major" -v"$version" -e"$root/$lib/libzelk.so.$version" \
  -Ipackaged -c4 -O >/dev/null) || { echo "the symbols file is not what libzelk.so.$major exports"; exit 1; }
cmp "$work/symbols/packaged" "$src/cmake/symbols" || { echo "the packaged symbols file is not cmake/symbols"; exit 1; }
# zelk links the library; zelk-split holds the planner (see CMakeLists.txt).
# Neither carries a search path.
[[ $(readelf -d "$root/usr/bin/zelk") == *"Shared library: [libzelk.so.$major]"* ]] ||
  { echo "zelk does not link libzelk.so.$major"; exit 1; }
for f in usr/bin/zelk usr/bin/zelk-split; do
  [[ $(readelf -d "$root/$f") != *PATH* ]] || { echo "/$f has a library search path"; exit 1; }
done
# The changelog is NEWS.md's, its newest entry this version, dated by
# SOURCE_DATE_EPOCH or the last commit.
changelog=$(gzip -dc "$root/usr/share/doc/zelk/changelog.gz")
if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then epoch=$SOURCE_DATE_EPOCH; else epoch=$(git -C "$src" log -1 --format=%ct); fi
[[ $(dpkg-parsechangelog -l- -SVersion <<<"$changelog") == "$version" &&
   $(dpkg-parsechangelog -l- -STimestamp <<<"$changelog") == "$epoch" ]] ||
  { echo "changelog:"; echo "$changelog"; echo "not version $version of @$epoch"; exit 1; }
[[ $(sed -n 's/^## \([0-9.]*\).*/\1/p' "$src/NEWS.md" | head -1) == "$version" ]] || { echo "NEWS.md does not begin with $version"; exit 1; }
for package in "libzelk$major" libzelk-dev; do
  cmp <(gzip -dc "$root/usr/share/doc/$package/changelog.gz") <(echo "$changelog") ||
    { echo "$package's changelog is not zelk's"; exit 1; }
done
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

# The unpacked programs find the unpacked library, as the installed ones
# find the installed one.
export LD_LIBRARY_PATH=$root/$lib
[[ $(ldd "$root/usr/bin/zelk") == *"libzelk.so.$major => $root/$lib/libzelk.so.$major"* ]] ||
  { echo "the unpacked zelk does not load the unpacked library"; exit 1; }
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
