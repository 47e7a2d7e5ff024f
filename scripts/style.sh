#!/usr/bin/env bash
# The house style, as CI checks it: the C++ sources as .clang-format lays
# them out, and every text file without trailing white space and ending
# with a line end (.editorconfig), but a usage.txt, which holds a usage
# text as it is written.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if command -v clang-format >/dev/null; then
  clang-format --dry-run --Werror "${sources[@]}" || status=1
else
  echo "clang-format is not installed: layout not checked"
  [ -z "${ZWM_CI:-}" ] || status=1
fi
while IFS= read -r file; do
  [ -f "$file" ] || continue
  grep -Iq . "$file" || continue  # binary files (the segment sample) have no lines
  if grep -nE '[[:blank:]]+$' "$file" >/dev/null; then
    echo "$file: trailing white space on line $(grep -nE '[[:blank:]]+$' "$file" | head -n 1 | cut -d: -f1)"
    status=1
  fi
  # A usage.txt is the usage text byte for byte; projview's has no final line end.
  if [ -s "$file" ] && [ "${file##*/}" != usage.txt ] &&
     [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" != '\n' ]; then
    echo "$file: no line end at the end"
    status=1
  fi
done < <(git ls-files)
exit $status
