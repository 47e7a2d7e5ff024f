#!/usr/bin/env bash
# Every step of the extended-precision arithmetic must show in a case. The
# steps are the projector's formulas (every formula of common/view.cpp and
# common/view.h whose result is stored, `stored(...)`) and the plot
# window's fit (common/plot.cpp: the range's differences, the comparison,
# the two quotients and their truncation). A copy of the sources is built
# once for each step with that step alone evaluated in double (every ext
# of the formula a double) and the rest as it is.
#
#   precision_steps.sh SOURCE_DIR [check [PATTERN]]
#       Each step's build must fail a projview or a penplot case; with
#       every step in double at once (long double replaced by double), a
#       projview case and a penplot case must fail. With PATTERN, only the
#       steps whose line of `list` matches it (an extended regular
#       expression).
#   precision_steps.sh SOURCE_DIR search [COUNT [SEED [PATTERN]]]
#       For each step, how many of some 22 x COUNT x JOBS inputs
#       (precision_search.cpp: plain, fine, and on either side of a
#       six-digit or window boundary; COUNT 10000 if not given) tell it
#       apart, and the shortest of them, with its fewest records, written as
#       a case with the exact output, then the output in double; the
#       shortest of those on which the build that PRECISION_REFERENCE names
#       gives the exact output as well, if there is one. With PATTERN, only
#       the steps whose line of `list` matches it.
#   precision_steps.sh SOURCE_DIR list
#       The steps, one a line.
set -euo pipefail
src=$(cd "$1" && pwd)
mode=${2:-check}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# The steps of the window fit, each as its text in common/plot.cpp and the
# same evaluated in double: "what|text|in double".
plot_steps=(
  "the drawing's width|ext(range.x_max) - range.x_min|double(range.x_max) - range.x_min"
  "the drawing's height|ext(range.y_max) - range.y_min|double(range.y_max) - range.y_min"
  "the comparison of the proportions|h * dx > w * dy|double(h) * double(dx) > double(w) * double(dy)"
  "the quotient of the half-height|truncate_half(w * dy / dx, most)|truncate_half(double(w) * double(dy) / double(dx), most)"
  "the quotient of the half-width|truncate_half(h * dx / dy, most)|truncate_half(double(h) * double(dx) / double(dy), most)"
  "the quotient truncated with no rounding to double|static long truncate_half(ext q, long most)|static long truncate_half(double q, long most)"
)
# The uses of ext in common/plot.cpp: those of the steps above, and those
# that are exact (the half-sizes and the truncation's bounds as reals, the
# differences handed on). A new one is a step to name above.
plot_ext_uses=11

