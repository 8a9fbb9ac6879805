#!/usr/bin/python3
"""Our BC7 and BC1 encoders against the ISPC encoders and rgbcx on corpora of PNG files, in one run.

    /usr/bin/python3 bench/ispc_peers_bench.py --build build-bench --peers /work/peers/bin \\
        [--corpora /work/corpora] [--corpus games-opaque/tune ...] [--runs 3] [--markdown OUT.md]

Peers, run as separate processes on each picture, one thread (OMP_NUM_THREADS=1):
  bc7e   richgel999/bc7enc_rdo's command line with its ISPC encoder: `bc7enc -U -uN -g IN.png OUT.dds`;
         time: the encode time it prints ("Total encoding time", clock() around the block loop).
  ispctc GameTechDev/ISPCTextureCompressor through its small driver: `ispctc -f bc7 -p PROFILE -r RUNS IN OUT`
         (and `-f bc1`); time: the median thread processor time of the encode calls it prints.
Ours and rgbcx, libsquish and stb_dxt in-process: `bc7_bench --corpus` and `dxt_bench --corpus` with
--write-dds, each picture's median thread processor time.

Quality: every DDS file, ours included, is decoded by one decoder, our DDS reader (`bc7_bench --measure`),
and compared with its PNG over the picture's own texels: the mean over the pictures of RGB PSNR, and for
corpora with alpha also RGBA PSNR, colour PSNR weighted by alpha and alpha PSNR. Speed: megapixels of
the pictures' own sizes over the sum of each picture's median time. A run longer than --long seconds is
not repeated (its noise is small beside its length; the slowest levels would otherwise take hours).

Each corpus folder (CORPORA/NAME/HALF, see bench/corpus/make_corpora.py) is reported apart, with the
ratios of the targets: BC7 fast against bc7e -u0 at its speed, default against -u2 at 1.5 times its
speed, best against -u5 at its speed, and at each ISPC profile's speed a PSNR at least its; BC1 default
against rgbcx level 10 at 3 times its speed, best against level 18 at 5 times, fast against level 0 at
1.5 times. On corpora with alpha a BC7 target holds when both the weighted colour and the alpha PSNR do.
"""

import argparse
import math
import os
import re
import resource
import statistics
import subprocess
import sys
import time

BC7E_LEVELS = [0, 1, 2, 3, 4, 5]
ISPC_PROFILES = ["ultrafast", "veryfast", "fast", "basic", "slow"]
OURS_BC7 = ["skarvel fast", "skarvel default", "skarvel best"]
OURS_BC1 = ["skarvel fast", "skarvel quality", "skarvel best DXT1"]
BC1_PEERS_IN_PROCESS = "skarvel,rgbcx,stb_dxt,Cluster DXT1"

# (ours, peer, speed factor) per format; the ISPC profiles are added per corpus.
BC7_TARGETS = [("skarvel fast", "bc7e -u0", 1.0), ("skarvel default", "bc7e -u2", 1.5),
               ("skarvel best", "bc7e -u5", 1.0)]
BC1_TARGETS = [("skarvel quality", "rgbcx level 10", 3.0), ("skarvel best DXT1", "rgbcx level 18", 5.0),
               ("skarvel fast", "rgbcx level 0", 1.5)]


def log(text):
    print(text, file=sys.stderr, flush=True)


def pictures_of(folder):
    return sorted(f for f in os.listdir(folder) if f.endswith(".png"))


def tool_folder(name):
    return name.replace(" ", "_")


class Child:
    """Runs a peer once; its output and the processor time the child used (file reading included)."""

    def __init__(self, cmd, env):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        done = subprocess.run(cmd, env=env, capture_output=True, text=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(cmd)} failed: {done.stderr.strip() or done.stdout.strip()}")
        self.output = done.stdout
        self.cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def repeat(run_once, runs, long_seconds):
    """Median of up to `runs` times; a first time above long_seconds is taken alone."""
    times = [run_once()]
    while len(times) < runs and times[0] <= long_seconds:
        times.append(run_once())
    return statistics.median(times)


def bc7e_time(output):
    m = re.search(r"Total encoding time: ([0-9.]+) secs", output)
    if not m:
        raise RuntimeError("bc7enc printed no encoding time")
    return float(m.group(1))


