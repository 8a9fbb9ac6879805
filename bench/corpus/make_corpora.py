#!/usr/bin/python3
"""Builds the benchmark corpora from Debian 12 packages and generated pictures.

    /usr/bin/python3 bench/corpus/make_corpora.py [OUT] [--cache DIR] [--cap N] [--offline]

OUT (default /work/corpora) receives five corpora, each split in two halves by
a hash of the file's name, so that a change tuned on one half can be checked
on the other:

    games-opaque/{tune,held-out}/   terrain, walls, skins, sprites without alpha
    games-alpha/{tune,held-out}/    UI sprites, fonts, decals, foliage cut-outs
    games-normal/{tune,held-out}/   normal maps (by name, or by their content)
    photos/{tune,held-out}/         middle 1024 squares of plasma-workspace-wallpapers
    synthetic/{tune,held-out}/      gradients, text, flat colours with noise, hard edges

and manifest.tsv, one line per file: corpus, half, name, width, height,
package and version, path inside the package.

Game textures come from Debian's game data packages, fetched with
`apt-get download` (nothing is installed) and unpacked with `dpkg-deb -x`,
zip archives (.pk3, .wz) read in place. They keep their own sizes: nothing is
scaled, and pictures below 16 or above 2048 pixels a side are left out.
Block-compressed DDS files are left out too (re-encoding blocks that were
already encoded is easier than encoding the original texture) and so are
pictures of one colour, data maps that hold no colour (specular, gloss, height),
exact copies, and the smaller copies of textures shipped at several sizes.
Every choice is by hashes of names, so the same packages give the same corpora.

Needs: apt-get (Debian 12 archive), dpkg-deb, python3-pil, imagemagick and
fonts-dejavu-core (the text of the synthetic set).
"""

import argparse
import hashlib
import io
import os
import random
import re
import shutil
import subprocess
import sys
import zipfile

from PIL import Image

# Package, and what it brings. About 1 GB of downloads in all.
GAME_PACKAGES = [
    "openarena-data",  # Quake III walls, floors, skins, foliage, decals, fonts (TGA/JPG in .pk3)
    "cube2-data",  # Sauerbraten: walls and terrain with their normal maps
    "extremetuxracer-data",  # terrain, sky, UI sprites
    "neverball-data",  # floors, walls, ball skins
    "hedgewars-data",  # 2D sprites, UI, hand-drawn terrain
    "wesnoth-1.16-data",  # unit sprites, terrain tiles and overlays, portraits
    "freeciv-data",  # tile sets (sprite sheets), UI
    "minetest-data",  # small pixel-art blocks and items
    "teeworlds-data",  # sprite sheets, UI, map tiles
    "warzone2100-data",  # model texture pages, terrain tiles, UI (PNG in .wz)
    "supertux-data",  # 2D sprites, tiles, backgrounds
]
PHOTO_PACKAGE = "plasma-workspace-wallpapers"
# Its photographs (its other wallpapers are drawn or rendered), as the benchmarks have always used them.
PHOTOS = ["BytheWater", "ColdRipple", "ColorfulCups", "DarkestHour", "EveningGlow", "FallenLeaf", "Grey", "Kite",
          "OneStandsOut", "Path", "summer_1am"]
PHOTO_SIDE = 1024

MIN_SIDE, MAX_SIDE = 16, 2048
# Pictures decoded per package, at most: enough for every corpus to draw from each package.
PER_PACKAGE = 700
IMAGE_EXTENSIONS = {".png": 0, ".tga": 1, ".bmp": 2, ".jpg": 3, ".jpeg": 3, ".pcx": 4, ".dds": 5}
ARCHIVE_EXTENSIONS = {".pk3", ".wz", ".zip"}
# Folders of desktop files and documentation, not of the games.
SKIPPED_FOLDERS = re.compile(r"(^|/)(usr/share/(icons|pixmaps|doc|man|applications|metainfo))(/|$)")
# Warzone 2100 ships each terrain tile set at 16, 32, 64 and 128 pixels: the largest alone is original.
SMALLER_COPIES = re.compile(r"-(16|32|64)/")
NORMAL_NAME = re.compile(r"(_n|_nm|_nrm|_nor|_normal|_normals|_norm|_local|_ddn)(_\d+)?\.[a-z]+$", re.I)
DATA_MAP_NAME = re.compile(r"(_s|_sc|_spec|_specular|_gloss|_h|_height|_hm|_ao|_mask|_bump|_disp)\.[a-z]+$", re.I)
# Pictures that are no textures: screenshots of levels, and the maps a course is built from (heights,
# terrain kinds, where the trees stand).
NOT_TEXTURE = re.compile(r"(^|/)(shot-[^/]*|[^/]*preview[^/]*|[^/]*screenshot[^/]*)(/|$)|/courses/.*/(elev|terrain|trees)\.png$",
                         re.I)


