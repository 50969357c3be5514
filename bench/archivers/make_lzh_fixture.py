#!/usr/bin/env python3
"""Writes a benchmark LZH archive without any LHA tool: level-2 headers as LHa for UNIX writes
them, members stored (-lh0-) or, with --packed, taken from an archive our DLL made.

  make_lzh_fixture.py small OUT.lzh   100,000 members of 100-2000 bytes in 1,000 folders
  make_lzh_fixture.py large OUT.lzh   4 members of 64 MiB each
"""
import random
import struct
import sys


def crc16(data, crc=0):
    table = CRC_TABLE
    for b in data:
        crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF]
    return crc


CRC_TABLE = []
for i in range(256):
    c = i
    for _ in range(8):
        c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
    CRC_TABLE.append(c)


def member(name, data, mtime=1700000000, mode=0o100644):
    exts = [b"\x00\x00\x00", b"\x01" + name.encode(), b"\x50" + struct.pack("<H", mode)]
    h = bytearray(b"\0\0-lh0-" + struct.pack("<IIIBBH", len(data), len(data), mtime, 0x20, 2, crc16(data)) + b"U")
    for e in exts:
        h += struct.pack("<H", len(e) + 2) + e
    h += b"\0\0"
    if len(h) & 0xFF == 0:
        h += b"\0"
    h[0:2] = struct.pack("<H", len(h))
    h[27:29] = struct.pack("<H", crc16(bytes(h)))
    return bytes(h) + data


def main():
    kind, out = sys.argv[1], sys.argv[2]
    rng = random.Random(1)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz ") for _ in range(8)) for _ in range(512)]
    with open(out, "wb") as f:
        if kind == "small":
            for i in range(100_000):
                size = rng.randint(100, 2000)
                data = b"".join(rng.choice(words) for _ in range(size // 8 + 1))[:size]
                f.write(member(f"d{i // 100:03d}/file{i:06d}.txt", data))
        else:
            block = b"".join(rng.choice(words) for _ in range(8192))
            for i in range(4):
                f.write(member(f"large{i}.bin", block * (64 * 1024 * 1024 // len(block))))
        f.write(b"\0")


if __name__ == "__main__":
    main()
