#!/usr/bin/env bash
# Builds the package and runs the main job on the bundled cube: the model is
# projected into a drawing, the drawing plotted as HP-GL, drawn as SVG and
# written as a line exchange file, and the plot rendered to a picture with
# hp2xx.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" >/dev/null
mkdir -p out
build/bin/projview /t30 /n45 samples/cube.zwm out/cube.drw
build/bin/penplot out/cube.drw out/cube.hpgl
build/bin/linecad out/cube.drw out/cube.dwg
build/bin/svgplot out/cube.drw out/cube.svg
echo "drawing: out/cube.drw  plot: out/cube.hpgl  line file: out/cube.dwg"
echo "picture: out/cube.svg (open it in a browser)"

if ! command -v hp2xx >/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing hp2xx to render the plot"
    apt-get update -qq && apt-get install -y -qq hp2xx >/dev/null
  else
    echo "To see the plot as a picture, install hp2xx (on Debian or Ubuntu:"
    echo "sudo apt-get install hp2xx) and run: hp2xx -m png -f out/cube.png out/cube.hpgl"
    exit 0
  fi
fi
hp2xx -q -m png -f out/cube.png out/cube.hpgl </dev/null
echo "picture: out/cube.png"