def ispctc_time(output):
    m = re.search(r"cpu_s_median=([0-9.]+)", output)
    if not m:
        raise RuntimeError("ispctc printed no time")
    return float(m.group(1))


def run_bc7e(peers, level, src, dds, runs, long_seconds, env):
    cmd = [peers["bc7enc"], "-U", f"-u{level}", "-g", src, dds]
    return repeat(lambda: bc7e_time(Child(cmd, env).output), runs, long_seconds)


def run_ispctc(peers, fmt, profile, src, dds, runs, env):
    cmd = [peers["ispctc"], "-f", fmt] + (["-p", profile] if profile else []) + \
          ["-r", str(runs), src, dds]
    return ispctc_time(Child(cmd, env).output)


def run_in_process(binary, folder, runs, dds_root, extra):
    cmd = [binary, "--corpus", folder, "--runs", str(runs), "--write-dds", dds_root] + extra
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed: {done.stderr.strip()}")
    results = {}
    for line in done.stdout.splitlines():
        fields = line.split("\t")
        if fields[0] == "result":
            results[fields[2]] = {"seconds": float(fields[4]), "in_process_rgb": float(fields[5])}
    return results, done.stdout


def measure(bench, pairs, list_path):
    """tool -> list of per-picture squared errors, through our DDS reader."""
    with open(list_path, "w") as f:
        for png, dds, _ in pairs:
            f.write(f"{png}\t{dds}\n")
    done = subprocess.run([bench, "--measure", list_path], capture_output=True, text=True)
    tool_of = {dds: tool for _, dds, tool in pairs}
    errors = {}
    for line in done.stdout.splitlines():
        fields = line.split("\t")
        if fields[0] == "error":
            raise RuntimeError(f"{fields[1]}: {fields[2]}")
        if fields[0] == "measure":
            texels, colour, alpha, weighted, weight = map(float, fields[2:7])
            errors.setdefault(tool_of[fields[1]], []).append((texels, colour, alpha, weighted, weight))
    return errors


def psnr(squared_error, samples):
    if squared_error <= 0 or samples <= 0:
        return 99.0
    return min(99.0, 10 * math.log10(255.0 * 255.0 * samples / squared_error))


def quality(per_picture):
    """Mean over the pictures of each PSNR, as the benchmarks compute it."""
    rgb = [psnr(c, 3 * t) for t, c, a, w, ws in per_picture]
    rgba = [psnr(c + a, 4 * t) for t, c, a, w, ws in per_picture]
    alpha = [psnr(a, t) for t, c, a, w, ws in per_picture]
    weighted = [psnr(w, 3 * ws) for t, c, a, w, ws in per_picture if ws > 0]
    mean = lambda v: sum(v) / len(v) if v else float("nan")
    total = [sum(column) for column in zip(*per_picture)]
    texels, colour, alpha_error, weighted_error, weight = total
    # The error of all the corpus's texels together: a picture that one encoder gets exact and another
    # nearly so (99 dB against 60) does not outweigh the rest, as it does in the mean of PSNR.
    pooled = {"pooled_rgb": psnr(colour, 3 * texels), "pooled_rgba": psnr(colour + alpha_error, 4 * texels),
              "pooled_alpha": psnr(alpha_error, texels), "pooled_weighted": psnr(weighted_error, 3 * weight)}
    return dict(pooled, rgb=mean(rgb), rgba=mean(rgba), alpha=mean(alpha), weighted=mean(weighted))


def has_alpha(bench_output):
    return ", with alpha;" in bench_output


