#!/usr/bin/env bash
# Builds the page into build-web/: index.html, its scripts and style, and
# solidview, svgplot and penplot built from the same sources to one
# WebAssembly module (programs.js, programs.wasm), with Debian's emscripten
# (apt-get install emscripten). Open it from any static server, such as
# `python3 -m http.server` in the source tree, at /build-web/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! command -v emcmake >/dev/null; then
  echo "emscripten is not installed (apt-get install emscripten)" >&2
  exit 1
fi
# Debian's emscripten runs its optimizer on Node.js with Debian's acorn,
# which a Node.js installed from elsewhere does not look for.
if [ -z "${NODE_PATH:-}" ]; then
  for modules in /usr/share/nodejs /usr/lib/nodejs; do
    if [ -d "$modules/acorn" ]; then
      export NODE_PATH=$modules
      break
    fi
  done
fi
# Warnings are errors where ZWM_WERROR=ON asks for it (the test command).
emcmake cmake -S . -B build-web/cmake -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DZWM_WERROR="${ZWM_WERROR:-OFF}" -DZWM_PAGE_DIR="$PWD/build-web" >/dev/null
cmake --build build-web/cmake --target page -j "$jobs"
echo "the page is in build-web/: serve the source tree (python3 -m http.server) and open /build-web/"
