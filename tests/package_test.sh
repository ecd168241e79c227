#!/usr/bin/env bash
# Builds the Debian package with cpack, checks its control fields and
# contents and that lintian finds no error in it (but for the maintainer's
# address, which a packager sets), unpacks it with dpkg-deb -x, and runs the
# tests that run the program as a process (the end-to-end tests) against
# the program unpacked from it, and the Python example against its library.
#
# usage: package_test.sh BUILD_DIR WORK_DIR SOURCE_DIR [PROCESS_TEST_BINARY...]
set -euo pipefail
build=$1 work=$2 src=$3
shift 3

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
for f in usr/bin/zelk usr/bin/zelk-split usr/share/man/man1/zelk.1.gz \
         usr/share/man/man1/zelk-split.1.gz usr/share/doc/zelk/README.md \
         usr/share/doc/zelk/LICENSE usr/share/doc/zelk/copyright usr/share/doc/zelk/changelog.gz \
         usr/include/zelk/zelk.h usr/include/zelk/version.h usr/lib/libzelk.a usr/lib/libzelk.so.2 \
         usr/lib/cmake/zelk/zelkConfig.cmake usr/lib/pkgconfig/zelk.pc; do
  [[ -f $root/$f ]] || { echo "not in the package: /$f"; fail=1; }
done
((fail == 0)) || exit 1
cmp <(gzip -dc "$root/usr/share/man/man1/zelk.1.gz") "$src/doc/zelk.1" ||
  { echo "the packaged manual page is not doc/zelk.1"; exit 1; }
shlibs=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./shlibs)
[[ $shlibs == "libzelk 2 zelk (>= $(field Version))" ]] || { echo "shlibs: $shlibs"; exit 1; }

# lintian (from .ci/run's packages): no error but the maintainer's address.
command -v lintian >/dev/null || { echo "lintian is not installed"; exit 1; }
status=0
lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || status=$?
errors=$(grep '^E:' "$work/lintian.log" | grep -v -e ' bogus-mail-host ' -e ' bogus-mail-host-in-debian-changelog ' || true)
# A status without an error tag is lintian's own failure.
if [[ -n $errors ]] || { ((status != 0)) && ! grep -q '^E:' "$work/lintian.log"; }; then
  echo "lintian (status $status):"
  cat "$work/lintian.log"
  exit 1
fi

# Whatever else runs, the unpacked program translates.
got=$(printf 'x = f(a, 2)\n' | "$root/usr/bin/zelk") || [[ $? == 1 ]]
[[ $got == 'VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x' ]] || { echo "unpacked zelk wrote: $got"; exit 1; }
got=$(printf 'a\nb\n' | "$root/usr/bin/zelk-split" -s 1 -)
[[ $got == $'0\t2\t1\n1\t3\t1' ]] || { echo "unpacked zelk-split wrote: $got"; exit 1; }

# Python cannot load a library built with AddressSanitizer.
if readelf -d "$root/usr/lib/libzelk.so.2" | grep -q 'NEEDED.*libasan'; then
  echo "the Python example is not run on a sanitized library"
else
  python3 "$src/tests/c_interface/example.py" "$root/usr/lib/libzelk.so.2" >/dev/null
fi

for tests in "$@"; do
  # The tests must run the program named by ZELK_BINARY, not the one they
  # were built with: pointed at no program, they fail.
  if ZELK_BINARY=$work/no-such-program "$tests" >/dev/null 2>&1; then
    echo "$tests does not run the program named by ZELK_BINARY"
    exit 1
  fi
  ZELK_BINARY=$root/usr/bin/zelk "$tests" --gtest_brief=1
done
