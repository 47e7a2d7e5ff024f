#!/usr/bin/env bash
# solidview's hidden-line picture of the bundled house, as a browser and as
# a plotter show it: headless Chromium draws svgplot's SVG, which must have
# ink at the middle of every line it draws and inked area of the same
# proportions as hp2xx's rendering of penplot's plot; and the hidden-line
# plot has the outline of the see-through plot (the same inked box) with
# less ink inside it.
# Usage: render_solidview.sh BIN_DIR SAMPLES_DIR
set -euo pipefail
source "$(dirname "$0")/lib/script.sh"
need hp2xx
browser=$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)
[ -n "$browser" ] || need chromium
bin=$1 samples=$2
enter_scratch

"$bin/solidview" /t25 /n35 -- "$samples/house.obj" house.drw
"$bin/solidview" /a /t25 /n35 -- "$samples/house.obj" through.drw
"$bin/svgplot" house.drw house.svg
"$bin/penplot" house.drw house.hpgl
"$bin/penplot" through.drw through.hpgl

# The page: draws the SVG on a canvas of one pixel per ten plotter units,
# then writes what it found into the document.
{
  echo '<!doctype html><html><body><canvas id="c" width="1090" height="765"></canvas><script>'
  printf 'const svg = atob("%s");\n' "$(base64 -w0 house.svg)"
  cat <<'SCRIPT'
const img = new Image();
img.onload = () => {
  const c = document.getElementById("c"), g = c.getContext("2d");
  g.fillStyle = "#fff";
  g.fillRect(0, 0, c.width, c.height);
  g.drawImage(img, 0, 0, c.width, c.height);
  const d = g.getImageData(0, 0, c.width, c.height).data;
  const inked = (x, y) => { const i = (y * c.width + x) * 4; return d[i] + d[i + 1] + d[i + 2] < 600; };
  let x0 = c.width, y0 = c.height, x1 = -1, y1 = -1;
  for (let y = 0; y < c.height; ++y)
    for (let x = 0; x < c.width; ++x)
      if (inked(x, y)) { x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y); }
  // The middle of every line of every path, and ink within two pixels of it.
  let lines = 0, hit = 0;
  for (const m of svg.matchAll(/ d="([^"]*)"/g)) {
    const steps = m[1].trim().split(/ (?=[ML] )/);
    let at = null;
    for (const s of steps) {
      const [op, x, y] = s.split(" ");
      const p = [parseFloat(x) / 10, parseFloat(y) / 10];
      if (op === "L" && at) {
        ++lines;
        const mx = Math.round((at[0] + p[0]) / 2), my = Math.round((at[1] + p[1]) / 2);
        let found = false;
        for (let dy = -2; dy <= 2 && !found; ++dy)
          for (let dx = -2; dx <= 2 && !found; ++dx)
            found = inked(mx + dx, my + dy);
        hit += found ? 1 : 0;
      }
      at = p;
    }
  }
  document.body.setAttribute("data-result", [x0, y0, x1, y1, lines, hit].join(" "));
};
img.src = "data:image/svg+xml;base64," + btoa(svg);
SCRIPT
  echo '</script></body></html>'
} > page.html

flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --user-data-dir="$work/profile"
       --virtual-time-budget=10000)
[ "$(id -u)" != 0 ] || flags+=(--no-sandbox)
"$browser" "${flags[@]}" --dump-dom "file://$work/page.html" 2>/dev/null > dom.html
result=$(sed -n 's/.*data-result="\([^"]*\)".*/\1/p' dom.html)
[ -n "$result" ] || { echo "the browser did not draw the SVG:"; head -c 2000 dom.html; exit 1; }
read -r x0 y0 x1 y1 lines hit <<<"$result"
echo "browser: ink from ($x0, $y0) to ($x1, $y1); $hit of $lines lines inked at their middle"
[ "$lines" -ge 20 ] && [ "$hit" = "$lines" ] || { echo "lines of the SVG are not drawn"; exit 1; }

# hp2xx's bitmaps of the plots: the box around the set bits, and how many.
ink() {  # hpgl file
  hp2xx -q -m pbm -f "$1.pbm" "$1" </dev/null
  local width header
  read -r width _ < <(sed -n 2p "$1.pbm")
  header=$(head -n 2 "$1.pbm" | wc -c)
  tail -c +$((header + 1)) "$1.pbm" | od -An -v -tu1 | awk -v w="$width" '
    BEGIN { row = int((w + 7) / 8); x0 = 1e9; y0 = 1e9; x1 = -1; y1 = -1 }
    { for (i = 1; i <= NF; ++i) { b = $i; if (b != 0) { y = int(n / row); xb = (n % row) * 8
          for (k = 0; k < 8; ++k) if (int(b / 2 ^ (7 - k)) % 2) { x = xb + k; ++bits
            if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y } }
        ++n } }
    END { print x0, y0, x1, y1, bits }'
}
read -r hx0 hy0 hx1 hy1 hidden_bits < <(ink house.hpgl)
read -r tx0 ty0 tx1 ty1 through_bits < <(ink through.hpgl)
echo "hp2xx: hidden lines ink from ($hx0, $hy0) to ($hx1, $hy1), $hidden_bits bits;" \
     "see-through from ($tx0, $ty0) to ($tx1, $ty1), $through_bits bits"
[ "$hx0 $hy0 $hx1 $hy1" = "$tx0 $ty0 $tx1 $ty1" ] || { echo "the outlines differ"; exit 1; }
[ "$hidden_bits" -lt "$through_bits" ] || { echo "nothing was hidden"; exit 1; }
awk -v a="$(( x1 - x0 ))" -v b="$(( y1 - y0 ))" -v c="$(( hx1 - hx0 ))" -v d="$(( hy1 - hy0 ))" 'BEGIN {
  r = (a / b) / (c / d); printf "proportions of the inked area, browser over hp2xx: %.4f\n", r
  exit (r > 0.97 && r < 1.03) ? 0 : 1 }' || { echo "the pictures differ in their proportions"; exit 1; }
