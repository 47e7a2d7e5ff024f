#!/usr/bin/env bash
# solidview on large meshes, and gnuplot's hidden-line removal (set
# hidden3d) on the same surface. Makes the meshes (terrain grids of 10^5
# and 10^6 triangles, the surface z = f(x, y) as quads split in two, and a
# torus knot of 10^6 triangles), runs solidview on each with the output to
# /dev/null and through svgplot to an SVG picture, and prints the median of
# RUNS wall times and the peak memory; where gnuplot is installed, it draws
# the same grid with `set hidden3d` and `splot ... with lines` to SVG, and
# both pictures are kept in build-bench/ to be compared side by side.
# Then the meshes of long thin triangles (bench/meshes.cpp) beside
# terrains of as many triangles, near views beside the default distance,
# the terrain of 10^6 triangles on 1, 2, 4 and 8 threads, a terrain of
# 10^7 triangles, and faces of 10^5 corners that are not convex, with and
# without their split into triangles (/a); each row with its peak memory.
# With SMALL=1 the terrain of 10^7 triangles is left out.
# Usage: bench/solidview.sh [BIN_DIR [RUNS]]   (default build-release/bin, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(cd "${1:-build-release/bin}" && pwd) runs=${2:-5}
mkdir -p build-bench && cd build-bench

source ../bench/terrain.sh
terrain 224 terrain-1e5.off terrain-1e5.dat
terrain 708 terrain-1e6.off terrain-1e6.dat

# A (3, 7) torus knot: a tube of 64 sides round 7812 steps of the curve,
# 10^6 triangles of about equal sides, lying over itself in every view.
[ -s knot-1e6.off ] || awk 'BEGIN { n = 7812; m = 64; r = 0.12; pi = 3.14159265358979; p = 3; q = 7
  printf "OFF\n%d %d 0\n", n * m, 2 * n * m
  for (i = 0; i < n; i++) {
    u = 2 * pi * i / n; e = 1e-4
    cx = (2 + cos(q * u)) * cos(p * u); cy = (2 + cos(q * u)) * sin(p * u); cz = sin(q * u)
    dx = (2 + cos(q * (u + e))) * cos(p * (u + e)) - cx; dy = (2 + cos(q * (u + e))) * sin(p * (u + e)) - cy
    dz = sin(q * (u + e)) - cz; l = sqrt(dx * dx + dy * dy + dz * dz); dx /= l; dy /= l; dz /= l
    # Two directions across the curve: away from the axis, made square to it, and their cross.
    ax = cx; ay = cy; az = 0; d = ax * dx + ay * dy + az * dz; ax -= d * dx; ay -= d * dy; az -= d * dz
    l = sqrt(ax * ax + ay * ay + az * az); ax /= l; ay /= l; az /= l
    bx = dy * az - dz * ay; by = dz * ax - dx * az; bz = dx * ay - dy * ax
    for (j = 0; j < m; j++) { v = 2 * pi * j / m
      printf "%.6f %.6f %.6f\n", cx + r * (cos(v) * ax + sin(v) * bx), cy + r * (cos(v) * ay + sin(v) * by),
        cz + r * (cos(v) * az + sin(v) * bz) } }
  for (i = 0; i < n; i++) for (j = 0; j < m; j++) {
    a = i * m + j; b = ((i + 1) % n) * m + j; c = ((i + 1) % n) * m + (j + 1) % m; d = i * m + (j + 1) % m
    printf "3 %d %d %d\n3 %d %d %d\n", a, b, c, a, c, d } }' > knot-1e6.off

# The long thin triangles, and terrains of as many triangles.
"${CXX:-c++}" -std=c++20 -O2 -o meshes ../bench/meshes.cpp
[ -s cylinder.stl ] || ./meshes cylinder 10000 > cylinder.stl  # 39,996 triangles, 2 MB
[ -s fan.off ] || ./meshes fan 20000 > fan.off
[ -s stack.off ] || ./meshes stack 10000 > stack.off
[ -s crossing.off ] || ./meshes crossing 10000 > crossing.off
terrain 141 terrain-4e4.off terrain-4e4.dat  # 39,762 triangles
terrain 100 terrain-2e4.off terrain-2e4.dat
terrain 71 terrain-1e4.off terrain-1e4.dat
[ -n "${SMALL:-}" ] || terrain 2236 terrain-1e7.off terrain-1e7.dat
[ -s face-spiral-1e5.off ] || ./meshes spiral 100000 > face-spiral-1e5.off
[ -s face-star-1e5.off ] || ./meshes star 100000 > face-star-1e5.off
[ -s face-comb-1e5.off ] || ./meshes comb 100002 > face-comb-1e5.off

# The median of `runs` wall times of a shell command, in seconds.
median() {
  local t0 t1 times=()
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N); sh -c "$1" >/dev/null 2>&1; t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.3f", t[int((NR + 1) / 2)] / 1e6 }'
}

memory() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M sh -c "$1" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.0f MiB", $1 / 1024 }'
  else
    echo "-"
  fi
}

# A run that fails stops the benchmark: it must never show as fast.
report() {  # name, command
  if ! sh -c "set -o pipefail 2>/dev/null; $2" >/dev/null 2>&1; then
    echo "$1: the run failed: $2" >&2
    exit 1
  fi
  printf '%-46s %8s s   %s\n' "$1" "$(median "$2")" "$(memory "$2")"
}

