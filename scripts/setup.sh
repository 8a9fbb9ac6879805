#!/usr/bin/env bash
# Installs every Debian package the project needs, then configures and builds
# with warnings as errors. Safe to run again on a machine that already has
# everything; a second run rebuilds nothing that has not changed.
#   scripts/setup.sh [--target T]... [BUILD_DIR] [extra cmake arguments...]
# Without --target everything is built: programs, tests and benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=()
while [ $# -gt 0 ] && [ "$1" = --target ]; do
  targets+=(--target "$2")
  shift 2
done

packages=$(grep -v -E '^\s*(#|$)' scripts/debian-packages.txt | tr '\n' ' ')
missing=()
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

build_dir=${1:-build}
shift || true
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARVEL_WERROR=ON "$@" >/dev/null
start=$(date +%s%N)
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
printf 'Build of %s took %d.%01d s\n' "$build_dir" $((elapsed_ms / 1000)) $((elapsed_ms % 1000 / 100))
