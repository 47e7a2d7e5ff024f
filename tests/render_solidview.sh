#!/usr/bin/env bash
# solidview's hidden-line picture of the bundled house, as a browser and as
# a plotter show it: headless Chromium draws svgplot's SVG, which must have
# ink at the middle of every line it draws and inked area of the same
# proportions as hp2xx's rendering of penplot's plot; and the hidden-line
# plot has the outline of the see-through plot (the same inked box) with
# less ink inside it.
# Usage: render_solidview.sh BIN_DIR SAMPLES_DIR
set -euo pipefail
bin=$1 samples=$2
source "$(dirname "$0")/lib/script.sh"
source "$(dirname "$0")/lib/pictures.sh"
need hp2xx
need_browser
enter_scratch

"$bin/solidview" /t25 /n35 -- "$samples/house.obj" house.drw
"$bin/solidview" /a /t25 /n35 -- "$samples/house.obj" through.drw
"$bin/svgplot" house.drw house.svg
"$bin/penplot" house.drw house.hpgl
"$bin/penplot" through.drw through.hpgl

browser_lines house.svg 20

hp2xx -q -m pbm -f house.pbm house.hpgl </dev/null
hp2xx -q -m pbm -f through.pbm through.hpgl </dev/null
read -r hx0 hy0 hx1 hy1 hidden_bits < <(pbm_ink house.pbm)
read -r tx0 ty0 tx1 ty1 through_bits < <(pbm_ink through.pbm)
echo "hp2xx: hidden lines ink from ($hx0, $hy0) to ($hx1, $hy1), $hidden_bits bits;" \
     "see-through from ($tx0, $ty0) to ($tx1, $ty1), $through_bits bits"
[ "$hx0 $hy0 $hx1 $hy1" = "$tx0 $ty0 $tx1 $ty1" ] || { echo "the outlines differ"; exit 1; }
[ "$hidden_bits" -lt "$through_bits" ] || { echo "nothing was hidden"; exit 1; }
same_proportions $(( x1 - x0 )) $(( y1 - y0 )) $(( hx1 - hx0 )) $(( hy1 - hy0 ))
