#!/usr/bin/env bash
# `cmake --install` puts the programs, their decoding helper, the menu entry,
# its icon at every size, the manual pages, the completion and the licence in
# place, and the installed command-line program converts a picture.
#   install_layout.sh <build dir>
set -u
build=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/skarvel-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
cmake --install "$build" --prefix "$scratch/usr" >"$scratch/install.log" 2>&1 || fail "$(cat "$scratch/install.log")"
usr=$scratch/usr
for program in bin/skarvel bin/skarvel-cli lib/skarvel/skarvel-decode; do
  [ -x "$usr/$program" ] || fail "$program not installed"
done
[ ! -e "$usr/bin/skarvel-decode" ] || fail "the helper is on the PATH"
desktop="$usr/share/applications/skarvel.desktop"
[ -f "$desktop" ] || fail "no menu entry"
grep -qx 'Exec=skarvel --from-menu' "$desktop" || fail "the menu entry does not start skarvel"
grep -qx 'Icon=skarvel' "$desktop" || fail "the menu entry names no icon"
grep -qx 'Type=Application' "$desktop" || fail "not an application entry"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "invalid menu entry"; fi
for size in 32 48 64 128 256; do
  icon="$usr/share/icons/hicolor/${size}x${size}/apps/skarvel.png"
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  got=$(identify -format '%wx%h' "$icon") || fail "the ${size}x${size} icon does not read"
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done
for page in skarvel skarvel-cli; do
  man_page="$usr/share/man/man1/$page.1.gz"
  [ -f "$man_page" ] || fail "no manual page $page(1)"
  zcat "$man_page" | grep -q '^\.SH DESCRIPTION' || fail "$page(1) has no description"
done
zcat "$usr/share/man/man1/skarvel.1.gz" | grep -q 'from\\-menu' || fail "skarvel(1) does not tell --from-menu"
completion="$usr/share/bash-completion/completions/skarvel-cli"
[ -f "$completion" ] || fail "no bash completion"
bash -n "$completion" || fail "the completion does not parse"
cmp -s <(zcat "$usr/share/doc/skarvel/changelog.gz" | head -1) <(echo "skarvel (1.20) unstable; urgency=medium") ||
  fail "changelog: $(zcat "$usr/share/doc/skarvel/changelog.gz" | head -1)"
grep -q 'Permission is hereby granted' "$usr/share/doc/skarvel/copyright" || fail "no licence in the copyright file"

mkdir "$scratch/in" "$scratch/out"
convert -size 16x8 gradient:red-blue "$scratch/in/a.png" || fail "ImageMagick cannot make the input"
(cd "$scratch" && "$usr/bin/skarvel-cli" -t tga -o "$scratch/out" --log "$scratch/run.xml" "$scratch/in/a.png" \
  >"$scratch/cli.out" 2>&1) || fail "the installed skarvel-cli failed: $(cat "$scratch/cli.out")"
got=$(identify -format '%m %wx%h' "$scratch/out/a.tga") || fail "no TGA written"
[ "$got" = "TGA 16x8" ] || fail "the TGA is $got"
echo "install layout complete"
