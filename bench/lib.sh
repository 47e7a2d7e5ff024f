# shellcheck shell=bash
# The measure of the benchmarks, to be sourced by a bench/*.sh script:
#
#   source "$(dirname "$0")/lib.sh"
#   bench_init BIN_DIR RUNS SCRATCH_DIR [REFERENCE_BIN_DIR]
#   bench_header
#   bench_row NAME INPUT COMMAND
#
# COMMAND is a shell command line that reads standard input and writes
# standard output, with "$bin" for the folder of the programs, such as
# '"$bin"/penplot /s' or '"$bin"/polyin | "$bin"/projview | "$bin"/penplot'.
# Every run, a program's and the floor's alike, has the same redirection:
# INPUT (a file) in, a file in SCRATCH_DIR out, and its CPU time (user +
# system, the program and all it waited for, as the kernel accounts them)
# is taken with bash's own `time`. The floor (bench/floor.cpp) reads INPUT
# in 64 KiB blocks and writes as many bytes as COMMAND wrote, in blocks of
# the same size: what any filter must spend on this input and this output.
#
# A row runs COMMAND once to learn its output, then RUNS pairs of runs,
# COMMAND then the floor, and prints the median and the range of COMMAND's
# CPU time, the floor's median, the median and range of the pair by pair
# ratio, the median wall time and the peak memory (with GNU time). A short
# run is repeated within each measurement until the floor's part takes
# 20 ms, so that the clock's millisecond does not decide the ratio.
# Every run must end with status 0 and write the same output and messages
# as the first (and as the reference build's programs, when one is given);
# a run that fails or differs ends the benchmark with status 1 and says
# which run it was: a broken program never shows as fast.
#
# With BENCH_OUT=null in the environment, the measured runs write to
# /dev/null instead, where the floor's writes cost nothing: the ratio is
# then to reading alone. Only the first run's output is checked then; every
# run's status and messages still are.
set -o pipefail

# bench_init BIN_DIR RUNS SCRATCH_DIR [REFERENCE_BIN_DIR]: the programs
# measured, the pairs of runs a row, where the outputs and the floor go,
# and the programs whose outputs the measured ones must repeat.
bench_init()
{
  bin=$(cd "$1" && pwd)
  bench_runs=$2
  mkdir -p "$3"
  bench_scratch=$(cd "$3" && pwd)
  bench_reference=""
  if [ -n "${4:-}" ]; then bench_reference=$(cd "$4" && pwd); fi
  local source
  source=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/floor.cpp
  bench_floor=$bench_scratch/floor
  bench_output=$bench_scratch/out
  if [ "${BENCH_OUT:-file}" = null ]; then bench_output=/dev/null; fi
  if [ ! -x "$bench_floor" ] || [ "$source" -nt "$bench_floor" ]; then
    "${CXX:-c++}" -std=c++20 -O2 -o "$bench_floor" "$source"
  fi
}

bench_header()
{
  echo "programs in $bin; $bench_runs pairs of runs a row, input from a file, output to $bench_output;"
  echo "each run's CPU (user + sys) in ms;"
  echo "ratio: the run's CPU to the floor's, pair by pair (median, min..max)"
  printf '%-38s %9s %9s  %-22s %8s  %-20s %9s  %s\n' run "input KB" "output KB" \
    "CPU ms (min..max)" "floor ms" "ratio (min..max)" "wall ms" "peak memory"
}

# Fails the benchmark over the run just made: what it wrote on standard
# error, and the command that repeats it.
_bench_fail()
{
  {
    echo "bench: $1"
    echo "  command: $2 < $3"
    sed -n '1,5s/^/  stderr: /p' "$bench_scratch/err"
  } >&2
  exit 1
}

