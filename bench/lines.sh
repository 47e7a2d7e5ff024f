#!/usr/bin/env bash
# solidview's lines on the surface against its edges alone: each row times
# RUNS pairs of runs, the one with the lines then the one without, on the
# same mesh and view, and prints the median wall time of each, the median
# and range of the pair by pair ratio and the peak memory of the run with
# the lines. The meshes: the terrain grids of bench/terrain.sh (10^5 and
# 10^6 triangles), two terrains of 10^5 triangles each that pierce each
# other (and the same two apart), and the bunny of Debian's libcgal-demo
# where it is installed. With REFERENCE_BIN_DIR, the edges alone are timed
# against that build's too, pair by pair: the lines on the surface must
# not make a run without them slower.
# Usage: bench/lines.sh [BIN_DIR [RUNS [REFERENCE_BIN_DIR]]]   (default build-release/bin, 7)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(cd "${1:-build-release/bin}" && pwd) runs=${2:-7}
reference=""
[ -z "${3:-}" ] || reference=$(cd "$3" && pwd)
mkdir -p build-bench && cd build-bench

source ../bench/terrain.sh
terrain 224 terrain-1e5.off terrain-1e5.dat
terrain 708 terrain-1e6.off terrain-1e6.dat
# Two terrains of 10^5 triangles, the second turned a quarter round and
# raised where they pierce each other (by 0.05) or clear of the first (by 2).
pair() {  # lift, OFF file
  [ -s "$2" ] || awk -v lift="$1" 'NR == 1 { next }
    NR == 2 { v = $1; f = $2; next }
    NR - 2 <= v { p[NR - 2] = $0; next } { q[++nq] = $0 }
    END { printf "OFF\n%d %d 0\n", 2 * v, 2 * f
      for (i = 1; i <= v; i++) print p[i]
      for (i = 1; i <= v; i++) { split(p[i], c, " "); printf "%.6f %.6f %.6f\n", -c[2], c[1], c[3] + lift }
      for (i = 1; i <= nq; i++) print q[i]
      for (i = 1; i <= nq; i++) { split(q[i], c, " "); printf "4 %d %d %d %d\n", c[2] + v, c[3] + v, c[4] + v, c[5] + v } }' \
    terrain-1e5.off > "$2"
}
pair 0.05 pierced-2e5.off
pair 2 apart-2e5.off

# The wall time of a shell command, in microseconds.
wall() {
  local t0 t1
  t0=$(date +%s%N)
  sh -c "$1" >/dev/null 2>&1 || { echo "the run failed: $1" >&2; exit 1; }
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000 ))
}

memory() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M sh -c "$1" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.0f MiB", $1 / 1024 }'
  else
    echo "-"
  fi
}

# row NAME COMMAND_A COMMAND_B: A against B, pair by pair.
row() {
  local a b pairs=()
  sh -c "$2" >/dev/null 2>&1 || { echo "$1: the run failed: $2" >&2; exit 1; }
  for _ in $(seq "$runs"); do
    a=$(wall "$2")
    b=$(wall "$3")
    pairs+=("$a $b")
  done
  printf '%s\n' "${pairs[@]}" | awk -v name="$1" -v mem="$(memory "$2")" '
    { a[NR] = $1; b[NR] = $2; r[NR] = $1 / $2 }
    function median(x, n,   s, i, j, t) { for (i = 1; i <= n; i++) s[i] = x[i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (s[j] < s[i]) { t = s[i]; s[i] = s[j]; s[j] = t }
      return s[int((n + 1) / 2)] }
    END { lo = r[1]; hi = r[1]; for (i = 1; i <= NR; i++) { if (r[i] < lo) lo = r[i]; if (r[i] > hi) hi = r[i] }
      printf "%-58s %8.3f s %8.3f s   %5.2fx (%.2f..%.2f)   %s\n", name, median(a, NR) / 1e6,
        median(b, NR) / 1e6, median(r, NR), lo, hi, mem }'
}

view="/t30 /n30"
echo "solidview in $bin, $runs pairs of runs a row, wall times"
printf '%-58s %10s %10s   %s\n' "run (against)" "with" "without" "ratio (range)   peak memory"
for threads in 1 ""; do
  t=${threads:+--threads=$threads}
  e="$bin/solidview $t $view terrain-1e5.off"
  row "terrain 10^5 hatched /l0.01 (edges alone) $t" "$e /l0.01 > /dev/null" "$e > /dev/null"
  row "terrain 10^5 hatched /l0.005 $t" "$e /l0.005 > /dev/null" "$e > /dev/null"
  row "terrain 10^5 hatched /l0.005, lit from the right $t" \
    "$e /l0.005 --light=1,0,0.3 > /dev/null" "$e > /dev/null"
  row "terrain 10^5 sliced /s0.05 $t" "$e /s0.05 > /dev/null" "$e > /dev/null"
  row "terrain 10^5 hidden lines /h2 $t" "$e /h2 > /dev/null" "$e > /dev/null"
done
e="$bin/solidview $view terrain-1e6.off"
row "terrain 10^6 hatched /l0.005, every core" "$e /l0.005 > /dev/null" "$e > /dev/null"
row "terrain 10^6 sliced /s0.05, every core" "$e /s0.05 > /dev/null" "$e > /dev/null"
row "two terrains that pierce each other (the same apart)" \
  "$bin/solidview $view pierced-2e5.off > /dev/null" "$bin/solidview $view apart-2e5.off > /dev/null"
row "the same, one thread" "$bin/solidview --threads=1 $view pierced-2e5.off > /dev/null" \
  "$bin/solidview --threads=1 $view apart-2e5.off > /dev/null"

archive=${ZWM_MESH_ARCHIVE:-/usr/share/doc/libcgal-dev/data.tar.gz}
if [ -f "$archive" ]; then
  [ -s bunny00.off ] || tar -xzOf "$archive" data/meshes/bunny00.off > bunny00.off
  b="$bin/solidview /uy /t15 /n200 bunny00.off"
  row "bunny, smooth outline /e180 /o40 (/e180)" "$b /e180 /o40 > /dev/null" "$b /e180 > /dev/null"
  row "bunny hatched /e180 /o40 /l0.008 (/e180)" "$b /e180 /o40 /l0.008 > /dev/null" \
    "$b /e180 > /dev/null"
  row "bunny hatched /l0.008 (edges alone)" "$b /l0.008 > /dev/null" "$b > /dev/null"
else
  echo "no bunny: $archive is missing (Debian: apt-get install libcgal-demo)"
fi

if [ -n "$reference" ]; then
  echo
  echo "the edges alone against $reference"
  for mesh in terrain-1e5.off terrain-1e6.off apart-2e5.off; do
    for threads in 1 ""; do
      t=${threads:+--threads=$threads}
      row "$mesh $t" "$bin/solidview $t $view $mesh > /dev/null" \
        "$reference/solidview $t $view $mesh > /dev/null"
    done
  done
fi
