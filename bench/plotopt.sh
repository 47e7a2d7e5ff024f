#!/usr/bin/env bash
# plotopt's cost beside penplot's on the same drawings: a drawing of 4
# million random records (one in eight a move, colours 1 to 9 at random)
# and a mesh of a million records (squares side by side, drawn as a mesh's
# faces are, one colour). Makes the inputs once in build-bench/, runs each
# program RUNS times with the output to /dev/null, checks that every run
# succeeds, and prints the best wall time of each, their ratio, and
# plotopt's peak memory, whole and per record (GNU time, /usr/bin/time).
# The goals: at most 5 times penplot's time and 100 bytes a record on the
# random drawing, about a second on the mesh.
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
for drawing in random-4m.drw mesh-1m.drw; do
  records=$(awk 'NF == 3 && $1 !~ /^#/' "$drawing" | wc -l)
  read -r p _ <<< "$(best "$bin/penplot" "$drawing")"
  read -r o k <<< "$(best "$bin/plotopt" "$drawing")"
  "$bin/plotopt" /v "$drawing" /dev/null 2> report
  awk -v d="$drawing" -v n="$records" -v p="$p" -v o="$o" -v k="$k" \
    'BEGIN { printf "%-28s %10d %9.2fs %7.2fs %11.1fx %7.0f MiB, %.0f B a record\n", d, n, p, o, o / p, k / 1024, k * 1024 / n }'
  echo "  plotopt /v: $(cat report)"
done
