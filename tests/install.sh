#!/usr/bin/env bash
# The package installs as packagers expect: `cmake --install` of a build
# into a prefix and under DESTDIR puts every program in bin with its manual
# page, the formats' page, the README and the samples; and an installed
# program runs on an installed sample.
# Usage: install.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
DESTDIR="$work/staged" cmake --install "$build" --prefix /usr/local >/dev/null
# Every folder with an entry point is a program.
programs=()
for main in "$src"/*/main.cpp; do
  programs+=("$(basename "$(dirname "$main")")")
done
for root in "$work/prefix" "$work/staged/usr/local"; do
  for program in "${programs[@]}"; do
    for file in "bin/$program" "share/man/man1/$program.1"; do
      [ -e "$root/$file" ] || { echo "not installed: $root/$file"; exit 1; }
    done
  done
  for file in share/man/man5/zwm.5 share/doc/zwmtools/README.md share/doc/zwmtools/samples/cube.zwm; do
    [ -e "$root/$file" ] || { echo "not installed: $root/$file"; exit 1; }
  done
done

cd "$work"
prefix/bin/projview /t30 /n45 -- prefix/share/doc/zwmtools/samples/cube.zwm | prefix/bin/penplot > cube.hpgl
head -n 1 cube.hpgl | grep -qx 'DF;' || { echo "the installed programs did not plot the installed cube"; exit 1; }
echo "installed $(ls prefix/bin | wc -l) programs; the installed cube plots ($(wc -l < cube.hpgl) lines)"
