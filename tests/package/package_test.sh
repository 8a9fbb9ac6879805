#!/usr/bin/env bash
# The Debian packages as a user meets them. Makes the packages from a build
# configured for /usr (skarvel, libskarvel1, libskarvel-dev), checks them
# with lintian, installs them with apt-get, then, as a throwaway
# unprivileged user: converts pictures with /usr/bin/skarvel-cli, starts the
# desktop program as its menu entry and as a terminal would, reads the
# manual page and the completion, and builds programs against the installed
# library (C++ with find_package, C with pkg-config) and runs them. Removes
# the packages and the user at the end, whatever happened. Needs root.
#   tests/package/package_test.sh BUILD_DIR
# BUILD_DIR must be configured with -DCMAKE_INSTALL_PREFIX=/usr.
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$(dirname "$0")/../..")

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "run as root: the test installs a package and makes a user"
grep -q '^CMAKE_INSTALL_PREFIX:PATH=/usr$' "$build/CMakeCache.txt" || fail "$build is not configured for /usr"
packages=(skarvel libskarvel1 libskarvel-dev python3-skarvel)
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    fail "$package is installed already; this test would remove it"
  fi
done

user=skarvel-pkg-$$
scratch=$(mktemp -d /tmp/skarvel-package.XXXXXX)
chmod 755 "$scratch"
installed=false
cleanup() {
  set +e
  if $installed; then DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1; fi
  if id "$user" >/dev/null 2>&1; then userdel -r "$user" >/dev/null 2>&1; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# ------------------------------------------------------------ the package
cmake --build "$build" -j "$(nproc)" >"$scratch/build.log" 2>&1 || fail "build: $(tail -20 "$scratch/build.log")"
for package in "${packages[@]}"; do rm -f "$build/${package}"_*.deb; done
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || fail "cpack: $(tail -20 "$scratch/cpack.log")"
declare -A deb_of
for package in "${packages[@]}"; do
  debs=("$build/${package}"_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single ${package}_*.deb"
  deb_of[$package]=${debs[0]}
done
deb=${deb_of[skarvel]}
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libgtk-3-0 libpng16-16 libjpeg62-turbo; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# The programs' package is what it was before the library had packages.
if grep -q libskarvel <<<"$depends"; then fail "skarvel depends on the library: $depends"; fi
if dpkg-deb -c "$deb" | grep -q 'libskarvel\|include/skarvel\|pkgconfig'; then
  fail "skarvel carries files of the library's packages: $(dpkg-deb -c "$deb" | grep 'libskarvel\|include/skarvel')"
fi
version=$(dpkg-deb -f "$deb" Version)
library_depends=$(dpkg-deb -f "${deb_of[libskarvel1]}" Depends)
for library in libc6 libstdc++6 libpng16-16 libjpeg62-turbo; do
  grep -q "$library" <<<"$library_depends" || fail "libskarvel1's Depends lacks $library: $library_depends"
done
[ "$(dpkg-deb -f "${deb_of[libskarvel-dev]}" Depends)" = "libskarvel1 (= $version)" ] ||
  fail "libskarvel-dev depends on $(dpkg-deb -f "${deb_of[libskarvel-dev]}" Depends), not libskarvel1 (= $version)"
for package in "${packages[@]}"; do
  lintian --fail-on error --no-tag-display-limit "${deb_of[$package]}" >"$scratch/lintian-$package.txt" 2>&1 ||
    fail "lintian reports errors in $package: $(grep '^E:' "$scratch/lintian-$package.txt" ||
      cat "$scratch/lintian-$package.txt")"
  echo "lintian $package: no errors ($(grep -c '^W:' "$scratch/lintian-$package.txt" || true) warnings)"
  grep '^W:' "$scratch/lintian-$package.txt" || true
done

local_debs=()
for package in "${packages[@]}"; do
  cp "${deb_of[$package]}" "$scratch/"
  local_debs+=("./$(basename "${deb_of[$package]}")")
done
(cd "$scratch" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${local_debs[@]}") \
  >"$scratch/apt.log" 2>&1 || fail "apt-get install: $(tail -20 "$scratch/apt.log")"
installed=true
dpkg -L "${packages[@]}" | sort -u >"$scratch/files.txt"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for file in /usr/lib/$multiarch/libskarvel.so.1 /usr/lib/$multiarch/libskarvel.so \
  /usr/include/skarvel/texture.h /usr/include/skarvel/skarvel.h /usr/lib/$multiarch/pkgconfig/skarvel.pc \
  /usr/lib/$multiarch/cmake/skarvel/skarvelConfig.cmake /usr/share/doc/libskarvel1/copyright; do
  grep -qx "$file" "$scratch/files.txt" || fail "the packages do not install $file"
done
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

# ------------------------------------------------------------ the library
# Programs built as a user would, against the installed packages alone: the
# C++ example with CMake's find_package, the C one with pkg-config.
cp -r "$source_dir/lib/examples" "$scratch/work/examples"
chown -R "$user" "$scratch/work/examples"
as_user cmake -S examples -B examples/build -DCMAKE_BUILD_TYPE=Release >"$scratch/examples.log" 2>&1 &&
  as_user cmake --build examples/build >>"$scratch/examples.log" 2>&1 ||
  fail "the C++ example does not build with find_package(skarvel): $(tail -20 "$scratch/examples.log")"
as_user examples/build/texture_example in/a.png out/a.dds >"$scratch/texture.txt" 2>&1 ||
  fail "texture_example: $(cat "$scratch/texture.txt")"
grep -qx '64x32 BC7_UNORM, 7 levels' "$scratch/texture.txt" || fail "texture_example said: $(cat "$scratch/texture.txt")"
# ImageMagick 6 reads no BC7; Pillow does.
/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); print(im.size)' \
  "$scratch/work/out/a.dds" | grep -qx '(64, 32)' || fail "Pillow cannot read out/a.dds as 64x32"
as_user bash -c 'cc -std=c99 -Wall -Wextra -pedantic -Werror -o examples/blocks_example examples/blocks_example.c \
  $(pkg-config --cflags --libs skarvel)' >"$scratch/c-example.log" 2>&1 ||
  fail "the C example does not build with pkg-config: $(cat "$scratch/c-example.log")"
as_user examples/blocks_example in/c.bmp out/c.dds >"$scratch/blocks.txt" 2>&1 ||
  fail "blocks_example: $(cat "$scratch/blocks.txt")"
grep -qx '32x32: 512 bytes of BC1 blocks, decoded to 3 channels' "$scratch/blocks.txt" ||
  fail "blocks_example said: $(cat "$scratch/blocks.txt")"
/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); print(im.size)' \
  "$scratch/work/out/c.dds" | grep -qx '(32, 32)' || fail "Pillow cannot read out/c.dds as 32x32"