def name_hash(text):
    return hashlib.sha1(text.encode()).hexdigest()


def half_of(name):
    return "tune" if int(name_hash(name)[:8], 16) % 2 == 0 else "held-out"


def run(cmd, cwd=None):
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def fetch_package(package, cache, offline):
    """The unpacked package folder and its version, or None when Debian has no such package."""
    debs = os.path.join(cache, "debs")
    os.makedirs(debs, exist_ok=True)
    found = [f for f in os.listdir(debs) if f.startswith(package + "_") and f.endswith(".deb")]
    if not found and not offline:
        try:
            run(["apt-get", "download", "-q", package], cwd=debs)
        except subprocess.CalledProcessError:
            print(f"  {package}: not in this Debian release, left out", file=sys.stderr)
            return None, None
        found = [f for f in os.listdir(debs) if f.startswith(package + "_") and f.endswith(".deb")]
    if not found:
        print(f"  {package}: no download in {debs}, left out", file=sys.stderr)
        return None, None
    deb = os.path.join(debs, sorted(found)[-1])
    version = subprocess.run(["dpkg-deb", "-f", deb, "Version"], check=True, capture_output=True,
                             text=True).stdout.strip()
    unpacked = os.path.join(cache, "unpacked", package)
    if not os.path.isdir(unpacked):
        run(["dpkg-deb", "-x", deb, unpacked + ".part"])
        os.rename(unpacked + ".part", unpacked)
    return unpacked, version


def image_members(root):
    """(relative path, reader of its bytes) of every picture in the folder and in its zip archives."""
    members = []
    archives = {}

    def archive(path):
        if path not in archives:
            archives[path] = zipfile.ZipFile(path)
        return archives[path]

    for folder, _, files in sorted(os.walk(root)):
        for f in files:
            path = os.path.join(folder, f)
            rel = os.path.relpath(path, root)
            if SKIPPED_FOLDERS.search(rel):
                continue
            ext = os.path.splitext(f)[1].lower()
            if ext in IMAGE_EXTENSIONS:
                members.append((rel, lambda p=path: read_file(p)))
            elif ext in ARCHIVE_EXTENSIONS and zipfile.is_zipfile(path):
                with zipfile.ZipFile(path) as z:
                    for info in z.infolist():
                        if os.path.splitext(info.filename)[1].lower() in IMAGE_EXTENSIONS and not info.is_dir():
                            members.append((rel + "/" + info.filename,
                                            lambda p=path, n=info.filename: archive(p).read(n)))
    return members


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def one_per_stem(members):
    """Where a texture ships in several formats (PNG beside DDS, TGA beside JPG), the first in
    IMAGE_EXTENSIONS' order."""
    best = {}
    for rel, read in members:
        stem, ext = os.path.splitext(rel)
        rank = IMAGE_EXTENSIONS[ext.lower()]
        if stem.lower() not in best or rank < best[stem.lower()][0]:
            best[stem.lower()] = (rank, rel, read)
    return [(rel, read) for _, rel, read in best.values()]


def block_compressed_dds(data):
    return data[:4] == b"DDS " and len(data) >= 88 and (data[80] & 0x4) != 0 and data[84:88] in (
        b"DXT1", b"DXT2", b"DXT3", b"DXT4", b"DXT5", b"ATI1", b"ATI2", b"BC4U", b"BC5U", b"DX10")


def decode(data):
    """The picture as RGBA, or None when Pillow cannot read it."""
    try:
        image = Image.open(io.BytesIO(data))
        image.load()
    except Exception:  # any unreadable or truncated file: not a corpus picture
        return None
    if image.mode in ("I;16", "I", "F"):
        return None
    return image.convert("RGBA")


def alpha_use(rgba):
    """'none' (one alpha value everywhere, often an unused channel), or 'real'."""
    low, high = rgba.getchannel("A").getextrema()
    if low == high:
        return "none"
    histogram = rgba.getchannel("A").histogram()
    pixels = rgba.width * rgba.height
    below_opaque = pixels - histogram[255]
    visible = pixels - histogram[0]
    # A handful of soft texels on an opaque texture, or a speck on an empty one, is not a use of alpha.
    return "real" if below_opaque >= 0.01 * pixels and visible >= 0.01 * pixels else "faint"


def looks_like_normal_map(rgba):
    """Tangent-space normals: mostly unit vectors, pointing out of the surface (blue)."""
    small = rgba.convert("RGB").resize((32, 32), Image.NEAREST)
    unit, outward = 0, 0
    pixels = list(small.getdata())
    for r, g, b in pixels:
        x, y, z = r / 127.5 - 1, g / 127.5 - 1, b / 127.5 - 1
        unit += 0.8 <= x * x + y * y + z * z <= 1.2
        outward += z > 0.35 and b >= r and b >= g
    return unit >= 0.8 * len(pixels) and outward >= 0.85 * len(pixels)


