#!/usr/bin/env bash
# plotopt draws the same picture: hp2xx renders penplot's plot of a mesh's
# drawing and of plotopt's output of it to the same pixels, but for a few
# where a line is drawn once instead of twice, the other way round, and
# rasterizes differently: a handful for the octahedron, one in twenty of
# the inked pixels of a grid that shares hundreds of edges.
# Usage: render_plotopt.sh BIN_DIR SAMPLES_DIR
set -euo pipefail
source "$(dirname "$0")/lib/script.sh"
need hp2xx
bin=$1 samples=$2
enter_scratch

# The octahedron, and a grid of 12 by 12 squares over a rippled surface.
"$bin/polyin" -- "$samples/octahedron.off" octahedron.zwm
awk 'BEGIN { n = 13; printf "%d %d %d\n", n * n, (n - 1) * (n - 1), 4 * (n - 1) * (n - 1)
  for (i = 0; i < n; i++) for (j = 0; j < n; j++) printf "%d %d %.3f\n", i, j, sin(i / 2) * cos(j / 3)
  for (i = 0; i < n - 1; i++) for (j = 0; j < n - 1; j++) { a = i * n + j + 1
    printf "4 %d %d %d %d\n", a, a + 1, a + n + 1, a + n } }' > grid.off
"$bin/polyin" grid.off grid.zwm

# The bits that differ between two bitmaps of one size.
differing_bits() {
  local n=0 offset a b x
  while read -r offset a b; do
    x=$(( 8#$a ^ 8#$b ))
    while (( x )); do n=$(( n + (x & 1) )); x=$(( x >> 1 )); done
  done < <(cmp -l "$1" "$2" || true)
  echo "$n"
}

# The inked pixels of a bitmap.
ink() {
  tail -c +$(( $(head -n 2 "$1" | wc -c) + 1 )) "$1" | od -An -v -tu1 |
    awk 'BEGIN { for (i = 0; i < 256; i++) { n = 0; for (x = i; x; x = int(x / 2)) n += x % 2; bits[i] = n } }
         { for (i = 1; i <= NF; i++) total += bits[$i] } END { print total }'
}

for mesh in octahedron grid; do
  "$bin/projview" /t20 /n30 $mesh.zwm $mesh.drw
  "$bin/plotopt" /v $mesh.drw $mesh-opt.drw 2> report
  "$bin/penplot" $mesh.drw $mesh.hpgl
  "$bin/penplot" $mesh-opt.drw $mesh-opt.hpgl
  hp2xx -q -m pbm -f $mesh.pbm $mesh.hpgl </dev/null
  hp2xx -q -m pbm -f $mesh-opt.pbm $mesh-opt.hpgl </dev/null
  [ "$(head -n 2 $mesh.pbm | tail -n 1)" = "$(head -n 2 $mesh-opt.pbm | tail -n 1)" ] ||
    { echo "$mesh: the pictures differ in size"; exit 1; }
  bits=$(differing_bits $mesh.pbm $mesh-opt.pbm)
  inked=$(ink $mesh.pbm)
  echo "$mesh: $(cat report); $bits of $inked inked pixels differ"
  if [ $mesh = octahedron ]; then most=24; else most=$(( inked / 20 )); fi
  [ "$bits" -le "$most" ] || { echo "$mesh: the pictures differ"; exit 1; }
done