class CorpusRun:
    def __init__(self, args, label):
        self.args = args
        self.label = label
        self.folder = os.path.join(args.corpora, label)
        self.names = pictures_of(self.folder)
        self.work = os.path.join(args.work, label)
        self.env = dict(os.environ, OMP_NUM_THREADS="1")
        self.bc7 = {}  # tool -> {"seconds", "how"}
        self.bc1 = {}
        self.pairs_bc7, self.pairs_bc1 = [], []
        self.alpha = False
        self.megapixels = 0.0

    def ours(self):
        a = self.args
        bc7_bench = os.path.join(a.build, "bench", "bc7_bench")
        dxt_bench = os.path.join(a.build, "bench", "dxt_bench")
        log(f"{self.label}: ours (bc7_bench)")
        results, out = run_in_process(bc7_bench, self.folder, a.runs, os.path.join(a.work, "bc7"),
                                      ["--encoders", ",".join(OURS_BC7)])
        self.alpha = has_alpha(out)
        self.megapixels = float(re.search(r"pictures at their own sizes, ([0-9.]+) megapixels", out).group(1))
        for tool, r in results.items():
            self.bc7[tool] = dict(r, how="thread processor time, in-process")
            folder = os.path.join(a.work, "bc7", self.label, tool_folder(tool))
            self.pairs_bc7 += [(os.path.join(self.folder, n), os.path.join(folder, n[:-4] + ".dds"), tool)
                               for n in self.names]
        if self.alpha or a.skip_bc1:
            return
        log(f"{self.label}: ours, rgbcx, libsquish, stb_dxt (dxt_bench)")
        results, _ = run_in_process(dxt_bench, self.folder, a.runs, os.path.join(a.work, "bc1"),
                                    ["--only", BC1_PEERS_IN_PROCESS])
        for tool, r in results.items():
            self.bc1[tool] = dict(r, how="thread processor time, in-process")
            folder = os.path.join(a.work, "bc1", self.label, tool_folder(tool))
            self.pairs_bc1 += [(os.path.join(self.folder, n), os.path.join(folder, n[:-4] + ".dds"), tool)
                               for n in self.names]

    def peer(self, table, pairs, tool, how, encode_one):
        folder = os.path.join(self.args.work, "peers", self.label, tool_folder(tool))
        os.makedirs(folder, exist_ok=True)
        log(f"{self.label}: {tool}")
        start = time.time()
        seconds = 0.0
        for n in self.names:
            src, dds = os.path.join(self.folder, n), os.path.join(folder, n[:-4] + ".dds")
            seconds += encode_one(src, dds)
            pairs.append((src, dds, tool))
        table[tool] = {"seconds": seconds, "how": how}
        log(f"  {seconds:.2f} s of encoding, {time.time() - start:.0f} s of wall time")

    def peers(self):
        a = self.args
        tools = {t: os.path.join(a.peers, t + a.peer_suffix) for t in ("bc7enc", "ispctc")}
        missing = [t for t, path in tools.items() if not os.path.exists(path)]
        if missing:
            log(f"missing in {a.peers}: {', '.join(missing)} (built by build-ispc-peers.sh); left out")
        bc7e_levels = [] if "bc7enc" in missing else a.bc7e_levels
        ispc_profiles = [] if "ispctc" in missing else a.ispc_profiles
        for level in bc7e_levels:
            self.peer(self.bc7, self.pairs_bc7, f"bc7e -u{level}", "its printed encode time (clock())",
                      lambda s, d, lv=level: run_bc7e(tools, lv, s, d, a.runs, a.long, self.env))
        for profile in ispc_profiles:
            profile = ("alpha_" + profile) if self.alpha else profile
            self.peer(self.bc7, self.pairs_bc7, f"ispctc {profile}", "its thread processor time",
                      lambda s, d, p=profile: run_ispctc(tools, "bc7", p, s, d, a.runs, self.env))
        if not self.alpha and not a.skip_bc1 and "ispctc" not in missing:
            self.peer(self.bc1, self.pairs_bc1, "ispctc bc1", "its thread processor time",
                      lambda s, d: run_ispctc(tools, "bc1", None, s, d, a.runs, self.env))

    def measure(self):
        bench = os.path.join(self.args.build, "bench", "bc7_bench")
        for table, pairs, name in ((self.bc7, self.pairs_bc7, "bc7"), (self.bc1, self.pairs_bc1, "bc1")):
            if not pairs:
                continue
            errors = measure(bench, pairs, os.path.join(self.work, f"{name}-pairs.txt"))
            for tool, per_picture in errors.items():
                table[tool].update(quality(per_picture))
                table[tool]["speed"] = self.megapixels / table[tool]["seconds"]
                # The benchmarks decode in-process with the reader's block decoders: the files must agree.
                if "in_process_rgb" in table[tool] and abs(table[tool]["in_process_rgb"] - table[tool]["rgb"]) > 1e-3:
                    log(f"{self.label}: {tool}: {table[tool]['rgb']:.4f} dB from its files, "
                        f"{table[tool]['in_process_rgb']:.4f} dB in-process")