def one_colour(rgba):
    return all(low == high for low, high in rgba.getextrema())


def classify(rel, rgba):
    """The corpus of a game picture, or None to leave it out."""
    if NORMAL_NAME.search(rel) or looks_like_normal_map(rgba):
        return "games-normal"
    if DATA_MAP_NAME.search(rel) or NOT_TEXTURE.search(rel):
        return None
    use = alpha_use(rgba)
    if use == "real":
        return "games-alpha"
    if use == "faint":
        return None
    return "games-opaque"


def flat_name(package, rel):
    name = package + "--" + re.sub(r"[^A-Za-z0-9._-]+", "-", rel.replace("/", "--"))
    return os.path.splitext(name)[0] + ".png"


def gather_games(cache, offline):
    """corpus -> package -> [(name, picture, package version, source path)] in hash order."""
    pools = {"games-opaque": {}, "games-alpha": {}, "games-normal": {}}
    seen_pixels = set()
    for package in GAME_PACKAGES:
        root, version = fetch_package(package, cache, offline)
        if root is None:
            continue
        members = [m for m in one_per_stem(image_members(root)) if not SMALLER_COPIES.search(m[0])]
        # Normal maps are rare: all of them are looked at, the rest in hash order up to PER_PACKAGE.
        members.sort(key=lambda m: (not NORMAL_NAME.search(m[0]), name_hash(package + "/" + m[0])))
        decoded = 0
        for rel, read in members:
            if decoded >= PER_PACKAGE and not NORMAL_NAME.search(rel):
                break
            data = read()
            if block_compressed_dds(data):
                continue
            rgba = decode(data)
            if rgba is None or min(rgba.size) < MIN_SIDE or max(rgba.size) > MAX_SIDE or one_colour(rgba):
                continue
            decoded += 1
            corpus = classify(rel, rgba)
            if corpus is None:
                continue
            picture = rgba if corpus == "games-alpha" else rgba.convert("RGB")
            digest = hashlib.sha1(picture.tobytes() + repr(picture.size).encode()).hexdigest()
            if digest in seen_pixels:
                continue
            seen_pixels.add(digest)
            pools[corpus].setdefault(package, []).append((flat_name(package, rel), picture, version, rel))
        counts = ", ".join(f"{c}: {len(pools[c].get(package, []))}" for c in pools)
        print(f"  {package} {version}: {decoded} pictures looked at; {counts}")
    return pools


def draw_round_robin(by_package, cap):
    """Up to `cap` pictures, taking from each package in turn so that no one game fills a corpus."""
    queues = [list(by_package[p]) for p in sorted(by_package)]
    chosen = []
    while len(chosen) < cap and any(queues):
        for q in queues:
            if q and len(chosen) < cap:
                chosen.append(q.pop(0))
    return chosen


def gather_photos(cache, offline):
    root, version = fetch_package(PHOTO_PACKAGE, cache, offline)
    if root is None:
        return []
    out = []
    for photo in PHOTOS:
        rel = f"usr/share/wallpapers/{photo}/contents/images/2560x1600.jpg"
        image = Image.open(os.path.join(root, rel)).convert("RGB")
        left, top = (image.width - PHOTO_SIDE) // 2, (image.height - PHOTO_SIDE) // 2
        crop = image.crop((left, top, left + PHOTO_SIDE, top + PHOTO_SIDE))
        out.append((f"{photo}-{PHOTO_SIDE}.png", crop, version, rel))
    return out


# The synthetic set: each kind drawn at a few sizes, some of them not multiples of 4.
SYNTHETIC_SIDES = [(64, 64), (128, 128), (256, 256), (512, 512), (256, 128), (100, 60), (384, 200), (1024, 512)]


def random_colour(rng):
    return tuple(rng.randrange(256) for _ in range(3))


def gradient(rng, w, h):
    a, b = random_colour(rng), random_colour(rng)
    kind = rng.choice(["horizontal", "vertical", "diagonal", "radial"])
    image = Image.new("RGB", (w, h))
    pixels = []
    for y in range(h):
        for x in range(w):
            t = {"horizontal": x / max(1, w - 1), "vertical": y / max(1, h - 1),
                 "diagonal": (x + y) / max(1, w + h - 2),
                 "radial": min(1.0, ((x - w / 2) ** 2 + (y - h / 2) ** 2) ** 0.5 / (0.5 * min(w, h)))}[kind]
            pixels.append(tuple(round(a[c] + (b[c] - a[c]) * t) for c in range(3)))
    image.putdata(pixels)
    return image, kind


