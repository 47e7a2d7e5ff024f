# Sourced by the test scripts.

# need TOOL...: skips the test (status 77, which CTest reports as skipped)
# when a tool is missing, except in CI (ZWM_CI set), where every tool is
# installed and a missing one is a failure.
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null && continue
    if [ -n "${ZWM_CI:-}" ]; then
      echo "$tool is not installed, and CI must have it"
      exit 1
    fi
    echo "skipped: $tool is not installed"
    exit 77
  done
}

# enter_scratch: makes a new empty directory, $work, the working directory;
# it is removed when the script ends.
enter_scratch() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cd "$work"
}
