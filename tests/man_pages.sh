#!/usr/bin/env bash
# Every manual page is lint-clean under mandoc.
# Usage: man_pages.sh PAGE...
set -euo pipefail
source "$(dirname "$0")/lib/script.sh"
need mandoc
status=0
for page in "$@"; do
  if ! mandoc -Tlint "$page"; then
    echo "$page: not lint-clean"
    status=1
  fi
done
exit $status
