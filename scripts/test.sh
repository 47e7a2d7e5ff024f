#!/usr/bin/env bash
# Builds the package twice, plainly and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

for variant in plain sanitized; do
  dir=build
  flags=()
  if [ "$variant" = sanitized ]; then
    dir=build-sanitized
    flags=(-DSANITIZE=ON)
  fi
  echo "== $variant build in $dir"
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure
done
