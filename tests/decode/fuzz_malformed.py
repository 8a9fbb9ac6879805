#!/usr/bin/python3
"""A small mutation fuzzer for the image decoder.

Mutates the bundled samples (cuts, flipped bytes, header fields set to huge
values) and runs each mutant through the decoding helper, the way the
converter does, with a short time limit. Mutants that crash the helper, hang
it or make it run out of memory are copied into OUT_DIR, named by format,
fault and a short hash, e.g. tga-crash-3f2a9c01.tga; the ones worth keeping
are then renamed after their fault and committed as fixtures.

  fuzz_malformed.py HELPER SAMPLES_DIR OUT_DIR [ITERATIONS_PER_FILE] [SEED]
"""
import hashlib
import os
import random
import struct
import subprocess
import sys

PROTOCOL_HEADER = struct.Struct("<4s13IQ")
IL_OUT_OF_MEMORY = 0x0502
TIMEOUT_SECONDS = 3
MEMORY_BYTES = 512 << 20


def run_helper(helper, path):
    """Returns 'crash', 'hang', 'huge', 'ok' or 'failed'."""
    arguments = [helper, "0", "1", str(0x0602), str(MEMORY_BYTES), str(TIMEOUT_SECONDS + 2), path]
    try:
        done = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        return "hang"
    if done.returncode < 0 or len(done.stdout) < PROTOCOL_HEADER.size:
        return "crash"
    fields = PROTOCOL_HEADER.unpack(done.stdout[: PROTOCOL_HEADER.size])
    status, il_error = fields[2], fields[3]
    if status != 0 and il_error == IL_OUT_OF_MEMORY:
        return "huge"
    return "ok" if status == 0 else "failed"


def mutate(data, rng):
    data = bytearray(data)
    choice = rng.randrange(5)
    if choice == 0:  # cut short
        return bytes(data[: rng.randrange(1, max(2, len(data)))])
    if choice == 1:  # a few random bytes anywhere
        for _ in range(rng.randrange(1, 8)):
            data[rng.randrange(len(data))] = rng.randrange(256)
        return bytes(data)
    if choice == 2:  # a header byte set to an extreme
        limit = min(len(data), 160)
        for _ in range(rng.randrange(1, 4)):
            data[rng.randrange(limit)] = rng.choice([0x00, 0x7F, 0x80, 0xFF])
        return bytes(data)
    if choice == 3:  # a 32-bit header field set to a huge value
        at = rng.randrange(0, max(1, min(len(data), 160) - 4))
        data[at : at + 4] = struct.pack("<I", rng.choice([0x7FFFFFFF, 0xFFFFFFFF, 0x10000, 0x8000, 0xFFFF]))
        return bytes(data)
    # header kept, body replaced by noise and cut
    keep = min(len(data), rng.randrange(8, 160))
    return bytes(data[:keep]) + bytes(rng.randrange(256) for _ in range(rng.randrange(0, 64)))


def main():
    helper, samples, out_dir = sys.argv[1:4]
    iterations = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    rng = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else 1)
    os.makedirs(out_dir, exist_ok=True)
    scratch = os.path.join(out_dir, "current")
    found = {}
    for name in sorted(os.listdir(samples)):
        extension = os.path.splitext(name)[1]
        if extension not in (".bmp", ".dds", ".jpg", ".png", ".psd", ".tga"):
            continue
        original = open(os.path.join(samples, name), "rb").read()
        for _ in range(iterations):
            mutant = mutate(original, rng)
            with open(scratch + extension, "wb") as f:
                f.write(mutant)
            fault = run_helper(helper, scratch + extension)
            if fault in ("crash", "hang", "huge"):
                digest = hashlib.sha1(mutant).hexdigest()[:8]
                target = os.path.join(out_dir, f"{extension[1:]}-{fault}-{digest}{extension}")
                with open(target, "wb") as f:
                    f.write(mutant)
                found[(extension, fault)] = found.get((extension, fault), 0) + 1
                print(f"{fault:5} {name} -> {target} ({len(mutant)} bytes)", flush=True)
        os.remove(scratch + extension)
    print("found:", {f"{e} {k}": n for (e, k), n in sorted(found.items())})


if __name__ == "__main__":
    main()
