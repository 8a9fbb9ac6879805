#!/usr/bin/env bash
# Without a display the program logs why its window could not be made,
# says so in one plain line on stderr and ends with status 1.
#   no_display.sh <skarvel>
set -u
program=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/skarvel-nodisplay.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/prog" "$scratch/run" "$scratch/home"
cp "$program" "$scratch/prog/skarvel"
cd "$scratch/run"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$scratch/home" GSETTINGS_BACKEND=memory "$scratch/prog/skarvel" 80 \
  >"$scratch/out.txt" 2>"$scratch/err.txt"
status=$?
fail() { echo "FAILED: $*" >&2; exit 1; }
[ "$status" -eq 1 ] || fail "status $status, not 1"
[ ! -s "$scratch/out.txt" ] || fail "unexpected output: $(cat "$scratch/out.txt")"
[ "$(wc -l <"$scratch/err.txt")" -eq 1 ] || fail "stderr is not one line: $(cat "$scratch/err.txt")"
grep -q '^skarvel: cannot open the display' "$scratch/err.txt" || fail "stderr: $(cat "$scratch/err.txt")"
log="$scratch/run/Skarv.xml"
[ -f "$log" ] || fail "no log"
if command -v xmllint >/dev/null; then xmllint --noout "$log" || fail "log not well-formed"; fi
grep -q '<SourceLine>line 169</SourceLine>' "$log" || fail "no line 169 entry"
grep -q 'CreateWindow() failure. Code ID: 0x' "$log" || fail "no CreateWindow entry"
grep -q 'Image codecs initialized' "$log" && fail "the pass ran without a window"
grep -q 'Shutdown complete' "$log" && fail "S5 returns at once, without the shutdown entry"
[ -f "$scratch/prog/Skarv.dat" ] || fail "the default settings file beside the program is missing"
echo "no-display run behaves"
