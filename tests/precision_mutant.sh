#!/usr/bin/env bash
# The precision cases must notice the loss of extended precision: a copy of
# the sources with long double replaced by double is built, and both a
# projview case and a penplot case must then fail.
# Usage: precision_mutant.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$src" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work")
sed -i 's/using ext = long double;/using ext = double;/' "$work/common/extended.h"
grep -q 'using ext = double;' "$work/common/extended.h" || { echo "extended.h no longer names the type"; exit 1; }

cmake -S "$work" -B "$work/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target e2e_tests >/dev/null
failed=$( { "$work/build/tests/e2e_tests" 2>/dev/null || true; } | sed -n 's/^\[  FAILED  \] Cases\/EndToEnd.Runs\/\([a-z]*\)_.*/\1/p' | sort -u)
echo "cases that notice double precision, by program: $(echo $failed)"
for program in projview penplot; do
  grep -qx "$program" <<<"$failed" || { echo "no $program case fails in double precision"; exit 1; }
done
