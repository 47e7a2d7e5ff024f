#!/usr/bin/env bash
# The page in a real browser (web/test/page.test.js): builds it into
# build-web/ with scripts/web.sh, warnings as errors, installs the test
# client with npm ci where it is not installed yet, and runs the tests in
# Debian's headless chromium against the native programs in BIN_DIR.
# Usage: web_page.sh BIN_DIR SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/lib/script.sh"
need emcmake node npm chromium
bin=$(cd "$1" && pwd) src=$2
cd "$src"

# The build trees of the test command share the page and the client: one
# of them builds, installs and tests at a time, so that no build changes
# the page under another's tests.
mkdir -p build-web
exec 9>build-web/.lock
flock 9
ZWM_WERROR=ON bash scripts/web.sh >build-web/build.log 2>&1 || { cat build-web/build.log; exit 1; }
client=web/test
if [ ! -f $client/node_modules/.package-lock.json ] ||
   [ $client/package-lock.json -nt $client/node_modules/.package-lock.json ]; then
  if ! npm ci --prefix $client --no-audit --no-fund >build-web/npm.log 2>&1; then
    cat build-web/npm.log
    if [ -z "${ZWM_CI:-}" ]; then
      echo "skipped: npm ci could not install the test client (is the npm registry reachable?)"
      exit 77
    fi
    exit 1
  fi
fi

ZWM_BIN_DIR=$bin ZWM_PAGE_DIR=build-web node --test $client/page.test.js
