#!/usr/bin/python3
"""Conversion benchmark: skarvel-cli against another build of it and ImageMagick on one folder of photographs.

Converts the folder to DDS (DXT3 with a mip-map chain), PNG, JPEG and TGA with
every tool in the same run, several times, and prints the median files per
second, the peak memory and, for DDS, the mean PSNR of the top level against
the source as ImageMagick's `compare` measures it, with our figures' ratios to
each peer's. The tools take turns, and a speed ratio is the median of the
rounds' ratios.

"CPU ms" is the processor time per file of the tool and every helper it
waited for (user and system, median of the rounds): on a busy machine it
moves far less than the wall time, so its ratio backs the files/s ratio.

Peak memory is measured twice. "peak MB" is the largest resident set of any
one process of the tool (the tool or a helper it waited for), from the timed
rounds. "tree MB" is the largest sum, at one moment, of the proportional set
sizes of the tool's whole process tree (our decode helpers and encoder
children included, pages shared after a fork counted once), sampled every few
milliseconds in rounds of their own after the timed ones, so that the
sampling costs the timed rounds nothing.

With --baseline-cli, another build of skarvel-cli (with its skarvel-decode
beside it) is measured side by side, in the same turns, on the same inputs.
With --inputs, the photographs are first written by ImageMagick in each of
those formats (lossless ones hold the same pixels), and every input format is
converted to every output format.

ImageMagick 6 writes no DXT3, so it is asked for DXT5 where we write DXT3;
for an opaque picture (all the photographs) it writes DXT1 whatever it is
asked, so its files are half the size of our DXT3 ones (the colour blocks
are the same kind; DXT3 adds a block of explicit alpha). It converts with
--jobs mogrify processes at a time, each given its share of the files and
one thread, as skarvel-cli converts --jobs files at a time
(--magick-processes 1 leaves it one process with its own threads).

With --bc7e BC7ENC (richgel999/bc7enc_rdo's command line built with its ISPC
encoder, see ../shared/peers/), a format dds:bc7 (dds:bc7:fast, dds:bc7:best
for our other efforts) is also converted by bc7e at --bc7e-level: --jobs
shell loops at a time, each running `bc7enc -U -uN -g -q IN.png OUT.dds` on
its share of the files with one thread. bc7enc reads PNG only and makes no
mip-maps, so it converts the png inputs alone and its files hold the top
level only, while ours hold the full chain; ImageMagick 6 writes no BC7.
The PSNR of BC7 files is measured with Pillow (ImageMagick 6 cannot read
them).

  convert_bench.py --cli build/bin/skarvel-cli [--baseline-cli OTHER/bin/skarvel-cli] [--baseline-name NAME]
                   [--photos DIR] [--count N] [--size WxH] [--repeat R] [--jobs J]
                   [--inputs jpg,png,tga,bmp] [--formats dds,png,jpg,tga,dds:dxt1,dds:dxt5:nodither,...]
                   [--magick all|dds|none] [--magick-processes P] [--memory-rounds M]
                   [--bc7e BC7ENC [--bc7e-level N]]

A format dds:NAME converts with `--dds-format NAME` (full chains) against
ImageMagick's DXT1 for dxt1 and DXT5 otherwise; dds:NAME:nodither adds
`--no-dither`, so that both tools encode the same pixels, and dds:NAME:fast
or dds:NAME:best `--fast` or `--best`.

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

OURS = "skarvel-cli"
MAGICK = "ImageMagick"


def start_all(commands, cwd, env=None):
    return [subprocess.Popen(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            for command in commands]


def reap(process):
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"failed ({process.returncode}): {' '.join(process.args[:6])} ...")
    return usage


def run_measured(commands, cwd, env=None):
    """Seconds until every command is done, the processor seconds of them and their helpers, and the largest
    resident kilobytes of any one of their processes."""
    start = time.perf_counter()
    usages = [reap(process) for process in start_all(commands, cwd, env)]
    elapsed = time.perf_counter() - start
    return elapsed, sum(u.ru_utime + u.ru_stime for u in usages), max(u.ru_maxrss for u in usages)


def parents_by_pid():
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                fields = stat.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses: the fields after it follow the last ')'.
        after_name = fields[fields.rfind(b")") + 2:].split()
        parents[int(entry)] = int(after_name[1])
    return parents


def descendants(roots):
    parents = parents_by_pid()
    tree = set(pid for pid in roots if pid in parents)
    grew = True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in tree and pid not in tree:
                tree.add(pid)
                grew = True
    return tree


def proportional_kilobytes(pid):
    """The process's proportional set size (its resident set where smaps_rollup is missing), or 0 once gone."""
    for name, key in ((f"/proc/{pid}/smaps_rollup", b"Pss:"), (f"/proc/{pid}/status", b"VmRSS:")):
        try:
            with open(name, "rb") as source:
                for line in source:
                    if line.startswith(key):
                        return int(line.split()[1])
        except (OSError, ValueError):
            continue
    return 0


