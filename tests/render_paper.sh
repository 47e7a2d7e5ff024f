#!/usr/bin/env bash
# svgplot's sheets as a browser shows them: headless Chromium draws each
# document at the size it gives itself, which must be the sheet's at 96
# pixels to the inch, with the ink within the margins and centred; and the
# front of a cube of edge 100 drawn at --scale 1 measures 100 mm.
# Usage: render_paper.sh BIN_DIR
set -euo pipefail
source "$(dirname "$0")/lib/script.sh"
source "$(dirname "$0")/lib/pictures.sh"
need_browser
bin=$1
enter_scratch
failed=0

printf '# n=5 scale=2 x_range=[-1:1] y_range=[-0.5:0.5]\n# latitude=0 longitude=0 distance=0\n\n-1 -0.5 0\n1 -0.5 1\n1 0.5 1\n-1 0.5 1\n-1 -0.5 1\n' > wide.drw
printf '# n=5 scale=2 x_range=[-0.5:0.5] y_range=[-1:1]\n# latitude=0 longitude=0 distance=0\n\n-0.5 -1 0\n0.5 -1 1\n0.5 1 1\n-0.5 1 1\n-0.5 -1 1\n' > tall.drw

# The options, the drawing, and the sheet and margin in millimetres that
# the picture must show.
while read -r options drawing width height margin; do
  # shellcheck disable=SC2086
  "$bin/svgplot" ${options//,/ } $drawing.drw page.svg
  read -r w h x0 y0 x1 y1 < <(browser_page page.svg)
  echo "${options//,/ } $drawing: $w by $h pixels, ink from ($x0, $y0) to ($x1, $y1)"
  # A pixel is 25.4 / 96 mm. The lines' centres lie on the margins; their
  # ink reaches half a pen's width (0.15 mm) beyond, and the edge pixels
  # are partly inked: a pixel and a half of slack.
  awk -v w="$w" -v h="$h" -v x0="$x0" -v y0="$y0" -v x1="$x1" -v y1="$y1" \
      -v mw="$width" -v mh="$height" -v mm="$margin" 'BEGIN {
    px = 96 / 25.4; ew = mw * px; eh = mh * px; m = mm * px
    if ((w - ew)^2 > 1 || (h - eh)^2 > 1) { printf "  the picture is not %.1f by %.1f pixels\n", ew, eh; exit 1 }
    if (x0 < m - 1.5 || y0 < m - 1.5 || x1 + 1 > w - m + 1.5 || y1 + 1 > h - m + 1.5) {
      print "  the ink leaves the margins of " m " pixels"; exit 1 }
    if ((x0 - (w - 1 - x1))^2 > 4 || (y0 - (h - 1 - y1))^2 > 4) { print "  the ink is not centred"; exit 1 } }' ||
    failed=1
done <<'PAGES'
--paper,a4 tall 210 297 10
--paper,a4 wide 297 210 10
--paper,a4,--landscape tall 297 210 10
--paper,letter tall 215.9 279.4 10
--paper,a3,--margin,20 wide 420 297 20
--paper,tabloid,--portrait,--margin,0.5in wide 279.4 431.8 12.7
--paper,300x200mm wide 300 200 10
PAGES

# The cube's front at one millimetre a model unit: its outline, less the
# pen's width, 100 mm across and high, seen at 384 pixels to the inch.
printf '8\n0 0 0\n100 0 0\n100 100 0\n0 100 0\n0 0 100\n100 0 100\n100 100 100\n0 100 100\n18\n1 0\n2 1\n3 1\n4 1\n1 1\n5 0\n6 2\n7 2\n8 2\n5 2\n1 0\n5 3\n2 0\n6 3\n3 0\n7 3\n4 0\n8 3\n' > cube.zwm
"$bin/projview" /d0 cube.zwm cube.drw
"$bin/svgplot" --paper a4 --scale 1 cube.drw cube.svg
read -r _ _ x0 y0 x1 y1 < <(browser_page cube.svg 4)
awk -v x0="$x0" -v y0="$y0" -v x1="$x1" -v y1="$y1" 'BEGIN {
  mm = 25.4 / 384; across = (x1 + 1 - x0) * mm - 0.3; high = (y1 + 1 - y0) * mm - 0.3
  printf "the cube at --scale 1: %.2f by %.2f mm\n", across, high
  # To the partly inked pixel at each edge, 0.066 mm each; the document
  # itself places the lines 4000 plotter units apart (its case).
  exit !((across - 100)^2 < 0.15^2 && (high - 100)^2 < 0.15^2) }' ||
  { echo "the cube's front does not measure 100 mm"; failed=1; }
exit $failed