def met(ours, peer, factor, keys):
    return all(ours[k] >= peer[k] for k in keys) and ours["speed"] >= factor * peer["speed"]


def bc7_rows(run):
    keys = ["weighted", "alpha"] if run.alpha else ["rgb"]
    rows = []
    for ours, peer, factor in BC7_TARGETS:
        if ours in run.bc7 and peer in run.bc7:
            rows.append((ours, peer, factor, run.bc7[ours], run.bc7[peer]))
    for tool, peer in run.bc7.items():
        if tool.startswith("ispctc"):
            # At its speed: the best of our efforts that are at least as fast.
            fast_enough = [o for o in OURS_BC7 if o in run.bc7 and run.bc7[o]["speed"] >= peer["speed"]]
            ours = max(fast_enough, key=lambda o: min(run.bc7[o][k] - peer[k] for k in keys), default=None)
            if ours is None:
                ours = "skarvel fast"
            rows.append((ours, tool, 1.0, run.bc7[ours], peer))
    return rows, keys


def fmt_row(values):
    return "| " + " | ".join(values) + " |"


def target_cell(o, p, factor, keys):
    diff = "/".join(f"{o[k] - p[k]:+.2f}" for k in keys)
    return f"{diff} dB x{o['speed'] / p['speed']:.2f} {'met' if met(o, p, factor, keys) else '**no**'}"


def pooled_view(run):
    """The run's figures with the pooled PSNR in place of the mean over pictures."""
    view = argparse.Namespace(label=run.label, alpha=run.alpha, bc7={}, bc1={})
    for source, target in ((run.bc7, view.bc7), (run.bc1, view.bc1)):
        for tool, r in source.items():
            target[tool] = dict(r, **{k: r["pooled_" + k] for k in ("rgb", "rgba", "weighted", "alpha")})
    return view


def summary(runs, pooled=False):
    """One table of every target, a column per corpus half."""
    if pooled:
        runs = [pooled_view(r) for r in runs]
    lines = [f"\n### Targets, every corpus half, {'pooled PSNR' if pooled else 'mean PSNR of the pictures'} "
             "(dB: RGB; with alpha weighted colour/alpha; speed ratio)\n",
             fmt_row(["target"] + [r.label for r in runs]), fmt_row(["---"] * (len(runs) + 1))]
    names = []
    cells = {}
    for run in runs:
        rows, keys = bc7_rows(run)
        for ours, peer, factor, o, p in rows:
            name = f"BC7 {ours.replace('skarvel ', '')} vs {peer.replace('alpha_', '')} at x{factor:g}"
            if peer.startswith("ispctc"):
                name = f"BC7 at the speed of {peer.replace('alpha_', '')}"
                cells[(name, run.label)] = ours.replace("skarvel ", "") + " " + target_cell(o, p, factor, keys)
            else:
                cells[(name, run.label)] = target_cell(o, p, factor, keys)
            if name not in names:
                names.append(name)
        for ours, peer, factor in BC1_TARGETS:
            if ours in run.bc1 and peer in run.bc1:
                name = f"BC1 {ours.replace('skarvel ', '')} vs {peer} at x{factor:g}"
                cells[(name, run.label)] = target_cell(run.bc1[ours], run.bc1[peer], factor, ["rgb"])
                if name not in names:
                    names.append(name)
    for name in names:
        lines.append(fmt_row([name] + [cells.get((name, r.label), "") for r in runs]))
    return lines