# The Python module from its package, as the user's system Python imports it.
as_user /usr/bin/python3 -c 'import skarvel, numpy
pixels, info = skarvel.read("in/a.png")
blocks = skarvel.encode(pixels, "bc7")
back = skarvel.decode(blocks, "bc7", info["width"], info["height"])
eight = skarvel.mip_chain(pixels, levels=1)[0]  # the 16-bit gradient rounded to 8 bits
assert back.shape[:2] == pixels.shape[:2] and abs(back[..., :3].astype(int) - eight[..., :3]).mean() < 4
skarvel.write_dds("out/p.dds", pixels, format="dxt5", mips=3)
print(skarvel.info("out/p.dds")["surface_format"], skarvel.info("out/p.dds")["mip_levels"])' \
  >"$scratch/python.txt" 2>&1 || fail "the Python module: $(cat "$scratch/python.txt")"
grep -qx 'DXT5 3' "$scratch/python.txt" || fail "the Python module said: $(cat "$scratch/python.txt")"

# ------------------------------------------------------------ removal
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >"$scratch/purge.log" 2>&1 ||
  fail "apt-get purge: $(cat "$scratch/purge.log")"
installed=false
while read -r file; do
  if [ -f "$file" ]; then fail "$file is left after the removal"; fi
done <"$scratch/files.txt"
[ ! -d /usr/lib/skarvel ] || fail "/usr/lib/skarvel is left after the removal"
[ ! -d /usr/include/skarvel ] || fail "/usr/include/skarvel is left after the removal"
echo "package test passed"
