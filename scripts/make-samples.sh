#!/usr/bin/env bash
# Makes the sample meshes for solidview in samples/: a ring (standard OFF,
# quads), a house (Wavefront OBJ, polygons of 4 and 5 corners) and an angle
# bracket with a pin (STL as text, triangles only). The same files every
# time: run it again after changing it, and commit what it writes.
set -euo pipefail
cd "$(dirname "$0")/../samples"

# A torus: 24 steps round the ring, 12 round the tube.
awk 'BEGIN { n = 24; m = 12; R = 2; r = 0.7; pi = 3.14159265358979
  print "OFF"; print "# a ring: 24 by 12 quads round a torus"; print n * m, n * m, 2 * n * m
  for (i = 0; i < n; i++) for (j = 0; j < m; j++) {
    u = 2 * pi * i / n; v = 2 * pi * j / m
    printf "%.6f %.6f %.6f\n", (R + r * cos(v)) * cos(u), (R + r * cos(v)) * sin(u), r * sin(v) }
  for (i = 0; i < n; i++) for (j = 0; j < m; j++) {
    a = i * m + j; b = ((i + 1) % n) * m + j; c = ((i + 1) % n) * m + (j + 1) % m; d = i * m + (j + 1) % m
    print 4, a, b, c, d } }' > ring.off

# A house: walls of 6 by 4, eaves at 3, the ridge at 4.5 along y, a chimney
# through the roof, a door and two windows standing just off the walls.
cat > house.obj <<'OBJ'
# a house with a gabled roof, a chimney, a door and two windows
o house
v 0 0 0
v 4 0 0
v 4 6 0
v 0 6 0
v 0 0 3
v 4 0 3
v 4 6 3
v 0 6 3
v 2 0 4.5
v 2 6 4.5
# the walls, the gables and the floor
f 1 2 6 9 5
f 3 4 8 10 7
f 2 3 7 6
f 4 1 5 8
f 1 4 3 2
# the roof
f 5 9 10 8
f 6 7 10 9
o chimney
v 2.6 1 3.9
v 3.2 1 3.3
v 3.2 1.6 3.3
v 2.6 1.6 3.9
v 2.6 1 5.2
v 3.2 1 5.2
v 3.2 1.6 5.2
v 2.6 1.6 5.2
f 11 12 16 15
f 12 13 17 16
f 13 14 18 17
f 14 11 15 18
f 15 16 17 18
o door
v 1.5 -0.02 0
v 2.5 -0.02 0
v 2.5 -0.02 2
v 1.5 -0.02 2
f -4 -3 -2 -1
o windows
v 4.02 1 1.2
v 4.02 2.2 1.2
v 4.02 2.2 2.2
v 4.02 1 2.2
v 4.02 3.8 1.2
v 4.02 5 1.2
v 4.02 5 2.2
v 4.02 3.8 2.2
f -8 -7 -6 -5
f -4 -3 -2 -1
OBJ

# An angle bracket: an L of plates 5 long, 3 wide and 0.4 thick, with a pin
# standing on its foot, every face in triangles as STL holds them (the
# sides of the L as a fan from its outer corner, the pin's caps as fans
# from their centres).
awk 'function tri(a, b, c) {
    print "  facet normal 0 0 0"; print "    outer loop"
    print "      vertex " a; print "      vertex " b; print "      vertex " c
    print "    endloop"; print "  endfacet" }
  function quad(a, b, c, d) { tri(a, b, c); tri(a, c, d) }
  function p(x, y, z) { return sprintf("%.6g %.6g %.6g", x, y, z) }
  BEGIN { w = 3; t = 0.4; l = 5; h = 4; pi = 3.14159265358979
    print "solid bracket"
    # The L in the x-z plane: (0,0) (l,0) (l,t) (t,t) (t,h) (0,h).
    n = split("0 " l " " l " " t " " t " 0", px, " "); split("0 0 " t " " t " " h " " h, pz, " ")
    for (k = 2; k < n; k++) {
      tri(p(px[1], 0, pz[1]), p(px[k], 0, pz[k]), p(px[k + 1], 0, pz[k + 1]))
      tri(p(px[1], w, pz[1]), p(px[k + 1], w, pz[k + 1]), p(px[k], w, pz[k])) }
    for (k = 1; k <= n; k++) { j = k % n + 1
      quad(p(px[k], 0, pz[k]), p(px[k], w, pz[k]), p(px[j], w, pz[j]), p(px[j], 0, pz[j])) }
    # The pin: 16 sides, radius 0.5, from the foot up to 1.6.
    m = 16; cx = 3.2; cy = 1.5; r = 0.5; z1 = 1.6
    for (k = 0; k < m; k++) {
      a = 2 * pi * k / m; b = 2 * pi * (k + 1) / m
      x0 = cx + r * cos(a); y0 = cy + r * sin(a); x1 = cx + r * cos(b); y1 = cy + r * sin(b)
      quad(p(x0, y0, t), p(x1, y1, t), p(x1, y1, z1), p(x0, y0, z1))
      tri(p(cx, cy, z1), p(x0, y0, z1), p(x1, y1, z1))
      tri(p(cx, cy, t), p(x1, y1, t), p(x0, y0, t)) }
    print "endsolid bracket" }' > bracket.stl
