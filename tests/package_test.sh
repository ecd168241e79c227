#!/usr/bin/env bash
# Builds the Debian package with cpack, checks its control fields and
# contents, unpacks it with dpkg-deb -x, and runs the tests that run the
# program as a process (the end-to-end tests) against the program unpacked
# from it.
#
# usage: package_test.sh BUILD_DIR WORK_DIR [PROCESS_TEST_BINARY...]
set -euo pipefail
build=$1 work=$2
shift 2

rm -rf "$work"
mkdir -p "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" ||
  { cat "$work/cpack.log"; exit 1; }
debs=("$work"/*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || { echo "cpack made no single .deb:"; ls "$work"; exit 1; }
deb=${debs[0]}

fail=0
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == zelk ]] || { echo "Package: $(field Package)"; fail=1; }
[[ $(field Section) == utils ]] || { echo "Section: $(field Section)"; fail=1; }
[[ -n $(field Maintainer) ]] || { echo "no Maintainer"; fail=1; }
[[ -n $(field Description) ]] || { echo "no Description"; fail=1; }
[[ $(field Depends) == *libc6* ]] || { echo "Depends: $(field Depends)"; fail=1; }

root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/zelk usr/share/man/man1/zelk.1 usr/share/doc/zelk/README.md \
         usr/share/doc/zelk/LICENSE usr/include/zelk/zelk.h usr/include/zelk/version.h usr/lib/libzelk.a \
         usr/lib/cmake/zelk/zelkConfig.cmake usr/lib/pkgconfig/zelk.pc; do
  [[ -f $root/$f ]] || { echo "not in the package: /$f"; fail=1; }
done
((fail == 0)) || exit 1

# Whatever else runs, the unpacked program translates.
got=$(printf 'x = f(a, 2)\n' | "$root/usr/bin/zelk") || [[ $? == 1 ]]
[[ $got == 'VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x' ]] || { echo "unpacked zelk wrote: $got"; exit 1; }

for tests in "$@"; do
  # The tests must run the program named by ZELK_BINARY, not the one they
  # were built with: pointed at no program, they fail.
  if ZELK_BINARY=$work/no-such-program "$tests" >/dev/null 2>&1; then
    echo "$tests does not run the program named by ZELK_BINARY"
    exit 1
  fi
  ZELK_BINARY=$root/usr/bin/zelk "$tests" --gtest_brief=1
done
