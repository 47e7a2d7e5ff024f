#!/usr/bin/env bash
# svgplot's sheets of paper, measured from the documents it writes: every
# sheet by name at its standard size, either way round, the drawing's lines
# within the margins and centred within 0.1 mm, and reaching the margins
# where the drawing is largest; the pens as layers that an XPath query
# finds (xmllint); and the README's table of penplot's window on common
# sheets: each window inside its sheet at 0.025 mm a unit, penplot's fit
# inside it, and svgplot's page of the same sheet drawn where penplot's
# window puts it.
# Usage: paper.sh README BIN_DIR
set -euo pipefail
source "$(dirname "$0")/lib/script.sh"
need xmllint
readme=$1 bin=$2
# The rows of the README's table of penplot's window on common sheets.
rows=$(awk '/<!-- penplot.s window on paper -->/ { found = 1; next }
            found && /^\|/ { print; next }
            found { exit }' "$readme" | tail -n +3)
[ -n "$rows" ] || { echo "the README has no table of penplot's window on paper"; exit 1; }
enter_scratch
failed=0
fault() {
  echo "$*"
  failed=1
}

# Two rectangles, wider than high and higher than wide, drawn to the edges
# of their ranges; the wide one in two colours.
printf '# n=5 scale=2 x_range=[-1:1] y_range=[-0.5:0.5]\n# latitude=0 longitude=0 distance=0\n\n-1 -0.5 0\n1 -0.5 1\n1 0.5 2\n-1 0.5 2\n-1 -0.5 1\n' > wide.drw
printf '# n=5 scale=2 x_range=[-0.5:0.5] y_range=[-1:1]\n# latitude=0 longitude=0 distance=0\n\n-0.5 -1 0\n0.5 -1 1\n0.5 1 1\n-0.5 1 1\n-0.5 -1 1\n' > tall.drw

# measure SVG: "width height x0 y0 x1 y1" in plotter units: the sheet, as
# its width and height say in their units, and the box around the points
# of its paths.
measure() {
  awk '
    function units(v) { return v ~ /mm$/ ? v * 40 : v ~ /cm$/ ? v * 400 : v ~ /in$/ ? v * 1016 : -1 }
    /<svg / { match($0, /width="[^"]*"/); w = units(substr($0, RSTART + 7, RLENGTH - 8))
              match($0, /height="[^"]*"/); h = units(substr($0, RSTART + 8, RLENGTH - 9)) }
    / d="/ { match($0, / d="[^"]*"/); n = split(substr($0, RSTART + 4, RLENGTH - 5), t, " ")
             for (i = 1; i <= n; ++i) if (t[i] != "M" && t[i] != "L") {
               if (k++ % 2 == 0) { if (!seen || t[i] < x0) x0 = t[i]; if (!seen || t[i] > x1) x1 = t[i] }
               else { if (!seen || t[i] < y0) y0 = t[i]; if (!seen || t[i] > y1) y1 = t[i]; seen = 1 } } }
    END { print w, h, x0, y0, x1, y1 }' "$1"
}

# The sheets by name, portrait, in millimetres: the standard sizes.
sheets="a0 841 1189  a1 594 841  a2 420 594  a3 297 420  a4 210 297  a5 148 210  a6 105 148
        b4 250 353  b5 176 250  letter 215.9 279.4  legal 215.9 355.6  tabloid 279.4 431.8"
checked=0
while read -r name sw sh; do
  for way in portrait landscape; do
    for drawing in wide tall; do
      for margin in 10 20; do
        "$bin/svgplot" --paper "$name" --$way --margin "$margin" $drawing.drw $name.svg
        read -r w h x0 y0 x1 y1 < <(measure $name.svg)
        awk -v name="$name $way $drawing margin $margin" -v way=$way -v sw="$sw" -v sh="$sh" \
            -v m="$margin" -v w="$w" -v h="$h" -v x0="$x0" -v y0="$y0" -v x1="$x1" -v y1="$y1" '
          function off(a, b) { return a - b > 0.01 || b - a > 0.01 }
          BEGIN {
            ew = (way == "portrait" ? sw : sh) * 40; eh = (way == "portrait" ? sh : sw) * 40; m *= 40
            if (off(w, ew) || off(h, eh)) { print name ": the sheet is " w " by " h " units, not " ew " by " eh; exit 1 }
            # The page y runs down; the margins and the centring hold on both sides alike.
            if (x0 < m - 1e-6 || y0 < m - 1e-6 || x1 > w - m + 1e-6 || y1 > h - m + 1e-6) {
              print name ": lines from (" x0 ", " y0 ") to (" x1 ", " y1 ") leave the margins"; exit 1 }
            if ((x0 - (w - x1))^2 > 16 || (y0 - (h - y1))^2 > 16) {
              print name ": the lines from (" x0 ", " y0 ") to (" x1 ", " y1 ") are not centred within 0.1 mm"; exit 1 }
            if (x0 - m > 1 && y0 - m > 1) { print name ": the drawing does not reach the margins"; exit 1 }
          }' || failed=1
        checked=$((checked + 1))
      done
    done
  done
  # By default the orientation in which the drawing is larger.
  "$bin/svgplot" --paper "$name" wide.drw wide.svg
  "$bin/svgplot" --paper "$name" tall.drw tall.svg
  read -r w h _ < <(measure wide.svg)
  awk -v w="$w" -v h="$h" 'BEGIN { exit !(w > h) }' || fault "$name: a wide drawing is not laid on a landscape sheet"
  read -r w h _ < <(measure tall.svg)
  awk -v w="$w" -v h="$h" 'BEGIN { exit !(w < h) }' || fault "$name: a tall drawing is not laid on a portrait sheet"
done < <(echo "$sheets" | awk '{ for (i = 1; i <= NF; i += 3) print $i, $(i + 1), $(i + 2) }')
echo "sheets measured: $checked documents, every line within the margins and centred"

# The pens as layers: two colours, two layers, pen 1 first, each with its
# colour; and none in the default document.
layers() {
  xmllint --xpath "$1" "$2" 2>/dev/null || true
}
layer="//*[local-name()='svg']/*[local-name()='g'][@*[local-name()='groupmode' and namespace-uri()='http://www.inkscape.org/namespaces/inkscape']='layer']"
label="@*[local-name()='label' and namespace-uri()='http://www.inkscape.org/namespaces/inkscape']"
"$bin/svgplot" --paper a4 wide.drw two.svg
[ "$(layers "count($layer)" two.svg)" = 2 ] || fault "a two-colour drawing does not give two layers"
[ "$(layers "string($layer[1]/$label)" two.svg)" = "pen 1" ] || fault "the first layer is not pen 1's"
[ "$(layers "string($layer[2]/$label)" two.svg)" = "pen 2" ] || fault "the second layer is not pen 2's"
[ "$(layers "string($layer[2]/@stroke)" two.svg)" = "#d7191c" ] || fault "pen 2's layer is not red"
[ "$(layers "count($layer[1]/*[local-name()='path'])" two.svg)" -ge 1 ] || fault "pen 1's layer has no path"
"$bin/svgplot" wide.drw default.svg
[ "$(layers "count($layer)" default.svg)" = 0 ] || fault "the default document has layers"
echo "layers: $(layers "count($layer)" two.svg) in a two-colour drawing, labelled $(layers "string($layer[1]/$label)" two.svg) and $(layers "string($layer[2]/$label)" two.svg)"

# The README's table of penplot's window on common sheets.
count=0
while IFS='|' read -r _ sheet size window svgplot_options _; do
  sheet=$(echo $sheet)
  read -r sw _ sh _ <<<"$size"
  window=$(echo $window | tr -d "\`")
  svgplot_options=$(echo $svgplot_options | tr -d "\`")
  read -r cx cy ww wh < <(echo "$window" | sed 's|/[xywh]||g')
  # penplot halves the width and height, truncating.
  awk -v s="$sheet" -v sw="$sw" -v sh="$sh" -v cx="$cx" -v cy="$cy" -v hw=$((ww / 2)) -v hh=$((wh / 2)) 'BEGIN {
    W = sw * 40; H = sh * 40
    if (cx - hw < 0 || cx + hw > W || cy - hh < 0 || cy + hh > H) {
      print s ": the window from (" cx - hw ", " cy - hh ") to (" cx + hw ", " cy + hh ") leaves the sheet of " W " by " H " units"; exit 1 } }' ||
    failed=1
  for drawing in wide tall; do
    # penplot's fit lies in the window.
    # shellcheck disable=SC2086
    ip=$("$bin/penplot" $window $drawing.drw | sed -n 's/^IP \(.*\);$/\1/p' | tr , ' ')
    read -r px1 py1 px2 py2 <<<"$ip"
    [ "$px1" -ge $((cx - ww / 2)) ] && [ "$px2" -le $((cx + ww / 2)) ] &&
      [ "$py1" -ge $((cy - wh / 2)) ] && [ "$py2" -le $((cy + wh / 2)) ] ||
      fault "$sheet: penplot's fit of the $drawing drawing, $ip, leaves its window"
    # svgplot on the sheet draws where penplot's window puts the drawing
    # (its paths in layers, by pen; here each in its own colour).
    # shellcheck disable=SC2086
    "$bin/svgplot" $window $drawing.drw window.svg
    # shellcheck disable=SC2086
    "$bin/svgplot" $svgplot_options $drawing.drw sheet.svg
    cmp -s <(grep -o ' d="[^"]*"' window.svg | sort) <(grep -o ' d="[^"]*"' sheet.svg | sort) ||
      fault "$sheet: svgplot $svgplot_options does not draw where penplot's $window does"
    read -r w h _ < <(measure sheet.svg)
    awk -v w="$w" -v h="$h" -v sw="$sw" -v sh="$sh" 'BEGIN { exit !(w == sw * 40 && h == sh * 40) }' ||
      fault "$sheet: svgplot $svgplot_options makes a sheet of $w by $h units"
  done
  count=$((count + 1))
done <<<"$rows"
echo "the README's table: $count windows inside their sheets, where svgplot puts the drawing on them"
exit $failed
