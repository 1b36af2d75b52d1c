#!/usr/bin/env bash
# Runs the whole test suite in each build tree given (by default build/): the normal build, the
# sanitizer build and the fuzzing build's short runs. Tests that need an X server start their own
# Xvfb (and trayer) through scripts/with-xvfb.sh, so nothing here depends on the caller's display.
set -euo pipefail
[[ $# -gt 0 ]] || set -- build
jobs=$(nproc 2>/dev/null || echo 2)
failed=()
for build in "$@"; do
  echo "== tests of $build"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" || failed+=("$build")
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "Tests failed in: ${failed[*]}" >&2
  exit 1
fi