def run_sampled(commands, cwd, env=None, interval=0.004):
    """The largest sum, at one sampling, of the proportional set sizes of the commands' process trees (KB)."""
    processes = start_all(commands, cwd, env)
    roots = [process.pid for process in processes]
    highest = 0
    while any(process.poll() is None for process in processes):
        highest = max(highest, sum(proportional_kilobytes(pid) for pid in descendants(roots)))
        time.sleep(interval)
    for process in processes:
        if process.returncode != 0:
            raise SystemExit(f"failed ({process.returncode}): {' '.join(process.args[:6])} ...")
    return highest


WALLPAPERS = "/usr/share/wallpapers/*/contents/images/2560x1600.jpg"


def make_photos(folder, count, size):
    os.makedirs(folder, exist_ok=True)
    wallpapers = sorted(glob.glob(WALLPAPERS))[:count]
    if wallpapers:
        for i, source in enumerate(wallpapers):
            target = os.path.join(folder, f"photo-{i:03d}.jpg")
            # ImageMagick warns of some wallpapers' XMP packets (and of the copies' later); the pixels are whole.
            subprocess.run(["convert", source, "-resize", f"{size}!", "-type", "TrueColor", "-quality", "92", target],
                           check=True, stderr=subprocess.DEVNULL)
        return "plasma-workspace-wallpapers photographs scaled to " + size
    for i in range(count):
        target = os.path.join(folder, f"photo-{i:03d}.jpg")
        subprocess.run(["convert", "-seed", str(1000 + i), "-size", size, "plasma:fractal", "-blur", "0x1",
                        "-quality", "92", target], check=True)
    return "plasma fractal pictures of " + size


# How ImageMagick writes the inputs of each format: 24-bit colour, TGA
# uncompressed, BMP with the common 40-byte header. ImageMagick 6.9 stores a
# TGA's rows top first under a header that says bottom first unless told the
# orientation; Pillow, DevIL and our reader then read it upside down.
INPUT_OPTIONS = {"png": ["PNG24:"], "tga": ["-orient", "TopLeft", "TGA:"], "bmp": ["BMP3:"]}


def make_inputs(photos, folder, kind):
    """The photographs in format `kind` (jpg: the photographs themselves)."""
    if kind == "jpg":
        return photos
    os.makedirs(folder, exist_ok=True)
    made = []
    for photo in photos:
        target = os.path.join(folder, os.path.splitext(os.path.basename(photo))[0] + "." + kind)
        *options, prefix = INPUT_OPTIONS[kind]
        subprocess.run(["convert", photo, "-type", "TrueColor", *options, prefix + target], check=True,
                       stderr=subprocess.DEVNULL)
        made.append(target)
    return made


def pillow_psnr(reference, candidate):
    # Pillow reads BC7 DDS files; the bench runs under the system Python that has it.
    import numpy
    from PIL import Image
    with Image.open(reference) as ref, Image.open(candidate) as got:
        a = numpy.asarray(ref.convert("RGB"), dtype=numpy.float64)
        b = numpy.asarray(got.convert("RGB"), dtype=numpy.float64)
    mse = float(numpy.mean((a - b) ** 2))
    return float("inf") if mse == 0 else 10 * numpy.log10(255.0 ** 2 / mse)


def psnr(reference, candidate, target="dds"):
    if is_bc7(target):
        return pillow_psnr(reference, candidate)
    done = subprocess.run(["compare", "-metric", "PSNR", reference, candidate, "null:"], capture_output=True,
                          text=True)
    # The figure leads compare's output; ImageMagick may add warnings after it.
    found = re.match(r"\s*(inf|[0-9.]+)", done.stderr)
    if not found:
        raise SystemExit(f"compare gave no PSNR for {candidate}: {done.stderr.strip()}")
    return float(found.group(1))


def extension(target):
    return target.split(":")[0]


def cli_commands(cli, inputs, out, target, jobs):
    parts = target.split(":")
    options = []
    if len(parts) > 1:
        flags = {"nodither": "--no-dither", "fast": "--fast", "best": "--best"}
        options = ["--dds-format", parts[1]] + [flags[part] for part in parts[2:] if part in flags]
    return [[cli, "-t", parts[0], *options, "-j", str(jobs), "-o", out, "--log", os.path.join(out, "Skarv.xml"),
             *inputs]]


