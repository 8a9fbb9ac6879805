#!/usr/bin/env bash
# Sets up the machine, then builds and tests, each build with warnings as
# errors:
#   build/           the developers' build (RelWithDebInfo): every test
#   build-asan/      AddressSanitizer and UndefinedBehaviorSanitizer: every test
#   build-release/   the packager's Release build with GCC, for /usr: the unit
#                    tests, then the Debian package test (needs root)
#   build-clang/     Release with Clang: programs and tests compile cleanly
#   build-portable/  the block encoder as a machine without SSE2 builds it
#                    (SIMDe's portable code): its tests, and the same bytes
#                    as build/
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
status=0
stage() { printf '\n=== %s (%d s into the run)\n' "$1" "$SECONDS"; }

stage "developers' build"
scripts/setup.sh build
scripts/format-check.sh || status=1
(cd build && ctest --output-on-failure -j "$jobs") || status=1

stage "sanitizer build"
scripts/setup.sh build-asan -DSKARVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DSKARVEL_BUILD_BENCH=OFF
(
  # GTK and fontconfig keep caches until exit; leaks are not what this build hunts.
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  cd build-asan && ctest --output-on-failure -j "$jobs"
) || status=1

stage "Release build (GCC)"
scripts/setup.sh build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DSKARVEL_BUILD_BENCH=OFF
# The end-to-end and X server tests ran on the developers' build; here the rest.
(cd build-release && ctest --output-on-failure -j "$jobs" -E '^(desktop_e2e|cli_e2e|gtk_backend)') || status=1
if [ "$(id -u)" -eq 0 ]; then
  stage "Debian package"
  tests/package/package_test.sh build-release || status=1
else
  echo "Debian package test skipped: it needs root"
fi

stage "Release build (Clang)"
CC=clang CXX=clang++ scripts/setup.sh build-clang -DCMAKE_BUILD_TYPE=Release -DSKARVEL_BUILD_BENCH=OFF

stage "portable block encoder"
scripts/setup.sh --target dxt_bytes --target dds_codec_tests build-portable -DSKARVEL_DXT_SIMD=OFF \
  -DSKARVEL_BUILD_BENCH=OFF
build-portable/tests/dds_codec/dds_codec_tests --gtest_brief=1 || status=1
cmake --build build --target dxt_bytes >/dev/null
if cmp <(build/tests/dds_codec/dxt_bytes) <(build-portable/tests/dds_codec/dxt_bytes); then
  echo "portable block encoder: the vector code's bytes"
else
  echo "FAILED: the portable block encoder writes other bytes than the vector code"
  status=1
fi

stage "done"
exit $status