# The steps, one a line: "file<TAB>place<TAB>line<TAB>what", where place is
# the formula's number among the file's stored formulas, or the index of a
# step of plot_steps.
list_steps() {
  local file
  for file in common/view.cpp common/view.h; do
    FILE=$file perl -0777 -ne '
      my $n = 0;
      while (/stored(\((?:[^()]++|(?1))*\))/g) {
        my ($at, $formula) = ($-[0], "stored$1");
        my $line = 1 + (substr($_, 0, $at) =~ tr/\n//);
        $formula =~ s/\s+/ /g;
        ++$n;
        die "$ENV{FILE}:$line: $formula has nothing in extended precision\n" unless $formula =~ /\bext\(/;
        print "$ENV{FILE}\t$n\t$line\t$formula\n";
      }' "$src/$file"
  done
  local uses
  uses=$(grep -o '\bext\b' "$src/common/plot.cpp" | wc -l)
  if [ "$uses" -ne "$plot_ext_uses" ]; then
    echo "common/plot.cpp uses ext $uses times, not $plot_ext_uses: name its steps in plot_steps" >&2
    exit 1
  fi
  local i what text line
  for i in "${!plot_steps[@]}"; do
    IFS='|' read -r what text _ <<<"${plot_steps[$i]}"
    line=$(grep -nF -- "$text" "$src/common/plot.cpp" | cut -d: -f1)
    if [ "$(wc -w <<<"$line")" -ne 1 ]; then
      echo "common/plot.cpp holds '$text' $(wc -w <<<"$line") times, not once: name its steps anew" >&2
      exit 1
    fi
    echo -e "common/plot.cpp\t$i\t$line\t$what: $text"
  done
}

# Evaluates one step in double in the copy of the sources in $1; the step
# "common/extended.h all" is every step at once, long double replaced by
# double.
mutate() {
  local tree=$1 file=$2 place=$3
  if [ "$file" = common/extended.h ]; then
    grep -q 'using ext = long double;' "$tree/$file" || { echo "extended.h no longer names the type" >&2; exit 1; }
    sed -i 's/using ext = long double;/using ext = double;/' "$tree/$file"
  elif [ "$file" = common/plot.cpp ]; then
    local text double
    IFS='|' read -r _ text double <<<"${plot_steps[$place]}"
    FROM=$text TO=$double perl -0777 -i -pe 's/\Q$ENV{FROM}\E/$ENV{TO}/' "$tree/$file"
  else
    PLACE=$place perl -0777 -i -pe '
      my $n = 0;
      s{stored(\((?:[^()]++|(?1))*\))}{
        my $f = $1;
        $f =~ s/\bext\(/double(/g if ++$n == $ENV{PLACE};
        "stored$f"
      }ge' "$tree/$file"
  fi
}

steps=$(list_steps)

# Keeps the steps whose line of `list` matches the pattern $1.
only() {
  steps=$(awk -F '\t' -v pattern="$1" '($1 ":" $3 ": " $4) ~ pattern' <<<"$steps")
  [ -n "$steps" ] || { echo "no step matches $1" >&2; exit 2; }
}
if [ "$mode" = list ]; then
  echo "$steps" | awk -F'\t' '{ print $1 ":" $3 ": " $4 }'
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy of the sources, $work/src$1, configured in $work/build$1.
make_copy() {
  mkdir "$work/src$1"
  (cd "$src" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/src$1")
  cmake -S "$work/src$1" -B "$work/build$1" -DCMAKE_BUILD_TYPE=Release -DZWM_LTO=OFF -DBUILD_TESTING=ON >/dev/null
}

# Builds the targets $3... of copy $1 as it now is with $2 jobs; the
# compiler's words only when it fails.
build() {
  local copy=$1 build_jobs=$2
  shift 2
  cmake --build "$work/build$copy" -j "$build_jobs" --target "$@" >"$work/build$copy.log" 2>&1 ||
    { cat "$work/build$copy.log" >&2; return 1; }
}

# The projview and penplot cases that fail with the programs of copy $1,
# run by the case runner of copy 0.
failing_cases() {
  { "$work/build0/tests/e2e_tests" --bin "$work/build$1/bin" --gtest_brief=1 \
      --gtest_filter='Cases/EndToEnd.Runs/projview_*:Cases/EndToEnd.Runs/penplot_*' 2>/dev/null || true; } |
    sed -n 's/^\[  FAILED  \] Cases\/EndToEnd.Runs\/\([a-z]*_[0-9]*_[^ ,]*\).*/\1/p' | sort -u
}

# Runs the search program $1 (a command, split into words) on the inputs in
# $2, in parallel pieces, writing the outputs to $3 in the same order.
run_inputs() {
  local search=$1 inputs=$2 outputs=$3 piece
  rm -f "$work"/piece.*
  split -n l/"$jobs" -d -a 3 "$inputs" "$work/piece."
  for piece in "$work"/piece.[0-9][0-9][0-9]; do
    $search run <"$piece" >"$piece.out" &
  done
  wait
  cat "$work"/piece.[0-9][0-9][0-9].out >"$outputs"
}

if [ "$mode" = search ]; then
  count=${3:-10000}
  seed=${4:-1}
  only "${5:-.}"
  make_copy 0
  tree=$work/src0
  build 0 "$jobs" precision_search
  exact=$work/exact-search
  cp "$work/build0/tests/precision_search" "$exact"
  echo "== inputs: $((jobs * count * 22)) at most, from seed $seed"
  for ((k = 0; k < jobs; ++k)); do
    "$exact" make $((seed + k)) "$count" >"$work/inputs.$k" &
  done
  wait
  # Each kind of input of every maker before the next kind, so that the
  # first difference is the plainest input that shows it.
  for kind in plain fine edge; do
    for ((k = 0; k < jobs; ++k)); do
      case $kind in
        plain) head -n "$count" "$work/inputs.$k" ;;
        fine) sed -n "$((count + 1)),$((2 * count))p" "$work/inputs.$k" ;;
        edge) tail -n +"$((2 * count + 1))" "$work/inputs.$k" ;;
      esac
    done
  done >"$work/inputs"
  run_inputs "$exact" "$work/inputs" "$work/exact"
  # Another machine's build of precision_search, such as
  # "qemu-aarch64 build-aarch64/tests/precision_search", in
  # PRECISION_REFERENCE: the inputs on which it gives the exact output are
  # preferred, as cases that hold there too.
  if [ -n "${PRECISION_REFERENCE:-}" ]; then
    run_inputs "$PRECISION_REFERENCE" "$work/inputs" "$work/reference"
  else
    cp "$work/exact" "$work/reference"
  fi
  while IFS=$'\t' read -r file place line what; do
    cp "$tree/$file" "$work/original"
    mutate "$tree" "$file" "$place"
    build 0 "$jobs" precision_search
    run_inputs "$work/build0/tests/precision_search" "$work/inputs" "$work/step"
    echo "== $file:$line: $what"
    # Each input that tells the step apart, and whether the reference gives
    # the exact output on it.
    paste -d $'\001' "$work/exact" "$work/step" "$work/reference" |
      awk -F $'\001' '$1 != $2 { print NR, ($1 == $3) }' >"$work/changed"
    if [ ! -s "$work/changed" ]; then
      echo "no input tells it apart"
    else
      if [ -n "${PRECISION_REFERENCE:-}" ]; then
        agreeing=$(awk '$2 == 1' "$work/changed" | wc -l)
        echo "$(wc -l <"$work/changed") inputs tell it apart, $agreeing of them with the reference's output exact;"
        echo "the shortest of those $agreeing and of all, with their fewest records, as cases:"
      else
        echo "$(wc -l <"$work/changed") inputs tell it apart; the shortest, with its fewest records, as a case:"
      fi
      for first in $(awk '
                       NR == FNR { agrees[$1] = $2; next }
                       FNR in agrees {
                         if (agrees[FNR] && (!a || length($0) < agreeing)) { a = FNR; agreeing = length($0) }
                         if (!b || length($0) < all) { b = FNR; all = length($0) }
                       }
                       END { if (a) print a; if (b != a) print b }' "$work/changed" "$work/inputs"); do
        sed -n "${first}p" "$work/inputs" | "$exact" smaller >"$work/smaller"
        "$exact" run <"$work/smaller" >"$work/smaller.exact"
        "$work/build0/tests/precision_search" run <"$work/smaller" >"$work/smaller.step"
        smallest=$(paste -d $'\001' "$work/smaller.exact" "$work/smaller.step" |
                     awk -F $'\001' '$1 != $2 { print NR; exit }')
        sed -n "${smallest}p" "$work/smaller" | "$exact" case
        echo "in double:"
        sed -n "${smallest}p" "$work/smaller.step" | sed 's/\\n/\n/g'
      done
    fi
    cp "$work/original" "$tree/$file"
  done <<<"$steps"
  exit 0
fi

if [ "$mode" != check ]; then
  echo "usage: precision_steps.sh SOURCE_DIR [check [PATTERN] | search [COUNT [SEED [PATTERN]]] | list]" >&2
  exit 2
fi
only "${3:-.}"

# One copy for each worker; the first builds the case runner, and so
# every program, the others projview and penplot alone.
workers=$((jobs / 2 > 8 ? 8 : jobs / 2 < 1 ? 1 : jobs / 2))
make_copy 0
build 0 "$jobs" e2e_tests
exact=$(failing_cases 0)
if [ -n "$exact" ]; then
  echo "cases that fail with every step as it is: $exact" >&2
  exit 1
fi
for ((w = 1; w < workers; ++w)); do
  (make_copy "$w" && build "$w" 2 projview penplot) &
done
wait

# The steps, then every step at once; worker w takes the steps w, w +
# workers, ... and writes the cases that fail with each to failed.N.
checks=$(printf '%s\ncommon/extended.h\tall\t0\tevery step in double at once' "$steps")
check_steps() {
  local copy=$1 i=0 file place line what
  while IFS=$'\t' read -r file place line what; do
    if ((i % workers == copy)); then
      cp "$work/src$copy/$file" "$work/original$copy"
      mutate "$work/src$copy" "$file" "$place"
      build "$copy" 2 projview penplot
      failing_cases "$copy" >"$work/failed.$i"
      cp "$work/original$copy" "$work/src$copy/$file"
    fi
    i=$((i + 1))
  done <<<"$checks"
}
pids=()
for ((w = 0; w < workers; ++w)); do
  check_steps "$w" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid"
done

unpinned=0
i=0
while IFS=$'\t' read -r file place line what; do
  failed=$(cat "$work/failed.$i")
  i=$((i + 1))
  if [ "$file" = common/extended.h ]; then
    programs=$(sed 's/_.*//' <<<"$failed" | sort -u)
    echo "with long double replaced by double, cases fail of: $(echo $programs)"
    for program in projview penplot; do
      grep -qx "$program" <<<"$programs" || { echo "no $program case fails in double precision"; unpinned=1; }
    done
  elif [ -z "$failed" ]; then
    echo "$file:$line: $what: in double, no case fails"
    unpinned=1
  else
    echo "$file:$line: $what: in double, these cases fail: $(paste -sd ' ' <<<"$failed")"
  fi
done <<<"$checks"
exit "$unpinned"
