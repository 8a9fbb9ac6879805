#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test twice: a normal build,
# and one under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
status=0

scripts/setup.sh build
scripts/format-check.sh || status=1
(cd build && ctest --output-on-failure -j "$jobs") || status=1

scripts/setup.sh build-asan -DSKARVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DSKARVEL_BUILD_BENCH=OFF
# DevIL leaks a little at shutdown by design; leaks are not what this build hunts.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs") || status=1

exit $status
