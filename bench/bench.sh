#!/usr/bin/env bash
# The speed of the programs on large inputs, measured side by side with cat
# moving the same bytes through a pipe. Makes the inputs (a drawing of 2.4
# million records, the largest model projview takes, a mesh, a facet file
# and a segment file at their limits), runs each program on its input with
# the output to /dev/null, and prints the best of RUNS wall times, the input
# rate and the ratio to cat; where GNU time is installed, the peak memory.
# Where GNU plotutils' graph or gnuplot are installed, they plot the same
# points as HP-GL, for comparison.
# Usage: bench/bench.sh [BIN_DIR [RUNS]]   (default build-release/bin, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(cd "${1:-build-release/bin}" && pwd)
runs=${2:-5}
data=build-bench
mkdir -p "$data"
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

# Best wall time of `runs` runs of a shell command, in seconds.
best() {
  local b="" t0 t1 t
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N); sh -c "$1" >/dev/null 2>&1 || true; t1=$(date +%s%N)
    t=$(( (t1 - t0) / 1000 ))
    if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi
  done
  awk -v us="$b" 'BEGIN { printf "%.4f", us / 1e6 }'
}

memory() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M sh -c "$1" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.1f MiB", $1 / 1024 }'
  else
    echo "-"
  fi
}

# cat moving each input through a pipe, measured once, over more runs.
declare -A cat_time
report() {  # name, input file, command
  local size seconds cat_seconds
  size=$(wc -c < "$2")
  seconds=$(best "$3")
  if [ -z "${cat_time[$2]:-}" ]; then
    cat_time[$2]=$(runs=$((runs * 4)) best "cat < $2 | cat > /dev/null")
  fi
  cat_seconds=${cat_time[$2]}
  awk -v n="$1" -v s="$seconds" -v c="$cat_seconds" -v b="$size" -v m="$(memory "$3")" \
    'BEGIN { printf "%-34s %9.1f KB %9.4f s %8.1f MB/s %7.1fx cat  %s\n", n, b / 1024, s, b / s / 1e6, s / c, m }'
}

echo "programs in $bin, best of $runs runs"
printf '%-34s %12s %11s %13s %12s  %s\n' "run" "input" "time" "rate" "ratio" "peak memory"
report "penplot, 2.4M-record drawing" drawing.drw "$bin/penplot < drawing.drw > /dev/null"
report "linecad, 2.4M-record drawing" drawing.drw "$bin/linecad < drawing.drw > /dev/null"
report "projview, 2730 points 32767 recs" model.zwm "$bin/projview /t30 /n45 < model.zwm > /dev/null"
report "polyin|projview|penplot, mesh" mesh.off "$bin/polyin < mesh.off | $bin/projview /t20 /n30 | $bin/penplot > /dev/null"
report "polyin, mesh" mesh.off "$bin/polyin < mesh.off > /dev/null"
report "facetin, 8189 triangles" facets.fct "$bin/facetin < facets.fct > /dev/null"
report "segin, 4679 segments" segments.seg "$bin/segin < segments.seg > /dev/null"
report "svgplot, 2.4M-record drawing" drawing.drw "$bin/svgplot < drawing.drw > /dev/null"
report "plotopt, 2.4M-record drawing" drawing.drw "$bin/plotopt < drawing.drw > /dev/null"
report "plotopt, 490000 squares (2.45M recs)" squares.drw "$bin/plotopt < squares.drw > /dev/null"

# Start-up: a small input, many times over.
small=small.drw
printf '# n=2 scale=1 x_range=[-1:1] y_range=[-0.5:0.5]\n# latitude=0 longitude=0 distance=0\n\n-1 -0.5 0\n1 0.5 5\n' > $small
t=$(best "for i in \$(seq 200); do $bin/penplot < $small > /dev/null; done")
awk -v t="$t" 'BEGIN { printf "%-34s %.3f ms a run\n", "penplot, a 2-record drawing", t / 200 * 1000 }'

if command -v graph >/dev/null; then
  report "peer: graph -T hpgl, same points" points.txt "graph -T hpgl < points.txt > /dev/null"
fi
if command -v gnuplot >/dev/null; then
  report "peer: gnuplot hpgl, same points" points.txt \
    "gnuplot -e \"set terminal hpgl; set output '/dev/null'; plot 'points.txt' with lines\""
fi
