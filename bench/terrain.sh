# shellcheck shell=bash
# Sourced by the benchmarks: the terrain meshes they share.

# The surface, its grid of n by n squares over [-2, 2]^2, as OFF quads and
# as gnuplot's grid data (one block of points a row, blank lines between).
surface='0.3 * sin(3 * x) * cos(2 * y) + 0.2 * exp(-(x * x + y * y))'
terrain() {  # n, OFF file, data file
  [ -s "$2" ] || awk -v n="$1" "function f(x, y) { return $surface }
    BEGIN { printf \"OFF\n%d %d 0\n\", (n + 1) * (n + 1), n * n
      for (i = 0; i <= n; i++) for (j = 0; j <= n; j++) { x = 4 * i / n - 2; y = 4 * j / n - 2
        printf \"%.6f %.6f %.6f\n\", x, y, f(x, y) }
      for (i = 0; i < n; i++) for (j = 0; j < n; j++) { a = i * (n + 1) + j
        printf \"4 %d %d %d %d\n\", a, a + n + 1, a + n + 2, a + 1 } }" > "$2"
  [ -s "$3" ] || awk -v n="$1" "function f(x, y) { return $surface }
    BEGIN { for (i = 0; i <= n; i++) { for (j = 0; j <= n; j++) { x = 4 * i / n - 2; y = 4 * j / n - 2
        printf \"%.6f %.6f %.6f\n\", x, y, f(x, y) }; print \"\" } }" > "$3"
}
