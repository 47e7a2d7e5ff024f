#!/usr/bin/env bash
# Builds the programs and runs the main job on the bundled samples: the
# bracket mesh drawn with its hidden lines removed, its strokes ordered,
# laid out on an A4 page as SVG and plotted as HP-GL; the cube model
# projected, plotted and written as a line exchange file; and the plots
# rendered to pictures with hp2xx where it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" >/dev/null
bin=build/bin
mkdir -p out
"$bin/solidview" /t25 /n35 /e1 samples/bracket.stl out/bracket.drw
"$bin/plotopt" out/bracket.drw out/bracket-ordered.drw
"$bin/svgplot" --paper a4 out/bracket-ordered.drw out/bracket.svg
"$bin/penplot" out/bracket-ordered.drw out/bracket.hpgl
"$bin/projview" /t30 /n45 samples/cube.zwm out/cube.drw
"$bin/penplot" out/cube.drw out/cube.hpgl
"$bin/linecad" out/cube.drw out/cube.dwg
echo "the bracket: out/bracket.svg (A4, open it in a browser), out/bracket.hpgl (HP-GL)"
echo "the cube: out/cube.drw (drawing), out/cube.hpgl (HP-GL), out/cube.dwg (line file)"

if ! command -v hp2xx >/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing hp2xx to render the plots"
    apt-get update -qq && apt-get install -y -qq hp2xx >/dev/null
  else
    echo "To see the plots as pictures, install hp2xx (on Debian or Ubuntu:"
    echo "sudo apt-get install hp2xx) and run: hp2xx -m png -f out/bracket.png out/bracket.hpgl"
    exit 0
  fi
fi
for plot in bracket cube; do
  hp2xx -q -m png -f "out/$plot.png" "out/$plot.hpgl" </dev/null
done
echo "pictures: out/bracket.png, out/cube.png"