def magick_commands(inputs, out, target, processes):
    parts = target.split(":")
    if parts[0] == "dds":
        compression = "dxt1" if len(parts) > 1 and parts[1] == "dxt1" else "dxt5"
        options = ["-define", f"dds:compression={compression}", "-define", "dds:mipmaps=20"]
    else:
        options = {"jpg": ["-quality", "99"], "png": [], "tga": ["-compress", "RLE"]}[parts[0]]
    shares = [inputs[i::processes] for i in range(processes)]
    return [["mogrify", "-path", out, "-format", parts[0], *options, *share] for share in shares if share]


def bc7e_commands(bc7enc, level, inputs, out, processes):
    shares = [inputs[i::processes] for i in range(processes)]
    loop = ('out=$1; shift; for f; do n=$(basename "$f" .png); '
            f'"{bc7enc}" -U -u{level} -g -q "$f" "$out/$n.dds" >/dev/null || exit 1; done')
    return [["sh", "-c", loop, "sh", out, *share] for share in shares if share]


def is_bc7(target):
    parts = target.split(":")
    return parts[0] == "dds" and len(parts) > 1 and parts[1] == "bc7"


def output_megabytes(out, target):
    suffix = "." + extension(target)
    return sum(os.path.getsize(os.path.join(out, name)) for name in os.listdir(out) if name.endswith(suffix)) / 2**20


class Tool:
    def __init__(self, name, commands, env=None):
        self.name = name
        self.commands = commands  # (inputs, out, target) -> list of commands run at once
        self.env = env


def private_copy(cli, bin_dir):
    # The program keeps its settings beside itself: a private copy keeps the build's copy untouched.
    os.makedirs(bin_dir)
    for name in ("skarvel-cli", "skarvel-decode"):
        shutil.copy2(os.path.join(os.path.dirname(os.path.abspath(cli)), name), bin_dir)
    return os.path.join(bin_dir, "skarvel-cli")


def make_tools(args, scratch):
    cli = private_copy(args.cli, os.path.join(scratch, "bin"))
    tools = [Tool(OURS, lambda inputs, out, target: cli_commands(cli, inputs, out, target, args.jobs))]
    if args.baseline_cli:
        baseline = private_copy(args.baseline_cli, os.path.join(scratch, "baseline-bin"))
        tools.append(Tool(args.baseline_name, lambda inputs, out, target: cli_commands(baseline, inputs, out, target,
                                                                                        args.jobs)))
    processes = args.magick_processes or args.jobs
    # Several mogrify processes at once share the cores as our jobs do; each keeps to one thread.
    env = dict(os.environ, MAGICK_THREAD_LIMIT="1") if processes > 1 else None
    tools.append(Tool(MAGICK, lambda inputs, out, target: magick_commands(inputs, out, target, processes), env))
    if args.bc7e:
        # bc7enc parallelises its blocks with OpenMP; one thread each, as our jobs and the mogrify processes.
        tools.append(Tool(bc7e_name(args), lambda inputs, out, target: bc7e_commands(
            os.path.abspath(args.bc7e), args.bc7e_level, inputs, out, args.jobs), dict(os.environ, OMP_NUM_THREADS="1")))
    return tools


def bc7e_name(args):
    return f"bc7e -u{args.bc7e_level}"


def converts(tool, args, kind, target):
    if tool.name == MAGICK:
        return magick_converts(args.magick, target) and not is_bc7(target)
    if args.bc7e and tool.name == bc7e_name(args):
        return is_bc7(target) and kind == "png"
    return True


def magick_converts(choice, target):
    return choice == "all" or (choice == "dds" and extension(target) == "dds")


def measure_pair(tools, inputs, scratch, label, target, args):
    """Each tool's rounds: seconds, largest single-process resident KB, and its output folder."""
    times = {tool.name: [] for tool in tools}
    processor = {tool.name: [] for tool in tools}
    peaks = {tool.name: [] for tool in tools}
    outs = {tool.name: os.path.join(scratch, "out", f"{tool.name}-{label}") for tool in tools}

    def fresh(out):
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)

    # The tools take turns, the first place moving round, so that a busy
    # spell of the machine falls on all; a ratio is the median of each
    # round's ratio.
    for round_number in range(args.repeat):
        shift = round_number % len(tools)
        for tool in tools[shift:] + tools[:shift]:
            fresh(outs[tool.name])
            elapsed, cpu, peak = run_measured(tool.commands(inputs, outs[tool.name], target), scratch, tool.env)
            times[tool.name].append(elapsed)
            processor[tool.name].append(cpu)
            peaks[tool.name].append(peak)
    trees = {tool.name: 0 for tool in tools}
    for _ in range(args.memory_rounds):
        for tool in tools:
            fresh(outs[tool.name])
            trees[tool.name] = max(trees[tool.name],
                                   run_sampled(tool.commands(inputs, outs[tool.name], target), scratch, tool.env))
    return times, processor, peaks, trees, outs


