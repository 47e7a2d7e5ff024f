#!/usr/bin/env bash
# The README's pictures of the lines on the surface, made as their captions
# say: solidview's drawing, svgplot's A4 page, and headless Chromium's
# picture of the page, written as a PNG into docs/. Each page must be A4,
# inked within its margins; each picture as large as the page at 96
# pixels to the inch. The bunny is the one of Debian's
# libcgal-demo: where that package is missing, its picture is skipped
# (in CI it is a failure), and the others are made.
# Usage: readme_pictures.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$(cd "$1" && pwd) src=$(cd "$2" && pwd)
source "$(dirname "$0")/lib/script.sh"
source "$(dirname "$0")/lib/pictures.sh"
need_browser
enter_scratch
failed=0

# picture NAME: docs/NAME.png from NAME.svg, after checking the page.
picture() {
  local w h x0 y0 x1 y1 pw ph
  read -r w h x0 y0 x1 y1 < <(browser_page "$1.svg")
  echo "$1: $w by $h pixels, ink from ($x0, $y0) to ($x1, $y1)"
  # A4 either way round at 96 pixels to the inch, its margins of 10 mm
  # 37.8 pixels, with a pixel and a half of slack for the pen.
  awk -v w="$w" -v h="$h" -v x0="$x0" -v y0="$y0" -v x1="$x1" -v y1="$y1" 'BEGIN {
    long = w > h ? w : h; short = w > h ? h : w
    if ((long - 1122.5)^2 > 1 || (short - 793.7)^2 > 1) { print "  the page is not A4"; exit 1 }
    if (x1 < x0 || y1 < y0) { print "  the page has no ink"; exit 1 }
    m = 37.8 - 1.5
    if (x0 < m || y0 < m || x1 > w - m || y1 > h - m) { print "  the ink leaves the margins"; exit 1 } }' ||
    { failed=1; return; }
  pw=1123 ph=794
  [ "$w" -gt "$h" ] || { pw=794 ph=1123; }
  browser_png "$1.svg" "$1.png" "$pw" "$ph"
  read -r w h < <(png_size "$1.png")
  [ "$w $h" = "$pw $ph" ] || { echo "  $1.png is $w by $h pixels"; failed=1; return; }
  cp "$1.png" "$src/docs/$1.png"
}

# A part drawn with its hidden lines dashed: the bracket sample, its
# pin's outline smooth.
"$bin/solidview" /t25 /n35 /e30 /o40 /h2 "$src/samples/bracket.stl" | "$bin/plotopt" |
  "$bin/svgplot" --paper a4 --dash 2 > bracket-hidden.svg
picture bracket-hidden

# A terrain of 20,000 triangles, its outline and slices 0.04 apart.
source "$src/bench/terrain.sh"
terrain 100 terrain.off terrain.dat
"$bin/solidview" /t35 /n30 /e180 /s0.04 terrain.off | "$bin/plotopt" |
  "$bin/svgplot" --paper a4 > terrain-sliced.svg
picture terrain-sliced

# The bunny, hatched, its outline smooth, the hatching's pen dark grey.
archive=/usr/share/doc/libcgal-dev/data.tar.gz
if [ -f "$archive" ]; then
  tar -xzOf "$archive" data/meshes/bunny00.off > bunny00.off
  "$bin/solidview" /uy /t15 /n200 /e180 /o40 /l0.008 bunny00.off | "$bin/plotopt" |
    "$bin/svgplot" --paper a4 --colours '#000000,#d7191c,#333333' > bunny-hatched.svg
  picture bunny-hatched
elif [ -n "${ZWM_CI:-}" ]; then
  echo "libcgal-demo is not installed, and CI must have it"
  exit 1
else
  echo "the bunny is skipped: libcgal-demo is not installed ($archive)"
fi
exit $failed