def noisy_flat(rng, w, h):
    base = random_colour(rng)
    sigma = rng.choice([1.5, 3, 6, 12])
    data = bytearray()
    for _ in range(w * h):
        for c in range(3):
            data.append(max(0, min(255, round(base[c] + rng.gauss(0, sigma)))))
    return Image.frombytes("RGB", (w, h), bytes(data)), f"sigma{sigma:g}"


def hard_edges(rng, w, h):
    kind = rng.choice(["checker", "stripes", "rectangles", "pixel-art"])
    image = Image.new("RGB", (w, h), random_colour(rng))
    pixels = image.load()
    colours = [random_colour(rng) for _ in range(rng.randrange(2, 9))]
    cell = rng.choice([1, 2, 3, 5, 8, 16])
    if kind == "rectangles":
        for _ in range(rng.randrange(4, 40)):
            x0, y0 = rng.randrange(w), rng.randrange(h)
            x1, y1 = min(w, x0 + rng.randrange(1, w // 2 + 2)), min(h, y0 + rng.randrange(1, h // 2 + 2))
            colour = rng.choice(colours)
            for y in range(y0, y1):
                for x in range(x0, x1):
                    pixels[x, y] = colour
    else:
        cells = {}
        for y in range(h):
            for x in range(w):
                if kind == "checker":
                    colour = colours[((x // cell) + (y // cell)) % 2]
                elif kind == "stripes":
                    colour = colours[(x // cell) % len(colours)]
                else:
                    key = (x // cell, y // cell)
                    colour = cells.setdefault(key, rng.choice(colours))
                pixels[x, y] = colour
    return image, kind


def text(rng, w, h, scratch):
    """Words rendered by ImageMagick (anti-aliased DejaVu), dark on light or light on dark."""
    background, ink = random_colour(rng), random_colour(rng)
    size = rng.choice([9, 12, 16, 24, 40])
    words = " ".join(rng.choice(["texture", "Block", "ENCODER", "alpha", "mip", "0123456789", "Skarvel",
                                 "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "WAVE", "game"])
                     for _ in range(40))
    path = os.path.join(scratch, "text.png")
    run(["convert", "-size", f"{w}x{h}", f"xc:rgb{background}".replace(" ", ""), "-font", "DejaVu-Sans",
         "-pointsize", str(size), "-fill", f"rgb{ink}".replace(" ", ""), "-size", f"{w}x{h}",
         "-annotate", "+2+" + str(size), words, "-gravity", "center", "-annotate", "+0+0", words[:60],
         "-depth", "8", "-type", "TrueColor", path])
    return Image.open(path).convert("RGB"), f"pt{size}"


def gather_synthetic(scratch):
    rng = random.Random(22)
    out = []
    makers = [("gradient", gradient), ("noise", noisy_flat), ("edges", hard_edges),
              ("text", lambda r, w, h: text(r, w, h, scratch))]
    for kind, make in makers:
        for round_ in range(2):
            for w, h in SYNTHETIC_SIDES:
                image, detail = make(rng, w, h)
                out.append((f"{kind}-{detail}-{w}x{h}-{round_}.png", image, "generated", kind))
    return out


def write_corpus(out, corpus, chosen, manifest):
    for half in ("tune", "held-out"):
        folder = os.path.join(out, corpus, half)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    counts = {"tune": 0, "held-out": 0}
    for name, picture, version, source in chosen:
        half = half_of(name)
        picture.save(os.path.join(out, corpus, half, name), optimize=False)
        counts[half] += 1
        manifest.append("\t".join([corpus, half, name, str(picture.width), str(picture.height), version, source]))
    print(f"{corpus}: {counts['tune']} tune, {counts['held-out']} held-out")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", nargs="?", default="/work/corpora")
    parser.add_argument("--cache", help="downloads and unpacked packages (default OUT/.cache)")
    parser.add_argument("--cap", type=int, default=300, help="pictures per game corpus, at most")
    parser.add_argument("--offline", action="store_true", help="use the cache's downloads alone")
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    cache = os.path.abspath(args.cache or os.path.join(out, ".cache"))
    os.makedirs(cache, exist_ok=True)
    manifest = []
    pools = gather_games(cache, args.offline)
    for corpus, by_package in pools.items():
        write_corpus(out, corpus, draw_round_robin(by_package, args.cap), manifest)
    write_corpus(out, "photos", gather_photos(cache, args.offline), manifest)
    write_corpus(out, "synthetic", gather_synthetic(cache), manifest)
    with open(os.path.join(out, "manifest.tsv"), "w") as f:
        f.write("corpus\thalf\tname\twidth\theight\tpackage version\tsource\n")
        f.write("\n".join(sorted(manifest)) + "\n")


if __name__ == "__main__":
    main()
