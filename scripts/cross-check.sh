#!/usr/bin/env bash
# Runs the end-to-end cases on programs built for another machine: the
# package is cross-built for TARGET with warnings as errors and its programs
# run under qemu-user by the runner of a native build. Where the target's
# long double is no wider than double, the cases that need extended
# precision are skipped with that reason.
#   aarch64   g++-aarch64-linux-gnu, qemu-aarch64 (a 128-bit long double)
#   armhf     g++-arm-linux-gnueabihf, qemu-arm (long double is double)
# (Debian packages g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf, qemu-user.)
# Usage: scripts/cross-check.sh TARGET [googletest flags]
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-}
case $target in
  aarch64) toolchain=cmake/aarch64-linux-gnu.cmake emulator=qemu-aarch64 ;;
  armhf) toolchain=cmake/arm-linux-gnueabihf.cmake emulator=qemu-arm ;;
  *) echo "usage: scripts/cross-check.sh aarch64|armhf [googletest flags]" >&2; exit 2 ;;
esac
shift
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
dir=build-$target
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DZWM_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$dir" -j "$jobs" >/dev/null
# What the configure check found out about the target's long double.
precision=()
grep -q '^ZWM_LONG_DOUBLE_EXTENDED:INTERNAL=1$' "$dir/CMakeCache.txt" || precision=(--no-extended-precision)
cmake -S . -B build >/dev/null
cmake --build build -j "$jobs" --target e2e_tests >/dev/null
build/tests/e2e_tests --bin "$dir/bin" --emulator "$emulator" "${precision[@]}" "$@"