view="/t30 /n30"
echo "solidview in $bin, median of $runs runs"
printf '%-46s %10s   %s\n' "run" "time" "peak memory"
report "solidview, terrain 10^5 triangles" "$bin/solidview $view terrain-1e5.off > /dev/null"
report "solidview, terrain 10^6 triangles" "$bin/solidview $view terrain-1e6.off > /dev/null"
report "solidview /a, terrain 10^6 triangles" "$bin/solidview /a $view terrain-1e6.off > /dev/null"
report "solidview, torus knot 10^6 triangles" "$bin/solidview $view knot-1e6.off > /dev/null"
report "solidview | svgplot, terrain 10^5" "$bin/solidview $view terrain-1e5.off | $bin/svgplot > solidview-1e5.svg"
report "solidview | svgplot, terrain 10^6" "$bin/solidview $view terrain-1e6.off | $bin/svgplot > solidview-1e6.svg"

echo
echo "long thin triangles beside terrains of as many (one thread, then every core)"
for threads in 1 ""; do
  t=${threads:+--threads=$threads}
  report "cylinder, 39,996 triangles $t" "$bin/solidview $t $view cylinder.stl > /dev/null"
  report "cylinder from the side (/t0 /n90) $t" "$bin/solidview $t /t0 /n90 cylinder.stl > /dev/null"
  report "terrain, 39,762 triangles $t" "$bin/solidview $t $view terrain-4e4.off > /dev/null"
  report "fan of 20,000 long wedges $t" "$bin/solidview $t $view fan.off > /dev/null"
  report "terrain, 20,000 triangles $t" "$bin/solidview $t $view terrain-2e4.off > /dev/null"
  report "10,000 slivers stacked $t" "$bin/solidview $t $view stack.off > /dev/null"
  report "10,000 slivers stacked, from above $t" "$bin/solidview $t /t90 stack.off > /dev/null"
  report "10,000 flat slivers crossing $t" "$bin/solidview $t $view crossing.off > /dev/null"
  report "terrain, 10,082 triangles $t" "$bin/solidview $t $view terrain-1e4.off > /dev/null"
done
echo
echo "near views beside the default distance"
for threads in 1 ""; do
  t=${threads:+--threads=$threads}
  report "terrain 10^5 /d1 $t" "$bin/solidview $t $view /d1 terrain-1e5.off > /dev/null"
  report "terrain 10^5 /d-3 $t" "$bin/solidview $t $view /d-3 terrain-1e5.off > /dev/null"
done
echo
echo "threads"
for threads in 1 2 4 8; do
  report "terrain 10^6, --threads=$threads" "$bin/solidview --threads=$threads $view terrain-1e6.off > /dev/null"
done
if [ -z "${SMALL:-}" ]; then
  runs=1 report "terrain 10^7, every core (1 run)" "$bin/solidview $view terrain-1e7.off > /dev/null"
  runs=1 report "terrain 10^7, --threads=1 (1 run)" "$bin/solidview --threads=1 $view terrain-1e7.off > /dev/null"
fi

echo
echo "faces of 10^5 corners that are not convex, seen edge on, split and not (/a)"
for face in spiral star comb; do
  report "solidview, one $face face of 10^5 corners" "$bin/solidview /d0 face-$face-1e5.off > /dev/null"
  report "solidview /a, the same (no split)" "$bin/solidview /a /d0 face-$face-1e5.off > /dev/null"
done

# Real meshes, where Debian's libcgal-demo has brought its data archive:
# the elephant (44460 points, 88928 triangles) and the bunny (37706
# points, 75408 triangles); ZWM_MESH_ARCHIVE names another copy of it.
archive=${ZWM_MESH_ARCHIVE:-/usr/share/doc/libcgal-dev/data.tar.gz}
if [ -f "$archive" ]; then
  for mesh in refined_elephant bunny00; do
    [ -s "$mesh.off" ] || tar -xzOf "$archive" "data/meshes/$mesh.off" > "$mesh.off"
    report "solidview, $mesh.off (a real mesh)" "$bin/solidview $view $mesh.off > /dev/null"
  done
  report "bunny00.off /d0.05, one thread" "$bin/solidview --threads=1 $view /d0.05 bunny00.off > /dev/null"
  report "bunny00.off default distance, one thread" "$bin/solidview --threads=1 $view bunny00.off > /dev/null"
else
  echo "no real meshes: $archive is missing (Debian: apt-get install libcgal-demo)"
fi

# gnuplot's view: rot_x 60 (from 30 degrees above the horizon), rot_z 210
# to look from the same side, the axes in true proportion; gnuplot's view is
# orthographic, solidview's in perspective from its default distance, so
# the pictures match in what is hidden, not in every detail.
if command -v gnuplot >/dev/null; then
  plot() {  # data file, svg file
    echo "gnuplot -e \"set terminal svg size 1000,700; set output '$2'; set hidden3d; unset key; unset border; unset tics; set view 60, 210; set view equal xyz; splot '$1' with lines\""
  }
  report "peer: gnuplot hidden3d svg, terrain 10^5" "$(plot terrain-1e5.dat gnuplot-1e5.svg)"
  runs=1 report "peer: gnuplot hidden3d svg, terrain 10^6 (1 run)" "$(plot terrain-1e6.dat gnuplot-1e6.svg)"
  echo "pictures: $PWD/solidview-1e5.svg beside $PWD/gnuplot-1e5.svg"
else
  echo "gnuplot is not installed: no peer figures (Debian: apt-get install gnuplot-nox)"
fi
