#!/usr/bin/env bash
# Builds the package in four ways and runs every test in each: g++ in its
# default and Release builds, clang++, and g++ with AddressSanitizer and
# UndefinedBehaviorSanitizer. Warnings are fatal here (not in a plain build).
# Then configures as a machine without GoogleTest would, which builds the
# programs alone, runs every command the README shows, makes its pictures
# of the lines on the surface (into docs/), and checks that
# every step of the extended-precision arithmetic has a case that notices
# it evaluated in double.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

build() {
  local dir=$1
  shift
  echo "== $dir: $*"
  cmake -S . -B "$dir" -DZWM_WERROR=ON -DBUILD_TESTING=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

build build -DCMAKE_CXX_COMPILER=g++
build build-release -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release
if command -v clang++ >/dev/null; then
  build build-clang -DCMAKE_CXX_COMPILER=clang++
else
  echo "== build-clang: skipped, clang++ is not installed"
fi
build build-sanitized -DCMAKE_CXX_COMPILER=g++ -DZWM_SANITIZE=ON

# On a machine without GoogleTest a plain configure leaves the tests off
# and builds the programs.
echo "== build-programs: a plain configure without GoogleTest"
rm -rf build-programs
cmake -S . -B build-programs -DZWM_WERROR=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
      --no-warn-unused-cli | grep "GoogleTest was not found, so the tests are off" >/dev/null
cmake --build build-programs -j "$jobs" >/dev/null
test -x build-programs/bin/penplot

echo "== README: every command it shows"
bash tests/readme.sh .

echo "== README: the pictures of the lines on the surface"
status=0
bash tests/readme_pictures.sh build/bin . || status=$?
[ "$status" = 0 ] || [ "$status" = 77 ]  # 77: skipped, chromium is missing

echo "== precision, step by step"
bash tests/precision_steps.sh .