# Runs COMMAND `repeat` times on INPUT, the output to OUTPUT (a file is
# removed before, so that no run pays for freeing another's pages); sets
# _bench_cpu and _bench_wall to the milliseconds of the whole and
# _bench_status to the first failing status (0 when none failed).
_bench_measure()
{
  local command=$1 input=$2 repeat=$3 output=${4:-$bench_scratch/out} k wall user sys
  local TIMEFORMAT='%3R %3U %3S'
  [ "$output" = /dev/null ] || rm -f "$output"
  {
    time {
      _bench_status=0
      for ((k = 0; k < repeat; k++)); do
        eval "$command" <"$input" >"$output" 2>"$bench_scratch/err" || {
          _bench_status=$?
          break
        }
      done
    }
  } 2>"$bench_scratch/time"
  read -r wall user sys <"$bench_scratch/time"
  _bench_wall=$((10#${wall/./}))
  _bench_cpu=$((10#${user/./} + 10#${sys/./}))
}

# The checksum of a run's output (where it went to the scratch file) and
# messages.
_bench_sum()
{
  if [ "${1:-$bench_scratch/out}" = /dev/null ]; then cksum <"$bench_scratch/err"; else
    cat "$bench_scratch/out" "$bench_scratch/err" | cksum
  fi
}

# bench_row NAME INPUT COMMAND: measures COMMAND on INPUT against the
# floor and prints the row.
bench_row()
{
  local name=$1 input=$2 command=$3 floor_command size whole sum repeat=1 i
  local -a cpu=() floor=() wall=()
  _bench_measure "$command" "$input" 1
  [ "$_bench_status" = 0 ] || _bench_fail "$name: exit status $_bench_status" "$command" "$input"
  whole=$(_bench_sum)
  size=$(wc -c <"$bench_scratch/out")
  sum=$(_bench_sum "$bench_output")
  if [ -n "$bench_reference" ]; then
    bin=$bench_reference _bench_measure "$command" "$input" 1
    [ "$_bench_status" = 0 ] && [ "$(_bench_sum)" = "$whole" ] ||
      _bench_fail "$name: the output differs from the reference programs' in $bench_reference" \
        "$command" "$input"
  fi
  floor_command="\"\$bench_floor\" $size"
  while :; do
    _bench_measure "$floor_command" "$input" "$repeat" "$bench_output"
    [ "$_bench_status" = 0 ] || _bench_fail "$name: the floor failed" "$floor_command" "$input"
    [ "$_bench_cpu" -ge 20 ] || [ "$repeat" -ge 4096 ] || { repeat=$((repeat * 2)); continue; }
    break
  done
  for ((i = 1; i <= bench_runs; i++)); do
    _bench_measure "$command" "$input" "$repeat" "$bench_output"
    [ "$_bench_status" = 0 ] ||
      _bench_fail "$name: run $i: exit status $_bench_status" "$command" "$input"
    [ "$(_bench_sum "$bench_output")" = "$sum" ] ||
      _bench_fail "$name: run $i: the output differs from the first run's" "$command" "$input"
    cpu+=("$_bench_cpu")
    wall+=("$_bench_wall")
    _bench_measure "$floor_command" "$input" "$repeat" "$bench_output"
    [ "$_bench_status" = 0 ] &&
      { [ "$bench_output" = /dev/null ] || [ "$(wc -c <"$bench_output")" = "$size" ]; } ||
      _bench_fail "$name: run $i: the floor failed" "$floor_command" "$input"
    floor+=("$_bench_cpu")
  done
  local memory=-
  if [ -x /usr/bin/time ]; then
    bin=$bin /usr/bin/time -f %M -o "$bench_scratch/memory" bash -o pipefail -c "$command" \
      <"$input" >"$bench_scratch/out" 2>"$bench_scratch/err" ||
      _bench_fail "$name: the run for the peak memory failed" "$command" "$input"
    memory=$(awk '{ printf "%.1f MiB", $1 / 1024 }' "$bench_scratch/memory")
  fi
  awk -v name="$name" -v in_bytes="$(wc -c <"$input")" -v out_bytes="$size" -v repeat="$repeat" \
    -v cpu="${cpu[*]}" -v floor="${floor[*]}" -v wall="${wall[*]}" -v memory="$memory" '
    function sort(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    }
    function median(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    function ms(v) { v /= repeat; return sprintf(v >= 100 ? "%.0f" : v >= 10 ? "%.1f" : "%.2f", v) }
    BEGIN {
      n = split(cpu, c, " "); split(floor, f, " "); split(wall, w, " ")
      for (i = 1; i <= n; i++) r[i] = c[i] / (f[i] > 0 ? f[i] : 0.5)
      sort(c, n); sort(f, n); sort(w, n); sort(r, n)
      printf "%-38s %9.1f %9.1f  %-22s %8s  %-20s %9s  %s\n", name, in_bytes / 1024, out_bytes / 1024,
        ms(median(c, n)) " (" ms(c[1]) ".." ms(c[n]) ")", ms(median(f, n)),
        sprintf("%.3gx (%.3g..%.3g)", median(r, n), r[1], r[n]), ms(median(w, n)), memory
    }'
}
