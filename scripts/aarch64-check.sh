#!/usr/bin/env bash
# Runs the end-to-end cases on aarch64 programs: cross-built with
# g++-aarch64-linux-gnu and run under qemu-aarch64 (Debian packages
# g++-aarch64-linux-gnu and qemu-user) by the runner of a native build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-aarch64 -j "$jobs" >/dev/null
cmake -S . -B build >/dev/null
cmake --build build -j "$jobs" --target e2e_tests >/dev/null
build/tests/e2e_tests --bin build-aarch64/bin --emulator qemu-aarch64
