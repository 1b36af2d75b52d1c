#!/usr/bin/env bash
# Runs the whole test suite. Tests that need an X server start their own Xvfb (and trayer)
# through scripts/with-xvfb.sh, so nothing here depends on the caller's display.
set -euo pipefail
build=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)
exec ctest --test-dir "$build" --output-on-failure -j "$jobs"
