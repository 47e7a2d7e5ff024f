#!/usr/bin/env bash
# Every command the README shows runs as written, in order, in a fresh
# copy of the source tree, as a newcomer would paste them, with HOME in the
# copy (the install goes to ~/.local there). The one command left out is
# the test command, `bash scripts/test.sh`, which runs this. Then what the
# README says of the results holds: the picture at its top is what the
# quick start's first command makes, plotopt's report is the one quoted,
# and the standard OFF cube becomes polyin's layout.
# Usage: readme.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

(cd "$src" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work")
mkdir -p "$work/home"

# The commands of every ```sh block, in order.
awk '/^```sh$/ { inside = 1; next } /^```/ { inside = 0; next } inside' "$src/README.md" |
  grep -vx 'bash scripts/test.sh' > "$work/.commands"
[ -s "$work/.commands" ] || { echo "the README shows no commands"; exit 1; }

(
  cd "$work"
  export HOME="$work/home" CMAKE_BUILD_PARALLEL_LEVEL="$jobs" JOBS="$jobs"
  bash -euo pipefail .commands > .log 2>&1
) || { echo "a README command failed:"; tail -n 30 "$work/.log"; exit 1; }

cmp -s "$work/out/bracket.svg" "$src/docs/bracket.svg" ||
  { echo "docs/bracket.svg is not what the quick start makes: cp out/bracket.svg docs/"; exit 1; }
report=$(awk '/`plotopt \/v` reports/ { getline; getline; sub(/^    /, ""); print; exit }' "$src/README.md")
grep -qxF "$report" "$work/.log" || { echo "plotopt's report is not the README's: $report"; exit 1; }
head -n 1 "$work/out/cube-polyin.off" | grep -qx '8 6 24' ||
  { echo "the standard OFF cube, converted:"; head -n 1 "$work/out/cube-polyin.off"; exit 1; }
echo "every README command ran: $(wc -l < "$work/.commands") lines"
