#!/bin/sh
# Builds the fuzzing target of every reader and writer with clang's
# libFuzzer and the address and undefined-behaviour sanitizers, reads every
# input it ever found, then fuzzes for a bounded time from the seed corpus.
#   run_fuzz.sh SOURCE_ROOT WORK_DIR SECONDS SOURCE...
# Exits 77 (skipped) when no clang with libFuzzer is installed.
set -eu
root=$1 work=$2 seconds=$3
shift 3
here="$root/tests/fuzz"

clang=""
for candidate in clang++-14 clang++; do
    if command -v "$candidate" >/dev/null 2>&1; then
        clang=$candidate
        break
    fi
done
if [ -z "$clang" ]; then
    echo "skipped: no clang++ (Debian: clang-14 and libclang-rt-14-dev) to build the fuzzing target"
    exit 77
fi

mkdir -p "$work"
target="$work/fuzz_readers"
flags="-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all"
# shellcheck disable=SC2086
if ! "$clang" $flags -I"$root" "$here/fuzz_readers.cpp" "$@" -lpng -ljpeg -o "$target" 2>"$work/build.log"; then
    if grep -q "libclang_rt.fuzzer\|fsanitize=fuzzer" "$work/build.log"; then
        echo "skipped: $clang has no libFuzzer runtime (Debian: libclang-rt-14-dev)"
        exit 77
    fi
    cat "$work/build.log"
    exit 1
fi

# Every input that ever failed, read once each: a fault found once stays fixed.
set -- "$here/found"/*.dds "$here/found"/*.bmp "$here/found"/*.psd "$here/found"/*.tga "$here/found"/*.png \
    "$here/found"/*.jpg
kept=""
for file in "$@"; do
    [ -e "$file" ] && kept="$kept $file"
done
if [ -n "$kept" ]; then
    # shellcheck disable=SC2086
    "$target" $kept
fi

# New inputs go to a scratch corpus so that the committed seeds stay small;
# a failing input is written to the work folder for keeping under found/.
rm -rf "$work/corpus"
mkdir -p "$work/corpus"
exec "$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$here/seeds"
