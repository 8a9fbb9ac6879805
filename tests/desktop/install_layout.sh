#!/usr/bin/env bash
# `cmake --install` puts the programs, the menu entry and its icon in place.
#   install_layout.sh <build dir>
set -u
build=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/skarvel-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
cmake --install "$build" --prefix "$scratch/usr" >"$scratch/install.log" 2>&1 || fail "$(cat "$scratch/install.log")"
for program in skarvel skarvel-decode; do
  [ -x "$scratch/usr/bin/$program" ] || fail "bin/$program not installed"
done
desktop="$scratch/usr/share/applications/skarvel.desktop"
[ -f "$desktop" ] || fail "no menu entry"
grep -qx 'Exec=skarvel' "$desktop" || fail "the menu entry does not start skarvel"
grep -qx 'Icon=skarvel' "$desktop" || fail "the menu entry names no icon"
grep -qx 'Type=Application' "$desktop" || fail "not an application entry"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "invalid menu entry"; fi
icon="$scratch/usr/share/icons/hicolor/32x32/apps/skarvel.png"
[ -f "$icon" ] || fail "no icon"
size=$(identify -format '%wx%h' "$icon") || fail "the icon does not read"
[ "$size" = 32x32 ] || fail "icon is $size"
echo "install layout complete"
