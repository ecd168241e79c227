#!/usr/bin/env bash
# Builds the WebAssembly module of the npm package with Debian's Emscripten
# from the library's own sources (the top CMakeLists.txt, configured by
# emcmake into build-wasm/), and puts it in js/dist/ and, with the package's
# JavaScript, in web/lib/ for the playground.
#
#   bash js/build.sh            # then: cd js && npm pack
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZELK_WASM_BUILD_DIR:-$root/build-wasm}

if ! command -v emcmake > /dev/null; then
  echo "js/build.sh: emcmake not found (Debian: apt-get install emscripten)" >&2
  exit 1
fi
# Emscripten's JavaScript tools need acorn, which Debian installs for its
# own node in /usr/share/nodejs.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs

mkdir -p "$build"
emcmake cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCHMARKS=OFF > "$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" --target zelk_wasm -j "$(nproc)"

mkdir -p "$root/js/dist" "$root/web/lib/dist"
cp "$build/js/dist/zelk.mjs" "$build/js/dist/zelk.wasm" "$root/js/dist/"
cp "$build/js/dist/zelk.mjs" "$build/js/dist/zelk.wasm" "$root/web/lib/dist/"
cp "$root/js/index.js" "$root/js/node.js" "$root/web/lib/"
cp "$root/LICENSE" "$root/js/LICENSE"
