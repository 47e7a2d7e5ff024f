#!/usr/bin/env bash
# The speed of the programs on large inputs, each against the floor of
# reading its input and writing its output (bench/lib.sh says how a row is
# measured and checked). Makes the inputs (a drawing of 2.4 million
# records, the largest model projview takes, a mesh, a facet file and a
# segment file at their limits), and for each program prints its CPU time
# and the ratio to the floor's, median and range over RUNS pairs of runs,
# the wall time and the peak memory. With REFERENCE_BIN_DIR, every output
# must also be byte for byte that of the programs there. Where GNU
# plotutils' graph or gnuplot are installed, they plot the same points as
# HP-GL, for comparison.
# Usage: bench/bench.sh [BIN_DIR [RUNS [REFERENCE_BIN_DIR]]]
#        (default build-release/bin, 7 pairs)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
data=build-bench
mkdir -p "$data"
bench_init "${1:-build-release/bin}" "${2:-7}" "$data/runs" "${3:-}"
cd "$data"

# The inputs, made once: a drawing of random records, a drawing of squares
# side by side as a mesh's faces are drawn, its points, a model, a mesh, a
# facet file and a segment file.
[ -s drawing.drw ] || awk 'BEGIN { srand(7); n = 2400000
  printf "# n=%d scale=1 x_range=[-1:1] y_range=[-1:1]\n# latitude=30 longitude=45 distance=10.6421\n", n
  for (i = 0; i < n; i++) { c = (i % 8 == 0) ? 0 : 1 + int(rand() * 9); if (c == 0) printf "\n"
    printf "%g %g %d\n", rand() * 2 - 1, rand() * 2 - 1, c } }' > drawing.drw
[ -s squares.drw ] || awk 'BEGIN { n = 700; printf "# n=%d scale=1 x_range=[-1:1] y_range=[-1:1]\n# latitude=0 longitude=0 distance=0\n", 5 * n * n
  for (i = 0; i < n; i++) for (j = 0; j < n; j++) { x0 = -1 + 2 * i / n; y0 = -1 + 2 * j / n; x1 = x0 + 2 / n; y1 = y0 + 2 / n
    printf "\n%g %g 0\n%g %g 9\n%g %g 9\n%g %g 9\n%g %g 9\n", x0, y0, x1, y0, x1, y1, x0, y1, x0, y0 } }' > squares.drw
[ -s points.txt ] || awk 'NR > 2 && NF == 3 { print $1, $2 }' drawing.drw > points.txt
[ -s model.zwm ] || awk 'BEGIN { srand(11); print 2730
  for (i = 0; i < 2730; i++) printf "%.6f %.6f %.6f\n", rand() * 200 - 100, rand() * 200 - 100, rand() * 200 - 100
  print 32767; for (i = 0; i < 32767; i++) print 1 + int(rand() * 2730), (i % 5 == 0) ? 0 : 3 }' > model.zwm
[ -s mesh.off ] || awk 'BEGIN { n = 52; printf "%d %d %d\n", n * n, 2 * (n - 1) * (n - 1), 6 * (n - 1) * (n - 1)
  for (i = 0; i < n; i++) for (j = 0; j < n; j++) printf "%g %g %g\n", i / 5, j / 5, sin(i / 7) * cos(j / 9)
  for (i = 0; i < n - 1; i++) for (j = 0; j < n - 1; j++) { a = i * n + j + 1
    printf "3 %d %d %d\n3 %d %d %d\n", a, a + 1, a + n + 1, a, a + n + 1, a + n } }' > mesh.off
[ -s facets.fct ] || awk 'BEGIN { print 2730, 8189; print "a facet file at the table limit"
  for (i = 0; i < 2730; i++) printf "%d %d %d\n", i % 50, int(i / 50), i % 7
  for (i = 0; i < 8189; i++) printf "3 %d %d %d\n", 1 + i % 2728, 2 + i % 2728, 3 + i % 2728 }' > facets.fct
[ -s segments.seg ] || awk 'BEGIN { for (i = 0; i < 4679 * 7; i++) printf "%c%c", (i * 37) % 200 + 1, 0 }' > segments.seg

printf '# n=2 scale=1 x_range=[-1:1] y_range=[-0.5:0.5]\n# latitude=0 longitude=0 distance=0\n\n-1 -0.5 0\n1 0.5 5\n' > small.drw

bench_header
bench_row "penplot, 2.4M-record drawing" drawing.drw '"$bin"/penplot'
bench_row "linecad, 2.4M-record drawing" drawing.drw '"$bin"/linecad'
bench_row "svgplot, 2.4M-record drawing" drawing.drw '"$bin"/svgplot'
bench_row "plotopt, 2.4M-record drawing" drawing.drw '"$bin"/plotopt'
bench_row "plotopt, 490000 squares (2.45M recs)" squares.drw '"$bin"/plotopt'
bench_row "projview, 2730 points 32767 recs" model.zwm '"$bin"/projview /t30 /n45'
bench_row "polyin|projview|penplot, mesh" mesh.off '"$bin"/polyin | "$bin"/projview /t20 /n30 | "$bin"/penplot'
bench_row "polyin, mesh" mesh.off '"$bin"/polyin'
bench_row "facetin, 8189 triangles" facets.fct '"$bin"/facetin'
bench_row "segin, 4679 segments" segments.seg '"$bin"/segin'
bench_row "penplot, a 2-record drawing (start-up)" small.drw '"$bin"/penplot'

if command -v graph >/dev/null; then
  bench_row "peer: graph -T hpgl, same points" points.txt 'graph -T hpgl'
fi
if command -v gnuplot >/dev/null; then
  bench_row "peer: gnuplot hpgl, same points" points.txt \
    "gnuplot -e \"set terminal hpgl; plot '/dev/stdin' with lines\""
fi
