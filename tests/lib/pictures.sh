# Sourced by the picture tests: what a browser and hp2xx draw of a plot.

# need_browser: $browser, the headless Chromium to draw with; skips as
# need does when there is none.
need_browser() {
  browser=$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)
  [ -n "$browser" ] || need chromium
}

# browser_lines SVG LEAST: draws the SVG as browser_ink does, says what it
# found, and fails unless the SVG draws at least LEAST lines and every one
# is inked; sets x0 y0 x1 y1 to the box around the ink.
browser_lines() {
  local result lines hit
  result=$(browser_ink "$1") || return 1
  read -r x0 y0 x1 y1 lines hit <<<"$result"
  echo "browser: ink from ($x0, $y0) to ($x1, $y1); $hit of $lines lines inked at their middle"
  [ "$lines" -ge "$2" ] && [ "$hit" = "$lines" ] || { echo "lines of the SVG are not drawn"; return 1; }
}

# browser_draw SVG SCRIPT: headless Chromium loads the SVG as an image,
# `img`, and once it has loaded runs SCRIPT, which has the SVG's text in
# `svg`, `canvas(width, height)` to draw the image on a white canvas of that
# size and `ink(canvas)` for the box around its inked pixels, and which
# sets the page's body's data-result; that is printed. Needs $browser and
# $work.
browser_draw() {
  {
    echo '<!doctype html><html><body><script>'
    printf 'const svg = atob("%s");\n' "$(base64 -w0 "$1")"
    cat <<'SCRIPT'
const img = new Image();
const canvas = (width, height) => {
  const c = document.createElement("canvas");
  c.width = width;
  c.height = height;
  const g = c.getContext("2d");
  g.fillStyle = "#fff";
  g.fillRect(0, 0, c.width, c.height);
  g.drawImage(img, 0, 0, c.width, c.height);
  const d = g.getImageData(0, 0, c.width, c.height).data;
  c.inked = (x, y) => { const i = (y * c.width + x) * 4; return d[i] + d[i + 1] + d[i + 2] < 600; };
  return c;
};
const ink = (c) => {
  let x0 = c.width, y0 = c.height, x1 = -1, y1 = -1;
  for (let y = 0; y < c.height; ++y)
    for (let x = 0; x < c.width; ++x)
      if (c.inked(x, y)) { x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y); }
  return [x0, y0, x1, y1];
};
img.onload = () => {
SCRIPT
    printf '%s\n' "$2"
    echo '};'
    echo 'img.src = "data:image/svg+xml;base64," + btoa(svg);'
    echo '</script></body></html>'
  } > "$work/page.html"
  local flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
               --disable-component-update --disable-sync --user-data-dir="$work/profile"
               --virtual-time-budget=10000)
  [ "$(id -u)" != 0 ] || flags+=(--no-sandbox)
  "$browser" "${flags[@]}" --dump-dom "file://$work/page.html" 2>/dev/null > "$work/dom.html"
  local result
  result=$(sed -n 's/.*data-result="\([^"]*\)".*/\1/p' "$work/dom.html")
  [ -n "$result" ] || { echo "the browser did not draw the SVG:" >&2; head -c 2000 "$work/dom.html" >&2; return 1; }
  echo "$result"
}

# browser_ink SVG: headless Chromium draws the SVG on a canvas of one pixel
# per ten plotter units and prints "x0 y0 x1 y1 lines hit": the box around
# the inked pixels, the lines the SVG's paths draw, and how many of them
# have ink within two pixels of their middle. Needs $browser and $work.
browser_ink() {
  browser_draw "$1" "$(cat <<'SCRIPT'
  const c = canvas(1090, 765);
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
            found = c.inked(mx + dx, my + dy);
        hit += found ? 1 : 0;
      }
      at = p;
    }
  }
  document.body.setAttribute("data-result", [...ink(c), lines, hit].join(" "));
SCRIPT
)"
}

# browser_page SVG [ZOOM]: headless Chromium draws the SVG at the size it
# gives itself, as a browser shows it at 96 pixels to the inch, ZOOM times
# (1 by default) that many pixels to the inch, and prints "width height x0
# y0 x1 y1": the size it gives itself in pixels and the box around the
# inked pixels of the drawing. Needs $browser and $work.
browser_page() {
  browser_draw "$1" "  const zoom = ${2:-1}, c = canvas(img.naturalWidth * zoom, img.naturalHeight * zoom);
  document.body.setAttribute('data-result', [img.naturalWidth, img.naturalHeight, ...ink(c)].join(' '));"
}

# browser_png SVG PNG WIDTH HEIGHT: headless Chromium's picture of the SVG
# at the size it gives itself, as a browser shows it at 96 pixels to the
# inch, in a window of WIDTH by HEIGHT pixels, written as PNG. Needs
# $browser and $work.
browser_png() {
  local flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
               --disable-component-update --disable-sync --user-data-dir="$work/profile"
               --hide-scrollbars --window-size="$3,$4" --screenshot="$(realpath -m "$2")")
  [ "$(id -u)" != 0 ] || flags+=(--no-sandbox)
  rm -f "$2"
  "$browser" "${flags[@]}" "file://$(realpath "$1")" >/dev/null 2>&1
  [ -s "$2" ] || { echo "the browser made no picture of $1" >&2; return 1; }
}

# png_size PNG: prints "width height" from the PNG's header.
png_size() {
  od -An -j16 -N8 -tu1 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4,
    $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}

# pbm_ink PBM: prints "x0 y0 x1 y1 bits", the box around the set bits of a
# plain bitmap and how many there are.
pbm_ink() {
  local width header
  read -r width _ < <(sed -n 2p "$1")
  header=$(head -n 2 "$1" | wc -c)
  tail -c +$((header + 1)) "$1" | od -An -v -tu1 | awk -v w="$width" '
    BEGIN { row = int((w + 7) / 8); x0 = 1e9; y0 = 1e9; x1 = -1; y1 = -1 }
    { for (i = 1; i <= NF; ++i) { b = $i; if (b != 0) { y = int(n / row); xb = (n % row) * 8
          for (k = 0; k < 8; ++k) if (int(b / 2 ^ (7 - k)) % 2) { x = xb + k; ++bits
            if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y } }
        ++n } }
    END { print x0, y0, x1, y1, bits + 0 }'
}

# same_proportions A B C D: the width over the height of one box (A by B)
# against another's (C by D), within 3%.
same_proportions() {
  awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" 'BEGIN {
    r = (a / b) / (c / d); printf "proportions of the inked area, browser over hp2xx: %.4f\n", r
    exit (r > 0.97 && r < 1.03) ? 0 : 1 }' || { echo "the pictures differ in their proportions"; return 1; }
}
