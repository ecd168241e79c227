#!/usr/bin/env bash
# The shared library as a user of another language meets it: its SONAME,
# that it exports zelk.h's interface and nothing else, as cmake/symbols
# lists it; zelk.h compiled as C99 by `cc` into
# tests/c_interface/push_test.c, which compares the push
# interface with the program, and into the README's C example; the static
# library linked into a shared object (it is position-independent); and the
# Python example of the README through ctypes; and that the program in the
# build loads no library from the directory it is run in.
#
# usage: shared_library_test.sh BUILD_DIR SOURCE_DIR WORK_DIR MAJOR [EXTRA_FLAGS]
#   EXTRA_FLAGS: compile and link flags the library itself was built with
#   (the sanitizer flags of a sanitized build).
set -euo pipefail
build=$1 src=$2 work=$3 major=$4 extra=${5:-}
rm -rf "$work"
mkdir -p "$work"
lib=$build/libzelk.so.$major

soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == "libzelk.so.$major" ]] || { echo "SONAME: $soname"; exit 1; }

# The program in the build finds the library beside it and the system's
# where the system keeps them, never in the directory it is run from: a
# search path with an empty entry loaded these.
mkdir "$work/cwd"
for planted in libc.so.6 libstdc++.so.6 libgcc_s.so.1 libm.so.6 "libzelk.so.$major"; do
  : >"$work/cwd/$planted"
done
got=$(cd "$work/cwd" && printf 'x = f(a, 2)\n' | "$build/zelk") || [[ $? == 1 ]] ||
  { echo "zelk run from a directory of planted libraries failed"; exit 1; }
[[ $got == 'VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x' ]] || { echo "zelk from a directory of planted libraries: $got"; exit 1; }

# What it exports is what cmake/symbols, the Debian package's symbols file,
# lists: zelk.h's interface (the C++ functions by their mangled names).
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
want=$(sed -n 's/^ \([A-Za-z0-9_]*\)@Base .*/\1/p' "$src/cmake/symbols" | sort)
[[ -n $want && $exported == "$want" ]] ||
  { echo "exported:"; c++filt <<<"$exported"; echo "cmake/symbols:"; c++filt <<<"$want"; exit 1; }
[[ $(head -1 "$src/cmake/symbols") == "libzelk.so.$major libzelk$major #MINVER#" ]] ||
  { echo "cmake/symbols is not for libzelk.so.$major: $(head -1 "$src/cmake/symbols")"; exit 1; }

# shellcheck disable=SC2086 # the flags are words
cc -std=c99 -pedantic-errors -Wall -Wextra -Werror $extra -I"$src/include" -I"$build/generated" \
  "$src/tests/c_interface/push_test.c" -L"$build" -lzelk -Wl,-rpath,"$build" -o "$work/push_test"
"$work/push_test" "$build/zelk" "$work"

# The C example of the README.
awk '/^```c$/ { inside = 1; next } /^```$/ { if (inside) exit } inside' "$src/README.md" >"$work/readme.c"
# shellcheck disable=SC2086
cc -std=c99 -pedantic-errors -Wall -Wextra -Werror $extra -I"$src/include" -I"$build/generated" "$work/readme.c" \
  -L"$build" -lzelk -Wl,-rpath,"$build" -o "$work/readme"
[[ $("$work/readme") == 'VAR[a]NUM[2.000000e+00]EXEC[f,2]=>x' ]] || { echo "the README's C example"; exit 1; }

# The static library inside a shared object.
printf '#include <zelk/zelk.h>\nconst char *plugin_version(void) { return zelk_version(); }\n' >"$work/plugin.c"
# shellcheck disable=SC2086
cc -shared -fPIC $extra -I"$src/include" -I"$build/generated" "$work/plugin.c" -o "$work/plugin.so" \
  -Wl,--whole-archive "$build/libzelk.a" -Wl,--no-whole-archive -lstdc++

if [[ -n $extra ]]; then
  echo "the Python example is not run on a sanitized library"
else
  python3 "$src/tests/c_interface/example.py" "$lib"
fi
