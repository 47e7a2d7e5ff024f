#!/usr/bin/env bash
# Tests the package on another machine: cross-builds it for TARGET with
# warnings as errors, runs the unit tests under qemu-user (with GoogleTest
# built for TARGET from Debian's googletest sources), and runs every
# end-to-end case on the target's programs under qemu-user with the runner
# of a native build. Where the target's long double is no wider than
# double, the cases that need extended precision are skipped with that
# reason.
#   aarch64   g++-aarch64-linux-gnu, qemu-aarch64 (a 128-bit long double)
#   armhf     g++-arm-linux-gnueabihf, qemu-arm (long double is double)
# (Debian packages g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf, qemu-user.)
# Usage: scripts/cross-check.sh TARGET [googletest flags for the end-to-end runner]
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
echo "== $dir: $toolchain"

# GoogleTest for the target, from the sources that Debian's libgtest-dev
# brings along; without them only the end-to-end cases run (not in CI).
gtest=/usr/src/googletest
testing=(-DBUILD_TESTING=OFF)
if [ -f "$gtest/CMakeLists.txt" ]; then
  cmake -S "$gtest" -B "$dir/googletest" -DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$PWD/$dir/googletest/root" >/dev/null
  cmake --build "$dir/googletest" -j "$jobs" >/dev/null
  cmake --install "$dir/googletest" >/dev/null
  testing=(-DBUILD_TESTING=ON -DCMAKE_PREFIX_PATH="$PWD/$dir/googletest/root")
elif [ -n "${ZWM_CI:-}" ]; then
  echo "no GoogleTest sources in $gtest, and CI must run the unit tests" >&2
  exit 1
else
  echo "no GoogleTest sources in $gtest: unit tests not run"
fi

cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DZWM_WERROR=ON "${testing[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" >/dev/null
if [ "${testing[0]}" = -DBUILD_TESTING=ON ]; then
  # The unit tests run under the emulator the toolchain file names; the
  # other tests run host tools and are left to the native builds.
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure -R '^(unit|numbers.*)$'
fi

# What the configure check found out about the target's long double.
precision=()
grep -q '^ZWM_LONG_DOUBLE_EXTENDED:INTERNAL=1$' "$dir/CMakeCache.txt" || precision=(--no-extended-precision)
cmake -S . -B build -DBUILD_TESTING=ON >/dev/null
cmake --build build -j "$jobs" --target e2e_tests >/dev/null
build/tests/e2e_tests --bin "$dir/bin" --emulator "$emulator" --gtest_brief=1 "${precision[@]}" "$@"
