#!/usr/bin/env bash
# svgplot's picture of the bundled cube, as a browser shows it: headless
# Chromium draws the SVG, and the picture must have ink at the middle of
# every line the SVG draws, and inked area of the same proportions as
# hp2xx's rendering of penplot's plot of the same drawing.
# Usage: render_svg.sh BIN_DIR SAMPLES_DIR
set -euo pipefail
source "$(dirname "$0")/lib/script.sh"
source "$(dirname "$0")/lib/pictures.sh"
need hp2xx
need_browser
bin=$1 samples=$2
enter_scratch

"$bin/projview" /t30 /n45 -- "$samples/cube.zwm" cube.drw
"$bin/svgplot" cube.drw cube.svg
"$bin/penplot" cube.drw cube.hpgl

browser_lines cube.svg 12

# hp2xx's bitmap of the plot: the box around its set bits.
hp2xx -q -m pbm -f cube.pbm cube.hpgl </dev/null
read -r hx0 hy0 hx1 hy1 _ < <(pbm_ink cube.pbm)
echo "hp2xx: ink from ($hx0, $hy0) to ($hx1, $hy1)"
same_proportions $(( x1 - x0 )) $(( y1 - y0 )) $(( hx1 - hx0 )) $(( hy1 - hy0 ))
