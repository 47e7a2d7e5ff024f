#!/usr/bin/env bash
# The page's speed in Debian's headless chromium (web/test/bench.js): the
# bracket sample and a terrain of 10^5 triangles turned a degree at a time
# by simulated drags, and the real meshes of Debian's libcgal-demo where
# they are installed. Needs the page built (scripts/web.sh) and its test
# client installed (npm ci --prefix web/test).
# Usage: bench/page.sh [TURNS]   (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
turns=${1:-15}
[ -f build-web/programs.wasm ] || { echo "the page is not built: bash scripts/web.sh" >&2; exit 1; }
mkdir -p build-bench
(cd build-bench && source ../bench/terrain.sh && terrain 224 terrain-1e5.off terrain-1e5.dat)
meshes=(samples/bracket.stl build-bench/terrain-1e5.off)
archive=${ZWM_MESH_ARCHIVE:-/usr/share/doc/libcgal-dev/data.tar.gz}
if [ -f "$archive" ]; then
  for mesh in refined_elephant bunny00; do
    [ -s "build-bench/$mesh.off" ] || tar -xzOf "$archive" "data/meshes/$mesh.off" > "build-bench/$mesh.off"
    meshes+=("build-bench/$mesh.off")
  done
fi
node web/test/bench.js "$turns" "${meshes[@]}"