def report(runs, args):
    lines = []
    for run in runs:
        lines.append(f"\n### {run.label}: {len(run.names)} pictures, {run.megapixels:.2f} megapixels, "
                     f"{'with alpha' if run.alpha else 'opaque'}\n")
        lines.append("BC7:\n")
        if run.alpha:
            lines.append(fmt_row(["tool", "RGBA PSNR", "weighted colour PSNR", "alpha PSNR", "RGB PSNR", "MPix/s",
                                  "pooled: weighted; alpha"]))
            lines.append(fmt_row(["---"] * 7))
        else:
            lines.append(fmt_row(["tool", "RGB PSNR", "MPix/s", "pooled RGB PSNR"]))
            lines.append(fmt_row(["---"] * 4))
        for tool, r in sorted(run.bc7.items(), key=lambda kv: -kv[1]["speed"]):
            if run.alpha:
                lines.append(fmt_row([tool, f"{r['rgba']:.3f}", f"{r['weighted']:.3f}", f"{r['alpha']:.3f}",
                                      f"{r['rgb']:.3f}", f"{r['speed']:.3f}",
                                      f"{r['pooled_weighted']:.3f}; {r['pooled_alpha']:.3f}"]))
            else:
                lines.append(fmt_row([tool, f"{r['rgb']:.3f}", f"{r['speed']:.3f}", f"{r['pooled_rgb']:.3f}"]))
        rows, keys = bc7_rows(run)
        lines.append("\nBC7 targets (" + (" and ".join(keys)) + " PSNR):\n")
        lines.append(fmt_row(["ours", "peer", "asked", "PSNR difference", "speed ratio", ""]))
        lines.append(fmt_row(["---"] * 6))
        for ours, peer, factor, o, p in rows:
            diff = ", ".join(f"{k} {o[k] - p[k]:+.3f} dB" for k in keys)
            lines.append(fmt_row([ours, peer, f"its PSNR at x{factor:g}", diff, f"x{o['speed'] / p['speed']:.2f}",
                                  "met" if met(o, p, factor, keys) else "**not met**"]))
        if run.bc1:
            lines.append("\nBC1 (DXT1), RGB PSNR:\n")
            lines.append(fmt_row(["tool", "RGB PSNR", "MPix/s", "pooled RGB PSNR"]))
            lines.append(fmt_row(["---"] * 4))
            for tool, r in sorted(run.bc1.items(), key=lambda kv: -kv[1]["speed"]):
                lines.append(fmt_row([tool, f"{r['rgb']:.3f}", f"{r['speed']:.2f}", f"{r['pooled_rgb']:.3f}"]))
            lines.append("")
            lines.append(fmt_row(["ours", "peer", "asked", "PSNR difference", "speed ratio", ""]))
            lines.append(fmt_row(["---"] * 6))
            for ours, peer, factor in BC1_TARGETS:
                if ours in run.bc1 and peer in run.bc1:
                    o, p = run.bc1[ours], run.bc1[peer]
                    lines.append(fmt_row([ours, peer, f"its PSNR at x{factor:g}", f"{o['rgb'] - p['rgb']:+.3f} dB",
                                          f"x{o['speed'] / p['speed']:.2f}",
                                          "met" if met(o, p, factor, ["rgb"]) else "**not met**"]))
    if len(runs) > 1:
        lines += summary(runs) + summary(runs, pooled=True)
    text = "\n".join(lines) + "\n"
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)


def corpus_labels(corpora):
    labels = []
    for name in sorted(os.listdir(corpora)):
        for half in ("tune", "held-out"):
            if os.path.isdir(os.path.join(corpora, name, half)):
                labels.append(f"{name}/{half}")
    return labels


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder holding bench/bc7_bench and bench/dxt_bench")
    parser.add_argument("--peers", required=True, help="the folder of bc7enc and ispctc")
    parser.add_argument("--peer-suffix", default="",
                        help="'-avx512' for the builds with the AVX-512 ISPC target (bc7enc-avx512, ispctc-avx512)")
    parser.add_argument("--corpora", default="/work/corpora")
    parser.add_argument("--corpus", action="append", help="NAME/HALF under --corpora (default: all)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--long", type=float, default=1.0, help="seconds above which a peer's run is not repeated")
    parser.add_argument("--bc7e-levels", default=",".join(map(str, BC7E_LEVELS)))
    parser.add_argument("--ispc-profiles", default=",".join(ISPC_PROFILES))
    parser.add_argument("--skip-bc1", action="store_true")
    parser.add_argument("--work", default="/tmp/ispc_peers_bench", help="where the DDS files go")
    parser.add_argument("--markdown", help="also write the tables to this file")
    args = parser.parse_args()
    args.bc7e_levels = [int(v) for v in args.bc7e_levels.split(",") if v]
    args.ispc_profiles = [v for v in args.ispc_profiles.split(",") if v]
    runs = []
    for label in args.corpus or corpus_labels(args.corpora):
        run = CorpusRun(args, label)
        os.makedirs(run.work, exist_ok=True)
        run.ours()
        run.peers()
        run.measure()
        runs.append(run)
        report([run], argparse.Namespace(markdown=None))
    report(runs, args)


if __name__ == "__main__":
    main()
