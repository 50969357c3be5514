#!/usr/bin/env python3
"""Copies a compression corpus of four kinds from what the machine has into OUT/<kind>/:

  text        prose: editor help files, licences, package documentation (no NUL in the first 4 KiB)
  source      C and C++ headers, then Python modules
  binary      ELF executables and shared libraries
  compressed  gzip/xz/bzip2 files, jars, PNGs

Files are taken in sorted path order until the kind's byte budget is full, so the same machine
gives the same corpus. Copies are named NNNNN-<name> (no collisions, extensions kept).

  make_lzh_corpus.py OUT [--scale S]    budgets 12/16/16/8 MB, times S
"""
import glob
import os
import shutil
import sys

KINDS = {
    "text": (12_000_000, ["/usr/share/vim/vim*/doc", "/usr/share/common-licenses", "/usr/share/doc"],
             lambda name, head: (name.endswith((".txt", ".md", ".rst")) or "." not in name) and b"\0" not in head),
    "source": (16_000_000, ["/usr/include", "/usr/lib/python3"],
               lambda name, head: name.endswith((".h", ".hpp", ".hh", ".c", ".cc", ".py")) and b"\0" not in head),
    "binary": (16_000_000, ["/usr/bin", "/usr/lib/x86_64-linux-gnu", "/usr/lib"],
               lambda name, head: head.startswith(b"\x7fELF")),
    "compressed": (8_000_000, ["/usr/share/man", "/usr/share/doc", "/usr/share"],
                   lambda name, head: name.endswith((".gz", ".xz", ".bz2", ".jar", ".png", ".zip"))),
}
MIN_SIZE = 1024
MAX_SIZE = 4_000_000  # so that a kind is several files, not one large one


def candidates(roots):
    seen = set()
    for root in (p for pattern in roots for p in sorted(glob.glob(pattern))):
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                if path in seen or os.path.islink(path):
                    continue
                seen.add(path)
                yield path


def main():
    out = sys.argv[1]
    scale = float(sys.argv[sys.argv.index("--scale") + 1]) if "--scale" in sys.argv else 1.0
    for kind, (budget, roots, wanted) in KINDS.items():
        budget = int(budget * scale)
        target = os.path.join(out, kind)
        os.makedirs(target, exist_ok=True)
        total = count = 0
        for path in candidates(roots):
            try:
                size = os.path.getsize(path)
                if size < (MIN_SIZE if kind != "compressed" else 16 * MIN_SIZE) or size > MAX_SIZE or total + size > budget:
                    continue
                with open(path, "rb") as f:
                    head = f.read(4096)
            except OSError:
                continue
            if not wanted(os.path.basename(path), head):
                continue
            count += 1
            try:
                shutil.copyfile(path, os.path.join(target, f"{count:05d}-{os.path.basename(path)}"))
            except OSError:
                count -= 1
                continue
            total += size
            if total > budget - MIN_SIZE:
                break
        print(f"{kind}\t{count}\t{total}")


if __name__ == "__main__":
    main()
