#!/usr/bin/env bash
# The README's command that turns a standard OFF file into the layout
# polyin reads, run as a user would paste it, on the standard cube sample.
# Usage: standard_off.sh README BIN_DIR SAMPLES_DIR
set -euo pipefail
readme=$1 bin=$2 samples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command=$(awk '/<!-- standard OFF to polyin -->/ { found = 1; next }
               found && /^```/ { if (inside) exit; inside = 1; next }
               inside { print }' "$readme")
[ -n "$command" ] || { echo "the README has no standard OFF command"; exit 1; }

cd "$work"
mkdir samples out
cp "$samples/cube-standard.off" samples/
PATH="$bin:$PATH" sh -e -c "$command"
head -n 1 out/cube-polyin.off | grep -qx '8 6 24' || { echo "unexpected header:"; head -n 1 out/cube-polyin.off; exit 1; }
"$bin/polyin" out/cube-polyin.off cube.zwm
"$bin/projview" /t30 /n45 cube.zwm cube.drw
cmp -s cube.drw out/cube.drw || { echo "the README's projection differs"; exit 1; }
echo "converted and imported: $(sed -n 10p cube.zwm) records"
