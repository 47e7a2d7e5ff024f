#!/usr/bin/env bash
# plotopt's pen-up travel against the least any plan can have, on real
# meshes that the tests were not written against, and on random drawings
# against a 2-opt tour of the same strokes.
#
# The meshes are Debian's: geomview's (apt-get install geomview) and the
# data of libcgal-demo (apt-get install libcgal-demo); a mesh that is not
# installed is left out and named. Each is drawn by solidview from VIEWS
# views (latitude and longitude drawn at random, seed 2027 or ZWM_TRAVEL_SEED), hidden-line and
# with /a, and by plotopt; bench/least_travel.cpp (built here; it needs
# Debian's liblemon-dev) gives the least pen-up travel of each drawing, a
# minimum matching of its odd points solved exactly. Then a terrain of
# 120 by 120 squares seen low (/t12 /n60), and random drawings of 10,000
# records (one colour, one record in five a move) against a 2-opt tour of
# plotopt's strokes.
#
# Prints each drawing's ratio of travel to the least, the sums of each set
# and the worst drawing.
# Usage: bench/plotopt_travel.sh [BIN_DIR [VIEWS [PLOTOPT_OPTIONS]]]
#        (default build-release/bin, 3 views)
set -euo pipefail
cd "$(dirname "$0")/.."
bench=$(pwd)/bench
bin=$(cd "${1:-build-release/bin}" && pwd)
views=${2:-3}
options=${3:-}
[ -r /usr/include/lemon/matching.h ] ||
  { echo "bench/plotopt_travel.sh: needs Debian's liblemon-dev" >&2; exit 1; }
mkdir -p build-bench/travel
cd build-bench/travel
# LEMON's headers predate C++20's allocators.
if [ ! -x least_travel ] || [ "$bench/least_travel.cpp" -nt least_travel ] ||
   [ "$bench/../tests/plotopt_least.h" -nt least_travel ]; then
  "${CXX:-c++}" -std=c++17 -O2 -I "$bench/../tests" -o least_travel "$bench/least_travel.cpp"
fi

geomview=/usr/share/geomview/geom
archive=${ZWM_MESH_ARCHIVE:-/usr/share/doc/libcgal-dev/data.tar.gz}
[ -r "$archive" ] || archive=/usr/share/doc/libcgal-demo/data.tar.gz
cgal=(cow elephant joint pinion camel fandisk knot1 knot2 horizons rotor spool anchor helmet
  pig nefertiti eight oblong cactus handle hand head elk boeing three_peaks couplingdown bones
  mushroom triceratops femur dino bull turbine)
meshes=()
for m in icosa dodec tref mushroom abstr br2 cone hdodec; do
  if [ -r "$geomview/$m.off" ]; then meshes+=("$geomview/$m.off"); else echo "left out: geomview's $m"; fi
done
if [ -r "$archive" ]; then
  mkdir -p cgal
  [ -d cgal/data/meshes ] || tar -xzf "$archive" -C cgal data/meshes
  for m in "${cgal[@]}"; do
    if [ -r "cgal/data/meshes/$m.off" ]; then meshes+=("cgal/data/meshes/$m.off"); else echo "left out: $m"; fi
  done
else
  echo "left out: libcgal-demo's meshes ($archive is missing)"
fi

# One line a drawing: set, name, travel, least, ratio.
: > results
draw() {  # set, name, drawing
  "$bin/plotopt" $options "$3" > opt.drw
  read -r travel least ratio _ < <(./least_travel opt.drw)
  echo "$1 $2 $travel $least $ratio" >> results
}
awk -v n="$views" -v m="${#meshes[@]}" -v seed="${ZWM_TRAVEL_SEED:-2027}" 'BEGIN { srand(seed)
  for (i = 0; i < m * n; i++) printf "%d %d\n", int(rand() * 160) - 80, int(rand() * 360) }' > views
k=0
for mesh in "${meshes[@]}"; do
  name=$(basename "$mesh" .off)
  for ((v = 0; v < views; v++)); do
    k=$((k + 1))
    read -r lat lon < <(sed -n "${k}p" views)
    "$bin/solidview" "/t$lat" "/n$lon" -- "$mesh" > in.drw
    draw hidden "$name/t$lat/n$lon" in.drw
    "$bin/solidview" /a "/t$lat" "/n$lon" -- "$mesh" > in.drw
    draw see-through "$name/a/t$lat/n$lon" in.drw
  done
done

# The terrain z = f(x, y) of bench/solidview.sh, 120 by 120 squares.
awk -v n=120 'function f(x, y) { return 0.3 * sin(3 * x) * cos(2 * y) + 0.2 * exp(-(x * x + y * y)) }
  BEGIN { printf "OFF\n%d %d 0\n", (n + 1) * (n + 1), n * n
    for (i = 0; i <= n; i++) for (j = 0; j <= n; j++) { x = 4 * i / n - 2; y = 4 * j / n - 2
      printf "%.6f %.6f %.6f\n", x, y, f(x, y) }
    for (i = 0; i < n; i++) for (j = 0; j < n; j++) { a = i * (n + 1) + j
      printf "4 %d %d %d %d\n", a, a + n + 1, a + n + 2, a + 1 } }' > terrain.off
"$bin/solidview" /t12 /n60 terrain.off > in.drw
draw terrain "terrain-120/t12/n60" in.drw

echo "plotopt $options in $bin; pen-up travel against the least (a minimum matching of the odd points)"
awk '{ printf "  %-8s %-36s %12.6g %12.6g %8.4f\n", $1, $2, $3, $4, $5 }' results
awk '{ t[$1] += $3; l[$1] += $4; n[$1]++; if ($5 > w[$1]) { w[$1] = $5; wn[$1] = $2 }
       T += $3; L += $4; if ($5 > W) { W = $5; WN = $2 } }
  END { for (s in t) printf "%-8s %4d drawings: summed %.4fx the least, worst %.4fx (%s)\n", s, n[s], t[s] / l[s], w[s], wn[s]
        printf "all      %4d drawings: summed %.4fx the least, worst %.4fx (%s)\n", NR, T / L, W, WN }' results

# Random drawings against a 2-opt tour of plotopt's own strokes.
t=0 b=0
for seed in 1 2 3 4 5; do
  awk -v seed="$seed" 'BEGIN { srand(seed); print "# n=10000 x_range=[-1:1] y_range=[-1:1]"
    for (i = 0; i < 10000; i++) { m = i % 5 == 0; printf "%s%.4f %.4f %d\n", m ? "\n" : "", rand() * 2 - 1, rand() * 2 - 1, m ? 0 : 1 } }' > random.drw
  "$bin/plotopt" $options random.drw > opt.drw
  read -r travel best _ < <(./least_travel --two-opt opt.drw)
  t=$(awk -v a="$t" -v b="$travel" 'BEGIN { print a + b }')
  b=$(awk -v a="$b" -v c="$best" 'BEGIN { print a + c }')
done
awk -v t="$t" -v b="$b" 'BEGIN { printf "random   5 drawings of 10,000 records: %.4fx a 2-opt tour of the same strokes\n", t / b }'