def report_pair(tools, inputs, label, target, measured):
    times, processor, peaks, trees, outs = measured
    results = {}
    for tool in tools:
        name = tool.name
        rate = len(inputs) / statistics.median(times[name])
        quality = None
        if extension(target) == "dds":
            quality = statistics.mean(
                psnr(source, os.path.join(outs[name], os.path.splitext(os.path.basename(source))[0] + ".dds"),
                     target)
                for source in inputs)
        results[name] = (max(peaks[name]) / 1024, trees[name] / 1024, output_megabytes(outs[name], target), quality)
        peak, tree, size, _ = results[name]
        cpu_ms = statistics.median(processor[name]) / len(inputs) * 1000
        shown = f"{quality:8.2f}" if quality is not None else f"{'':8}"
        tree_shown = f"{tree:8.1f}" if tree else f"{'':8}"
        print(f"{label:16} {name:12} {rate:8.2f} {cpu_ms:8.1f} {peak:8.1f} {tree_shown} {size:8.1f} {shown}",
              flush=True)
    ours = results[OURS]
    for tool in tools[1:]:
        theirs = results[tool.name]
        speedup = statistics.median(t / o for o, t in zip(times[OURS], times[tool.name]))
        # Processor time per file, the reverse way round as files/s: ours over theirs, lower is better.
        cpu_ratio = statistics.median(o / t for o, t in zip(processor[OURS], processor[tool.name]))
        tree_ratio = f"{ours[1] / theirs[1]:7.2f}x" if theirs[1] else f"{'':8}"
        line = (f"{label:16} {'/ ' + tool.name:12} {speedup:7.2f}x {cpu_ratio:7.2f}x {ours[0] / theirs[0]:7.2f}x "
                f"{tree_ratio} {ours[2] / theirs[2]:7.2f}x")
        if ours[3] is not None:
            line += f" {ours[3] - theirs[3]:+7.2f} dB"
        print(line, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--baseline-cli", help="another skarvel-cli build, measured side by side")
    parser.add_argument("--baseline-name", default="baseline")
    parser.add_argument("--photos")
    parser.add_argument("--count", type=int, default=16)
    parser.add_argument("--size", default="2048x1024")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--inputs", default="jpg", help="input formats among jpg,png,tga,bmp")
    parser.add_argument("--formats", default="dds,png,jpg,tga")
    parser.add_argument("--magick", choices=("all", "dds", "none"), default="all",
                        help="the output formats ImageMagick converts to as well")
    parser.add_argument("--magick-processes", type=int, default=0, help="mogrify processes at once (default: --jobs)")
    parser.add_argument("--memory-rounds", type=int, default=1, help="rounds sampling the process trees' memory")
    parser.add_argument("--bc7e", help="bc7enc built with bc7e, for dds:bc7 formats on png inputs")
    parser.add_argument("--bc7e-level", type=int, default=2, help="bc7e's -u level (default 2)")
    args = parser.parse_args()
    for kind in args.inputs.split(","):
        if kind != "jpg" and kind not in INPUT_OPTIONS:
            parser.error(f"unknown input format {kind}")

    scratch = tempfile.mkdtemp(prefix="skarvel-bench-")
    try:
        tools = make_tools(args, scratch)
        folder = args.photos or os.path.join(scratch, "photos")
        corpus = folder
        if not args.photos:
            corpus = make_photos(folder, args.count, args.size)
        photos = sorted(glob.glob(os.path.join(folder, "*.jpg")))
        print(f"{len(photos)} photographs ({corpus}), {args.jobs} jobs, median of {args.repeat} rounds taken in "
              f"turns; ImageMagick writes DXT1 for opaque pictures whatever it is asked")
        print("ratio lines, ours against the peer: files/s ours/theirs and CPU ms ours/theirs (each the median "
              "of the rounds' ratios), the rest ours/theirs of the figures above, PSNR as a difference")
        print(f"{'input>output':16} {'tool':12} {'files/s':>8} {'CPU ms':>8} {'peak MB':>8} {'tree MB':>8} "
              f"{'out MB':>8} {'PSNR dB':>8}")
        for kind in args.inputs.split(","):
            inputs = make_inputs(photos, os.path.join(scratch, "inputs", kind), kind)
            for target in args.formats.split(","):
                pair_tools = [tool for tool in tools if converts(tool, args, kind, target)]
                label = f"{kind}>{target}"
                measured = measure_pair(pair_tools, inputs, scratch, label.replace(":", "-").replace(">", "-"),
                                        target, args)
                report_pair(pair_tools, inputs, label, target, measured)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
