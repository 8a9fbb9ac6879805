#!/usr/bin/python3
"""The Python module's block encoding against the C++ API's on one large picture, in one run.

    /usr/bin/python3 bench/python_module_bench.py --build BUILD [--picture FILE] [--rounds R]
                                                 [--formats bc1,bc7] [--efforts fast,normal]

BUILD holds bench/api_encode_bench (the C++ API, timed inside the program)
and python/skarvel*.so. Each round times one encode_blocks call in the C++
program and one skarvel.encode call here, taking turns, on every core
(threads=0: wall time) and on one thread (processor time); a ratio is the
median of the rounds' ratios, Python's time over the C++ one's (1.00: no
overhead; the target is at most 1.05). Without --picture, the first
plasma-workspace-wallpapers photograph (2560x1600) is used.
"""
import argparse
import glob
import os
import statistics
import subprocess
import sys
import time


def cpp_seconds(program, picture, block_format, effort, threads):
    # Two runs, the second timed: the first pays for the fresh process's page faults, which a
    # long-lived caller (and the Python process after its first round) no longer does.
    done = subprocess.run([program, picture, block_format, effort, str(threads), "2"], check=True,
                          capture_output=True, text=True)
    wall, cpu = (float(value) for value in done.stdout.splitlines()[-1].split())
    return wall if threads == 0 else cpu


def python_seconds(skarvel, pixels, block_format, effort, threads):
    cpu = time.process_time()
    start = time.perf_counter()
    skarvel.encode(pixels, block_format, effort=effort, threads=threads)
    return time.perf_counter() - start if threads == 0 else time.process_time() - cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--picture")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--formats", default="bc1,bc7")
    parser.add_argument("--efforts", default="fast,normal")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import skarvel

    picture = args.picture or sorted(glob.glob("/usr/share/wallpapers/*/contents/images/2560x1600.jpg"))[0]
    program = os.path.join(args.build, "bench", "api_encode_bench")
    pixels, facts = skarvel.read(picture)
    print(f"{picture}: {facts['width']}x{facts['height']}, {args.rounds} rounds taken in turns, {os.cpu_count()} cores")
    print(f"{'format':8} {'effort':8} {'threads':>8} {'C++ s':>8} {'Python s':>9} {'Python/C++':>11}")
    for block_format in args.formats.split(","):
        for effort in args.efforts.split(","):
            for threads in (0, 1):
                cpp, python = [], []
                for round_number in range(args.rounds):
                    turns = [lambda: cpp.append(cpp_seconds(program, picture, block_format, effort, threads)),
                             lambda: python.append(python_seconds(skarvel, pixels, block_format, effort, threads))]
                    for turn in (turns if round_number % 2 == 0 else turns[::-1]):
                        turn()
                ratio = statistics.median(p / c for p, c in zip(python, cpp))
                shown = "all" if threads == 0 else "1"
                print(f"{block_format:8} {effort:8} {shown:>8} {statistics.median(cpp):8.3f} "
                      f"{statistics.median(python):9.3f} {ratio:10.3f}x", flush=True)


if __name__ == "__main__":
    main()
