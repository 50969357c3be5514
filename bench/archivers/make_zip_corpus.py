#!/usr/bin/env python3
"""Writes a deterministic file tree for the ZIP benchmarks into OUT (the same bytes on every run):

  small   100,000 files of 100 B to 4 KiB (text-like, compressible) in 1,000 folders of 100
          (small/dNNN/fNNNNN.txt)
  large   four members of 256 MiB, about 1 GiB in all, of mixed compressibility:
            text.txt    words drawn from a small vocabulary (deflates to about a third)
            random.bin  random bytes (stored or barely shrinks)
            mixed.bin   64 KiB blocks, random and text alternating
            sparse.bin  mostly zero with a random 4 KiB block every 1 MiB
  more    1,000 small files in 10 folders (more/aNN/gNNNN.txt), to add to the large archive

  make_zip_corpus.py OUT [small] [large] [more]    (default: all three)
Prints "<set>\t<files>\t<bytes>" per set written.
"""
import os
import random
import sys

# A fixed time on every file and folder, so that the archives made from the tree are the same too.
FIXED_TIME = 1767225600  # 2026-01-01 00:00:00 UTC

MIB = 1 << 20
LARGE_SIZE = 256 * MIB
WORDS = ("archive member folder header stream deflate stored central directory entry offset "
         "length crc window encoder decoder record listing extract update delete viewer "
         "library dialect handle progress").split()


def text_chunk(rng, size):
    words = []
    total = 0
    while total < size:
        w = rng.choice(WORDS)
        words.append(w)
        total += len(w) + 1
        if rng.random() < 0.08:
            words.append("\n")
    return " ".join(words).encode()[:size]


def write_small(out, rng, folders, per_folder, prefix, name_prefix):
    total = 0
    # A pool of text to slice files from keeps generation fast and the bytes deterministic.
    pool = text_chunk(rng, 4 * MIB)
    n = 0
    for d in range(folders):
        folder = os.path.join(out, f"{prefix}{d:03d}" if folders > 10 else f"{prefix}{d:02d}")
        os.makedirs(folder, exist_ok=True)
        for _ in range(per_folder):
            size = rng.randint(100, 4096)
            start = rng.randrange(0, len(pool) - size)
            path = os.path.join(folder, f"{name_prefix}{n:05d}.txt")
            with open(path, "wb") as f:
                f.write(pool[start:start + size])
            os.utime(path, (FIXED_TIME, FIXED_TIME))
            total += size
            n += 1
    return n, total


def write_large(out, rng):
    os.makedirs(out, exist_ok=True)
    text = text_chunk(rng, 4 * MIB)
    random_block = rng.randbytes(4 * MIB)

    def chunks_text():
        # Rotating the pool keeps deflate from seeing the same 32 KiB twice in a row.
        for i in range(LARGE_SIZE // len(text)):
            cut = (i * 7919) % len(text)
            yield text[cut:] + text[:cut]

    def chunks_random():
        for _ in range(LARGE_SIZE // MIB):
            yield rng.randbytes(MIB)

    def chunks_mixed():
        block = 64 * 1024
        for i in range(LARGE_SIZE // block):
            if i % 2:
                yield rng.randbytes(block)
            else:
                cut = (i * block) % (len(text) - block)
                yield text[cut:cut + block]

    def chunks_sparse():
        for i in range(LARGE_SIZE // MIB):
            cut = (i * 4096) % (len(random_block) - 4096)
            yield random_block[cut:cut + 4096] + bytes(MIB - 4096)

    total = 0
    for name, chunks in (("text.txt", chunks_text), ("random.bin", chunks_random),
                         ("mixed.bin", chunks_mixed), ("sparse.bin", chunks_sparse)):
        with open(os.path.join(out, name), "wb") as f:
            for chunk in chunks():
                f.write(chunk)
                total += len(chunk)
        os.utime(os.path.join(out, name), (FIXED_TIME, FIXED_TIME))
    return 4, total


def main():
    out = sys.argv[1]
    sets = sys.argv[2:] or ["small", "large", "more"]
    for name in sets:
        rng = random.Random(f"arckit-zip-bench-{name}")
        if name == "small":
            files, size = write_small(os.path.join(out, "small"), rng, 1000, 100, "d", "f")
        elif name == "large":
            files, size = write_large(os.path.join(out, "large"), rng)
        elif name == "more":
            files, size = write_small(os.path.join(out, "more"), rng, 10, 100, "a", "g")
        else:
            sys.exit(f"unknown set {name}")
        for folder, dirs, _ in os.walk(os.path.join(out, name), topdown=False):
            os.utime(folder, (FIXED_TIME, FIXED_TIME))
        print(f"{name}\t{files}\t{size}")


if __name__ == "__main__":
    main()
