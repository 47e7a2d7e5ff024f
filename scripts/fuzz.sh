#!/usr/bin/env bash
# Builds the fuzzers with clang++ (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 20),
# starting from seeds made of the samples and the end-to-end cases' inputs,
# with the option words of fuzz/<program>.dict where there is one.
# A finding stops the run; its input is left in build-fuzz/findings/.
# Usage: scripts/fuzz.sh [SECONDS] [PROGRAM...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then  # every folder with an entry point is a program
  for main in */main.cpp; do programs+=("${main%/main.cpp}"); done
fi
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DZWM_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs" >/dev/null
rm -rf build-fuzz/seeds && build-fuzz/tests/e2e_tests --write-corpus build-fuzz/seeds
mkdir -p build-fuzz/corpus build-fuzz/findings

fuzz() {
  local program=$1 seconds=$2 dict=()
  mkdir -p "build-fuzz/corpus/$program"
  # A program's option words, where it has a dictionary of them.
  [ ! -f "fuzz/$program.dict" ] || dict=(-dict="fuzz/$program.dict")
  if build-fuzz/bin/fuzz_"$program" "${dict[@]}" -max_total_time="$seconds" -close_fd_mask=3 -timeout=10 \
       -rss_limit_mb=2048 -artifact_prefix="build-fuzz/findings/$program-" \
       "build-fuzz/corpus/$program" "build-fuzz/seeds/$program" >"build-fuzz/$program.log" 2>&1; then
    echo "fuzz_$program: clean, $(grep -o 'Done [0-9]* runs' "build-fuzz/$program.log")"
  else
    echo "fuzz_$program: FINDING"; tail -n 40 "build-fuzz/$program.log"; return 1
  fi
}
export -f fuzz
printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c "fuzz {} $seconds"
