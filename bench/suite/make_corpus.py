#!/usr/bin/env python3
"""Writes the benchmark suite's file trees into OUT/<set>/ (the same bytes and times on every run):

  small   100,000 files of 100 B to 4 KiB (text-like) in 1,000 folders of 100 (small/dNNN/fNNNNN.txt)
  large   20 files of 51.2 MiB, about 1 GiB, of mixed compressibility: text, random, alternating
          64 KiB blocks of both, and mostly zero, five files each (large/<kind>NN.<ext>)
  wide    20,000 first-level folders of 5 files each (wide/wNNNNN/fNNNNNN.txt)
  nN      N files of 16 to 256 bytes (text-like) in folders of 100 (nN/dNNNNN/fNNNNNNN.txt): the
          member-count series (n10000, n100000, n1000000); --scale does not apply to it

  make_corpus.py OUT SET... [--scale S]     S divides the file counts and sizes (QUICK=1 uses 50)
Prints "<set>\t<files>\t<bytes>" per set written.
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "archivers"))
from make_zip_corpus import FIXED_TIME, MIB, text_chunk, write_small  # noqa: E402

LARGE_FILES = 20
LARGE_FILE_SIZE = 1024 * MIB // LARGE_FILES  # 51.2 MiB
LARGE_KINDS = ("text", "random", "mixed", "sparse")


def large_chunks(kind, size, rng, text, random_block):
    block = 64 * 1024
    for i in range(size // block):
        if kind == "text":
            cut = (i * 7919) % (len(text) - block)  # a moving window: no 32 KiB repeats in a row
            yield text[cut:cut + block]
        elif kind == "random" or (kind == "mixed" and i % 2):
            yield rng.randbytes(block)
        elif kind == "mixed":
            cut = (i * block) % (len(text) - block)
            yield text[cut:cut + block]
        elif i % 16 == 0:  # sparse: one random 4 KiB block per MiB, zeros elsewhere
            cut = (i * 4096) % (len(random_block) - 4096)
            yield random_block[cut:cut + 4096] + bytes(block - 4096)
        else:
            yield bytes(block)


def write_large(out, rng, scale):
    os.makedirs(out, exist_ok=True)
    text = text_chunk(rng, 4 * MIB)
    random_block = rng.randbytes(4 * MIB)
    size = max(64 * 1024, int(LARGE_FILE_SIZE / scale) // (64 * 1024) * (64 * 1024))
    total = 0
    for n in range(LARGE_FILES):
        kind = LARGE_KINDS[n % len(LARGE_KINDS)]
        path = os.path.join(out, f"{kind}{n:02d}.{'txt' if kind == 'text' else 'bin'}")
        with open(path, "wb") as f:
            for chunk in large_chunks(kind, size, rng, text, random_block):
                f.write(chunk)
                total += len(chunk)
        os.utime(path, (FIXED_TIME, FIXED_TIME))
    return LARGE_FILES, total


def write_members(out, rng, count):
    """count small files in folders of 100: what a listing or an extraction pays per member."""
    pool = text_chunk(rng, 1 * MIB)
    total = 0
    for n in range(count):
        folder = os.path.join(out, f"d{n // 100:05d}")
        if n % 100 == 0:
            os.makedirs(folder, exist_ok=True)
        size = rng.randint(16, 256)
        start = rng.randrange(0, len(pool) - size)
        path = os.path.join(folder, f"f{n:07d}.txt")
        with open(path, "wb") as f:
            f.write(pool[start:start + size])
        os.utime(path, (FIXED_TIME, FIXED_TIME))
        total += size
    return count, total


def main():
    args = [a for a in sys.argv[1:]]
    scale = 1.0
    if "--scale" in args:
        i = args.index("--scale")
        scale = float(args[i + 1])
        del args[i:i + 2]
    out, sets = args[0], args[1:] or ["small", "large", "wide"]
    for name in sets:
        rng = random.Random(f"arckit-suite-{name}")
        target = os.path.join(out, name)
        if name == "small":
            files, size = write_small(target, rng, max(2, int(1000 / scale)), 100, "d", "f")
        elif name == "large":
            files, size = write_large(target, rng, scale)
        elif name == "wide":
            files, size = write_small(target, rng, max(2, int(20000 / scale)), 5, "w", "f")
        elif name[:1] == "n" and name[1:].isdigit():
            files, size = write_members(target, rng, int(name[1:]))
        else:
            sys.exit(f"unknown set {name}")
        for folder, _, _ in os.walk(target, topdown=False):
            os.utime(folder, (FIXED_TIME, FIXED_TIME))
        print(f"{name}\t{files}\t{size}")


if __name__ == "__main__":
    main()
