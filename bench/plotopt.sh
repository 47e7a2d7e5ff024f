#!/usr/bin/env bash
# plotopt's cost beside penplot's on the same drawings: a drawing of 4
# million random records (one in eight a move, colours 1 to 9 at random),
# a mesh of a million records (squares side by side, drawn as a mesh's
# faces are, one colour), and solidview's hidden-line drawings of a terrain
# of 10^6 triangles (the surface of bench/solidview.sh) from /t30 /n30 and
# seen low, /t12 /n60. Makes the inputs once in build-bench/, runs each
# program RUNS times with the output to /dev/null, checks that every run
# succeeds, and prints the best wall time of each, their ratio, and
# plotopt's peak memory, whole and per record (GNU time, /usr/bin/time).
# The goals: at most 20 times penplot's time on the random drawing, 5 times
# on the meshes, and 100 bytes a record.
# Usage: bench/plotopt.sh [BIN_DIR [RUNS]]   (default build-release/bin, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(cd "${1:-build-release/bin}" && pwd)
runs=${2:-3}
[ -x /usr/bin/time ] || { echo "bench/plotopt.sh: needs GNU time (/usr/bin/time)" >&2; exit 1; }
mkdir -p build-bench
cd build-bench

[ -s random-4m.drw ] || awk 'BEGIN { srand(7); n = 4000000
  printf "# n=%d scale=1 x_range=[-1:1] y_range=[-1:1]\n# latitude=30 longitude=45 distance=10.6421\n", n
  for (i = 0; i < n; i++) { c = (i % 8 == 0) ? 0 : 1 + int(rand() * 9); if (c == 0) printf "\n"
    printf "%g %g %d\n", rand() * 2 - 1, rand() * 2 - 1, c } }' > random-4m.drw
[ -s mesh-1m.drw ] || awk 'BEGIN { n = 448; printf "# n=%d scale=1 x_range=[-1:1] y_range=[-1:1]\n# latitude=0 longitude=0 distance=0\n", 5 * n * n
  for (i = 0; i < n; i++) for (j = 0; j < n; j++) {
    printf "\n%.6f %.6f 0\n%.6f %.6f 9\n%.6f %.6f 9\n%.6f %.6f 9\n%.6f %.6f 9\n",
      -1 + 2 * i / n, -1 + 2 * j / n, -1 + 2 * (i + 1) / n, -1 + 2 * j / n, -1 + 2 * (i + 1) / n,
      -1 + 2 * (j + 1) / n, -1 + 2 * i / n, -1 + 2 * (j + 1) / n, -1 + 2 * i / n, -1 + 2 * j / n } }' > mesh-1m.drw

# The terrain of bench/solidview.sh, 708 by 708 squares, drawn hidden-line.
[ -s terrain-1e6.off ] || awk -v n=708 'function f(x, y) { return 0.3 * sin(3 * x) * cos(2 * y) + 0.2 * exp(-(x * x + y * y)) }
  BEGIN { printf "OFF\n%d %d 0\n", (n + 1) * (n + 1), n * n
    for (i = 0; i <= n; i++) for (j = 0; j <= n; j++) { x = 4 * i / n - 2; y = 4 * j / n - 2
      printf "%.6f %.6f %.6f\n", x, y, f(x, y) }
    for (i = 0; i < n; i++) for (j = 0; j < n; j++) { a = i * (n + 1) + j
      printf "4 %d %d %d %d\n", a, a + n + 1, a + n + 2, a + 1 } }' > terrain-1e6.off
[ -s terrain-1e6-t30.drw ] || "$bin/solidview" /t30 /n30 terrain-1e6.off > terrain-1e6-t30.drw
[ -s terrain-1e6-t12.drw ] || "$bin/solidview" /t12 /n60 terrain-1e6.off > terrain-1e6-t12.drw

# The best of `runs` runs of a program on a file: "seconds peak-KiB".
best() {
  local b="" m=0 t k
  for _ in $(seq "$runs"); do
    if ! /usr/bin/time -o timing -f "%e %M" "$@" > /dev/null 2> /dev/null; then
      echo "bench/plotopt.sh: $* failed" >&2; exit 1
    fi
    read -r t k < timing
    if [ -z "$b" ] || awk -v a="$t" -v b="$b" 'BEGIN { exit !(a < b) }'; then b=$t; fi
    [ "$k" -gt "$m" ] && m=$k
  done
  echo "$b $m"
}

echo "programs in $bin, best of $runs runs"
printf '%-28s %10s %10s %8s %12s %12s\n' drawing records penplot plotopt ratio "plotopt peak"
for drawing in random-4m.drw mesh-1m.drw terrain-1e6-t30.drw terrain-1e6-t12.drw; do
  records=$(awk 'NF == 3 && $1 !~ /^#/' "$drawing" | wc -l)
  read -r p _ <<< "$(best "$bin/penplot" "$drawing")"
  read -r o k <<< "$(best "$bin/plotopt" "$drawing")"
  "$bin/plotopt" /v "$drawing" /dev/null 2> report
  awk -v d="$drawing" -v n="$records" -v p="$p" -v o="$o" -v k="$k" \
    'BEGIN { printf "%-28s %10d %9.2fs %7.2fs %11.1fx %7.0f MiB, %.0f B a record\n", d, n, p, o, o / p, k / 1024, k * 1024 / n }'
  echo "  plotopt /v: $(cat report)"
done
