#!/usr/bin/env bash
# The whole road to a picture: the bundled cube is projected, plotted, and
# rendered by hp2xx, an independent reader of HP-GL. hp2xx must take every
# command without complaint, and the picture must not be blank.
# Usage: render_plot.sh BIN_DIR SAMPLES_DIR
set -euo pipefail
source "$(dirname "$0")/lib/script.sh"
need hp2xx
bin=$1 samples=$2
enter_scratch

cp "$samples/cube.zwm" .
"$bin/projview" /t30 /n45 cube.zwm cube.drw
"$bin/penplot" cube.drw cube.hpgl

hp2xx -m png -f cube.png cube.hpgl </dev/null >/dev/null 2>log.txt
for line in "HPGL command(s) ignored: 0" "Unexpected event(s):  0" "Pens used: 1 2 3"; do
  grep -qF "$line" log.txt || { echo "hp2xx did not report '$line':"; cat log.txt; exit 1; }
done
[ "$(head -c 8 cube.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  { echo "cube.png is not a PNG file"; exit 1; }

# The same plot as a plain bitmap: a blank picture has no bit set.
hp2xx -q -m pbm -f cube.pbm cube.hpgl </dev/null
header=$(head -n 2 cube.pbm | wc -c)
inked=$(tail -c +$((header + 1)) cube.pbm | tr -d '\000' | wc -c)
echo "bitmap bytes with ink: $inked"
[ "$inked" -gt 100 ] || { echo "the rendered plot is blank"; exit 1; }
