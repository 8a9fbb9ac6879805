#!/usr/bin/python3
"""Conversion benchmark: skarvel-cli against ImageMagick on one folder of photographs.

Converts the folder to DDS (DXT3 with a mip-map chain), PNG, JPEG and TGA with
both tools in the same run, several times, and prints the median files per
second, the peak memory (largest resident set of the tool and its helper
processes) and, for DDS, the mean PSNR of the top level against the source
as ImageMagick's `compare` measures it, with our figures' ratios to theirs.
The tools take turns, and the speed ratio is the median of the rounds' ratios.

ImageMagick 6 writes DXT5 when asked for DXT3, so its DXT5 output is what our
DXT3 is compared with (the colour blocks are the same kind; DXT5 differs in
alpha only, and photographs are opaque).

  convert_bench.py --cli build/bin/skarvel-cli [--photos DIR] [--count N] [--size WxH] [--repeat R] [--jobs J]
                   [--formats dds,png,jpg,tga,dds:dxt1,dds:dxt5:nodither,...]

A format dds:NAME converts with `--dds-format NAME` (full chains) against
ImageMagick's DXT1 for dxt1 and DXT5 otherwise; dds:NAME:nodither adds
`--no-dither`, so that both tools encode the same pixels.

Without --photos, the photographs of Debian's plasma-workspace-wallpapers
(2560x1600 JPEGs) are scaled to --size, whose sides should be powers of two
so that every file can take DXT3 with a full chain; where that package is
missing, N photograph-like pictures (ImageMagick's plasma fractal, fixed
seeds) stand in.
"""
import argparse
import glob
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time


def run_measured(command, cwd):
    """Seconds taken and peak resident kilobytes of the command and its waited-for children."""
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"failed ({process.returncode}): {' '.join(command[:6])} ...")
    return elapsed, usage.ru_maxrss


WALLPAPERS = "/usr/share/wallpapers/*/contents/images/2560x1600.jpg"


def make_photos(folder, count, size):
    os.makedirs(folder, exist_ok=True)
    wallpapers = sorted(glob.glob(WALLPAPERS))[:count]
    if wallpapers:
        for i, source in enumerate(wallpapers):
            target = os.path.join(folder, f"photo-{i:03d}.jpg")
            subprocess.run(["convert", source, "-resize", f"{size}!", "-type", "TrueColor", "-quality", "92", target],
                           check=True)
        return "plasma-workspace-wallpapers photographs scaled to " + size
    for i in range(count):
        target = os.path.join(folder, f"photo-{i:03d}.jpg")
        subprocess.run(["convert", "-seed", str(1000 + i), "-size", size, "plasma:fractal", "-blur", "0x1",
                        "-quality", "92", target], check=True)
    return "plasma fractal pictures of " + size


def psnr(reference, candidate):
    done = subprocess.run(["compare", "-metric", "PSNR", reference, candidate, "null:"], capture_output=True,
                          text=True)
    # The figure leads compare's output; ImageMagick may add warnings after it.
    found = re.match(r"\s*(inf|[0-9.]+)", done.stderr)
    if not found:
        raise SystemExit(f"compare gave no PSNR for {candidate}: {done.stderr.strip()}")
    return float(found.group(1))


def extension(target):
    return target.split(":")[0]


def ours(cli, photos, out, target, jobs):
    parts = target.split(":")
    options = []
    if len(parts) > 1:
        options = ["--dds-format", parts[1]] + (["--no-dither"] if "nodither" in parts[2:] else [])
    return [cli, "-t", parts[0], *options, "-j", str(jobs), "-o", out, "--log", os.path.join(out, "Skarv.xml"),
            *photos]


def theirs(photos, out, target):
    parts = target.split(":")
    if parts[0] == "dds":
        compression = "dxt1" if len(parts) > 1 and parts[1] == "dxt1" else "dxt5"
        options = ["-define", f"dds:compression={compression}", "-define", "dds:mipmaps=20"]
    else:
        options = {"jpg": ["-quality", "99"], "png": [], "tga": ["-compress", "RLE"]}[parts[0]]
    return ["mogrify", "-path", out, "-format", parts[0], *options, *photos]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--photos")
    parser.add_argument("--count", type=int, default=16)
    parser.add_argument("--size", default="2048x1024")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--formats", default="dds,png,jpg,tga")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="skarvel-bench-")
    try:
        # The program keeps its settings beside itself: a private copy keeps the build's copy untouched.
        bin_dir = os.path.join(scratch, "bin")
        os.makedirs(bin_dir)
        for name in ("skarvel-cli", "skarvel-decode"):
            shutil.copy2(os.path.join(os.path.dirname(os.path.abspath(args.cli)), name), bin_dir)
        cli = os.path.join(bin_dir, "skarvel-cli")
        folder = args.photos or os.path.join(scratch, "photos")
        corpus = folder
        if not args.photos:
            corpus = make_photos(folder, args.count, args.size)
        photos = sorted(glob.glob(os.path.join(folder, "*.jpg")))
        print(f"{len(photos)} photographs ({corpus}), {args.jobs} jobs, "
              f"median of {args.repeat} rounds taken in turns; ImageMagick's DDS is DXT5 (it writes no DXT3)")
        print(f"{'format':18} {'tool':12} {'files/s':>8} {'peak MB':>8} {'PSNR dB':>8}")
        for target in args.formats.split(","):
            tools = ("skarvel-cli", "ImageMagick")
            times = {tool: [] for tool in tools}
            peaks = {tool: [] for tool in tools}
            outs = {tool: os.path.join(scratch, f"{tool}-{target.replace(':', '-')}") for tool in tools}
            # The two tools take turns, the first place alternating, so that a
            # busy spell of the machine falls on both; the ratio is the median
            # of each round's ratio.
            for round_number in range(args.repeat):
                order = tools if round_number % 2 == 0 else tools[::-1]
                for tool in order:
                    out = outs[tool]
                    shutil.rmtree(out, ignore_errors=True)
                    os.makedirs(out)
                    command = ours(cli, photos, out, target, args.jobs) if tool == "skarvel-cli" else theirs(
                        photos, out, target)
                    elapsed, peak = run_measured(command, scratch)
                    times[tool].append(elapsed)
                    peaks[tool].append(peak)
            results = {}
            for tool in tools:
                rate = len(photos) / statistics.median(times[tool])
                quality = None
                if extension(target) == "dds":
                    quality = statistics.mean(
                        psnr(p, os.path.join(outs[tool], os.path.splitext(os.path.basename(p))[0] + ".dds"))
                        for p in photos)
                results[tool] = (rate, max(peaks[tool]) / 1024, quality)
                shown = f"{quality:8.2f}" if quality is not None else f"{'':8}"
                print(f"{target:18} {tool:12} {rate:8.2f} {max(peaks[tool]) / 1024:8.1f} {shown}", flush=True)
            (_, our_peak, our_q), (_, their_peak, their_q) = results["skarvel-cli"], results["ImageMagick"]
            speedup = statistics.median(t / o for o, t in zip(times["skarvel-cli"], times["ImageMagick"]))
            line = f"{target:18} {'ratio':12} {speedup:7.2f}x {our_peak / their_peak:7.2f}x"
            if our_q is not None:
                line += f" {our_q - their_q:+7.2f} dB"
            print(line, flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
