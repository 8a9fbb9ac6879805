#!/usr/bin/env bash
# The Debian package as a user meets it. Makes the package from a build
# configured for /usr, checks it with lintian, installs it with apt-get,
# then, as a throwaway unprivileged user: converts pictures with
# /usr/bin/skarvel-cli, starts the desktop program as its menu entry and as
# a terminal would, and reads the manual page and the completion. Removes the
# package and the user at the end, whatever happened. Needs root.
#   tests/package/package_test.sh BUILD_DIR
# BUILD_DIR must be configured with -DCMAKE_INSTALL_PREFIX=/usr.
set -euo pipefail
build=$(realpath "$1")

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "run as root: the test installs a package and makes a user"
grep -q '^CMAKE_INSTALL_PREFIX:PATH=/usr$' "$build/CMakeCache.txt" || fail "$build is not configured for /usr"
if dpkg-query -W -f='${Status}' skarvel 2>/dev/null | grep -q 'install ok installed'; then
  fail "skarvel is installed already; this test would remove it"
fi

user=skarvel-pkg-$$
scratch=$(mktemp -d /tmp/skarvel-package.XXXXXX)
chmod 755 "$scratch"
installed=false
cleanup() {
  set +e
  if $installed; then DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq skarvel >/dev/null 2>&1; fi
  if id "$user" >/dev/null 2>&1; then userdel -r "$user" >/dev/null 2>&1; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# ------------------------------------------------------------ the package
cmake --build "$build" -j "$(nproc)" >"$scratch/build.log" 2>&1 || fail "build: $(tail -20 "$scratch/build.log")"
rm -f "$build"/skarvel_*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || fail "cpack: $(tail -20 "$scratch/cpack.log")"
debs=("$build"/skarvel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single skarvel_*.deb"
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libgtk-3-0 libpng16-16 libjpeg62-turbo; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
lintian --fail-on error --no-tag-display-limit "$deb" >"$scratch/lintian.txt" 2>&1 ||
  fail "lintian reports errors: $(grep '^E:' "$scratch/lintian.txt" || cat "$scratch/lintian.txt")"
echo "lintian: no errors ($(grep -c '^W:' "$scratch/lintian.txt" || true) warnings)"

cp "$deb" "$scratch/"
(cd "$scratch" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$(basename "$deb")") \
  >"$scratch/apt.log" 2>&1 || fail "apt-get install: $(tail -20 "$scratch/apt.log")"
installed=true
dpkg -L skarvel | sort >"$scratch/files.txt"
for file in /usr/bin/skarvel /usr/bin/skarvel-cli /usr/lib/skarvel/skarvel-decode \
  /usr/share/applications/skarvel.desktop /usr/share/man/man1/skarvel-cli.1.gz \
  /usr/share/icons/hicolor/256x256/apps/skarvel.png /usr/share/doc/skarvel/copyright; do
  grep -qx "$file" "$scratch/files.txt" || fail "the package does not install $file"
done

# ------------------------------------------------------------ as a user
useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
as_user() {
  (cd "$scratch/work" && runuser -u "$user" -- env -i HOME="$home" USER="$user" PATH=/usr/bin:/bin \
    LANG=C.UTF-8 "$@")
}
mkdir -p "$scratch/work/in"
convert -size 64x32 gradient:red-blue "$scratch/work/in/a.png"
convert -size 48x48 plasma:fractal -seed 3 "$scratch/work/in/b.jpg" 2>/dev/null ||
  convert -size 48x48 gradient:green-yellow "$scratch/work/in/b.jpg"
# The classic BMP header, beside ImageMagick's default v5 one of the other tests.
convert -size 32x32 xc:orange -type TrueColor "BMP3:$scratch/work/in/c.bmp"
chown -R "$user" "$scratch/work"

# Started from the menu entry (its Exec line), without a display: the run
# stops at the window, after the settings file is made; three runs keep three
# logs. Started from a terminal, the log stays in the current folder.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/skarvel.desktop)
for run in 1 2 3; do
  status=0
  as_user /usr/bin/$exec_line >/dev/null 2>&1 || status=$?
  [ "$status" -eq 1 ] || fail "skarvel without a display ended with $status, not 1"
done
state=$home/.local/state/skarvel
for log in Skarv.xml Skarv.1.xml Skarv.2.xml; do
  [ -f "$state/$log" ] || fail "no $state/$log after three menu starts"
  xmllint --noout "$state/$log" || fail "$state/$log is not well-formed"
done
settings=$home/.config/skarvel/Skarv.dat
[ -f "$settings" ] || fail "no $settings"
# The default file: folder "/", input DDS, preview on, output PNG, quality 99.
default_settings='01000000 2f 02000000 66617578 04000000 63000000'
[ "$(od -An -tx1 -v "$settings" | tr -d ' \n')" = "$(tr -d ' ' <<<"$default_settings")" ] ||
  fail "$settings holds $(od -An -tx1 -v "$settings")"
[ "$(stat -c '%U %a' "$home/.config/skarvel")" = "$user 700" ] || fail "the settings folder is not the user's alone"
grep -q "Settings file: &quot;$settings&quot;\|Settings file: \"$settings\"" "$state/Skarv.xml" ||
  fail "the log does not name $settings"
as_user /usr/bin/skarvel 80 >/dev/null 2>&1 || true
[ -f "$scratch/work/Skarv.xml" ] && grep -q 'CreateWindow() failure' "$scratch/work/Skarv.xml" ||
  fail "a terminal start did not log to the current folder"
rm "$scratch/work/Skarv.xml"

# The command-line program converts as the user, and logs to the current folder.
as_user /usr/bin/skarvel-cli -t tga -o out in/a.png in/b.jpg in/c.bmp >"$scratch/cli.txt" 2>&1 ||
  fail "skarvel-cli: $(cat "$scratch/cli.txt")"
for picture in a:64x32 b:48x48 c:32x32; do
  name=${picture%%:*}
  got=$(identify -format '%m %wx%h' "$scratch/work/out/$name.tga") || fail "no out/$name.tga"
  [ "$got" = "TGA ${picture#*:}" ] || fail "out/$name.tga is $got"
  /usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).load()' \
    "$scratch/work/out/$name.tga" || fail "Pillow cannot read out/$name.tga"
done
[ -f "$scratch/work/Skarv.xml" ] || fail "skarvel-cli wrote no log in the current folder"
[ ! -e /usr/bin/Skarv.dat ] || fail "a settings file was written beside the installed programs"

# ------------------------------------------------------------ manual and completion
as_user man -P cat skarvel-cli >"$scratch/man.txt" 2>&1 || fail "man skarvel-cli: $(cat "$scratch/man.txt")"
grep -q -- '--to' "$scratch/man.txt" || fail "the manual page does not tell --to"
as_user man -P cat skarvel >/dev/null 2>&1 || fail "man skarvel"
completions=$(as_user bash -c '
  source /usr/share/bash-completion/completions/skarvel-cli
  COMP_WORDS=(skarvel-cli --t); COMP_CWORD=1; _skarvel_cli; echo "${COMPREPLY[*]}"
  COMP_WORDS=(skarvel-cli -t ""); COMP_CWORD=2; _skarvel_cli; echo "${COMPREPLY[*]}"')
options=$(head -1 <<<"$completions")
grep -qw -- '--to' <<<"$options" || fail "--t completed as: $options"
if grep -q -- '--log\|--output' <<<"$options"; then fail "--t completed to options that do not start so: $options"; fi
grep -qx 'bmp dds jpg jpeg png psd tga' <<<"$(tail -1 <<<"$completions")" || fail "formats completed as: $completions"

# ------------------------------------------------------------ removal
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq skarvel >"$scratch/purge.log" 2>&1 ||
  fail "apt-get purge: $(cat "$scratch/purge.log")"
installed=false
while read -r file; do
  if [ -f "$file" ]; then fail "$file is left after the removal"; fi
done <"$scratch/files.txt"
[ ! -d /usr/lib/skarvel ] || fail "/usr/lib/skarvel is left after the removal"
echo "package test passed"
