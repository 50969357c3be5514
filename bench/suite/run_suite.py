#!/usr/bin/env python3
"""Runs the side-by-side measurements of run_all.sh with hyperfine and writes the results.

  run_suite.py BUILD CORPUS WORK RESULTS

BUILD holds bin/arctool, bin/header_walk, bin/viewer_open and the DLLs; CORPUS the trees of
make_corpus.py (small, large, wide); WORK is scratch space for the archives and extractions;
RESULTS receives results.md (the tables), summary.md (the short table) and the hyperfine JSON.
The environment chooses what runs (defaults in brackets):
  RUNS [3]            hyperfine runs of each listing, extraction and viewer open
  WRITE_RUNS [1]      runs of each packing (the last run's archive is the one read afterwards)
  SETS [small wide large], SETS_<set> (the formats measured on that set: DEFAULT_SETS)
  SECTIONS [list extract view scale]: the packing (the writing figures) always runs
  SCALE_MEMBERS [10000 100000 1000000], SCALE_FORMATS [zip tar tar.gz 7z lzh]: the member-count
    series (section scale): every format packed, listed and extracted at each count (sets nN)
RESULTS also receives ratios.json (ours / best peer per set, format and operation: chart.py draws it).
Every command runs under /usr/bin/time, so the peak memory of each run is recorded beside it.
"""
import json
import os
import shlex
import statistics
import subprocess
import sys
from dataclasses import dataclass, field

TIME = "/usr/bin/time -f %M -a -o"

# The default formats per set. A cabinet holds at most 65,535 files, so it is on the large set only.
DEFAULT_SETS = {
    "small": "zip tar tar.gz tar.bz2 tar.xz tar.zst 7z lzh arj",
    "wide": "zip tar.gz 7z lzh",
    "large": "zip tar.gz tar.zst tar.xz 7z lzh arj cab",
}


@dataclass
class Format:
    """How the reference tool packs a set, and how each peer lists and extracts the result."""
    pack_name: str                  # the reference writer, as the tables name it
    pack: str                       # run in the corpus folder; {arc} the archive, {set} the tree
    listers: dict = field(default_factory=dict)    # peer name: command ({arc})
    extractors: dict = field(default_factory=dict)  # peer name: (command ({arc}, {out}), run in {out}?)
    floor_options: str = ""         # libarchive options of the header walk; None: it cannot read it
    ours_options: str = ""          # arctool add options
    magic: bytes = b""              # the first bytes of an archive of this format


def tar_format(flag, magic, name, pack_flag=None):
    # 7-Zip lists a compressed tar as the one stream inside: only the plain tar is compared with it.
    # arctool list prints sizes and times, so the peers are asked for theirs too (-v).
    listers = {"tar -tv": f"tar {flag} -tvf {{arc}}".replace("  ", " "), "bsdtar -tvf": "bsdtar -tvf {arc}"}
    if not flag:
        listers["7zz l"] = "7zz l {arc}"
    return Format(
        pack_name=name,
        pack=f"tar {pack_flag or flag} -cf {{arc}} {{set}}",
        listers=listers,
        extractors={"tar -x": (f"tar {flag} -xf {{arc}} -C {{out}}", False),
                    "bsdtar -xf": ("bsdtar -xf {arc} -C {out}", False)},
        magic=magic)


BSDTAR_LIST = {"bsdtar -tvf": "bsdtar -tvf {arc}", "7zz l": "7zz l {arc}"}
BSDTAR_EXTRACT = {"bsdtar -xf": ("bsdtar -xf {arc} -C {out}", False), "7zz x": ("7zz x -y -bd -o{out} {arc}", False)}

FORMATS = {
    "zip": Format(pack_name="zip -r", pack="zip -q -r -D {arc} {set}",
                  listers={"unzip -l": "unzip -l {arc}", **BSDTAR_LIST},
                  extractors={"unzip -q": ("unzip -q -o {arc} -d {out}", False), **BSDTAR_EXTRACT},
                  ours_options="-o r=1", magic=b"PK\x03\x04"),
    "tar": tar_format("", b"", "tar -cf"),
    "tar.gz": tar_format("-z", b"\x1f\x8b", "tar -czf"),
    "tar.bz2": tar_format("-j", b"BZh", "tar -cjf"),
    # Our xz and zstd compress on every CPU: so does the reference, with the compressors' -T0.
    "tar.xz": tar_format("-J", b"\xfd7zXZ\x00", "tar -I 'xz -T0'", "-I 'xz -T0'"),
    "tar.zst": tar_format("--zstd", b"\x28\xb5\x2f\xfd", "tar -I 'zstd -T0'", "-I 'zstd -T0'"),
    "7z": Format(pack_name="7zz a", pack="7zz a -bd {arc} {set}",
                 listers={"7zz l": "7zz l {arc}", "bsdtar -tvf": "bsdtar -tvf {arc}"},
                 extractors={"7zz x": ("7zz x -y -bd -o{out} {arc}", False),
                             "bsdtar -xf": ("bsdtar -xf {arc} -C {out}", False)},
                 magic=b"7z\xbc\xaf\x27\x1c"),
    "lzh": Format(pack_name="jlha a", pack="jlha aq {arc} {set}",
                  listers={"lhasa l": "lhasa l {arc}", **BSDTAR_LIST},
                  extractors={"lhasa x": ("lhasa xq {arc}", True), **BSDTAR_EXTRACT},
                  floor_options="lha:hdrcharset=CP932", magic=b""),
    "arj": Format(pack_name="arj a", pack="arj a -r -y {arc} {set}",
                  listers={"arj l": "arj l {arc}", "7zz l": "7zz l {arc}"},
                  extractors={"arj x": ("arj x -y {arc} {out}/", False),
                              "7zz x": ("7zz x -y -bd -o{out} {arc}", False)},
                  floor_options=None, magic=b"\x60\xea"),
    "cab": Format(pack_name="gcab -c -z", pack="gcab -c -z {arc} {files}",
                  listers={"gcab -t": "gcab -t {arc}", **BSDTAR_LIST},
                  extractors={"gcab -x": ("gcab -x -C {out} {arc}", False), **BSDTAR_EXTRACT},
                  ours_options="-o r=1", magic=b"MSCF"),
}


class Suite:
    def __init__(self, build, corpus, work, results):
        self.bin = os.path.join(build, "bin")
        self.corpus, self.work, self.results = corpus, work, results
        self.runs = int(os.environ.get("RUNS", "3"))
        self.write_runs = int(os.environ.get("WRITE_RUNS", "1"))
        self.rows = {"list": [], "extract": [], "write": [], "view": []}
        self.members = {}
        os.makedirs(os.path.join(results, "json"), exist_ok=True)
        os.makedirs(os.path.join(work, "mem"), exist_ok=True)

    def arctool(self):
        return os.path.join(self.bin, "arctool")

    def archive(self, set_name, fmt, who):
        return os.path.join(self.work, f"{set_name}-{who}.{fmt}")

    # One hyperfine run of several commands; returns {name: (median s, peak KiB)}.
    def hyperfine(self, label, commands, runs, prepare=None, warmup=0):
        args = ["hyperfine", "--style", "basic", "--runs", str(runs), "--warmup", str(warmup),
                "--export-json", os.path.join(self.results, "json", f"{label}.json")]
        # One preparation for all, or one per command in their order.
        for step in [prepare] if isinstance(prepare, str) else prepare or []:
            args += ["--prepare", step]
        mem_files = {}
        for name, (command, cwd) in commands.items():
            mem = os.path.join(self.work, "mem", f"{label}-{len(mem_files)}.txt")
            open(mem, "w").close()
            mem_files[name] = mem
            timed = f"{TIME} {mem} {command}"
            args += ["-n", name, f"cd {shlex.quote(cwd)} && {timed}" if cwd else timed]
        print(f"== {label}", flush=True)
        subprocess.run(args, check=True, stdout=sys.stdout)
        with open(os.path.join(self.results, "json", f"{label}.json")) as f:
            medians = {r["command"]: r["median"] for r in json.load(f)["results"]}
        return {name: (medians[name], peak_kib(mem_files[name])) for name in commands}

    def pack(self, set_name, fmt):
        layout = FORMATS[fmt]
        ref, ours = self.archive(set_name, fmt, "ref"), self.archive(set_name, fmt, "ours")
        files = ""
        if "{files}" in layout.pack:  # gcab takes files, not folders
            files = " ".join(sorted(os.path.join(d, n)[len(self.corpus) + 1:]
                                    for d, _, ns in os.walk(os.path.join(self.corpus, set_name)) for n in ns))
        ref_cmd = layout.pack.format(arc=ref, set=set_name, files=files)
        ours_cmd = f"{self.arctool()} -q add {ours} {layout.ours_options} -C {self.corpus} {set_name}"
        ref_name = layout.pack_name
        result = self.hyperfine(f"write-{set_name}-{fmt}",
                                {"arctool add": (ours_cmd, None), ref_name: (ref_cmd, self.corpus)},
                                self.write_runs, prepare=[f"rm -f {ours}", f"rm -f {ref}"])
        sizes = {who: os.path.getsize(self.archive(set_name, fmt, who)) for who in ("ref", "ours")}
        self.rows["write"].append((set_name, fmt, result, ref_name, sizes, self.check_ours(set_name, fmt)))

    # Our archive in the format it is named for, with every file, as an independent reader sees it.
    def check_ours(self, set_name, fmt):
        ours = self.archive(set_name, fmt, "ours")
        layout = FORMATS[fmt]
        with open(ours, "rb") as f:
            head = f.read(8)
        if fmt == "tar":
            with open(ours, "rb") as f:
                f.seek(257)
                right = f.read(5) == b"ustar"
        elif fmt == "lzh":
            right = head[2:4] == b"-l"
        else:
            right = head.startswith(layout.magic)
        if not right:
            return "not " + fmt
        # bsdtar reads every format here but ARJ; 7-Zip reads that. Folders are not counted.
        reader_name = "7zz l" if fmt == "arj" else "bsdtar"
        reader = ["7zz", "l", "-ba", ours] if fmt == "arj" else ["bsdtar", "-tf", ours]
        listing = subprocess.run(reader, capture_output=True, text=True, errors="replace")
        if fmt == "arj":  # "2026-01-01 00:00:00 ....A  2221  549  small/d000/f00296.txt"
            count = sum(1 for w in map(str.split, listing.stdout.splitlines()) if len(w) > 2 and "D" not in w[2])
        else:
            count = sum(1 for line in listing.stdout.splitlines() if not line.endswith("/"))
        wanted = self.file_count(set_name)
        return f"{reader_name}: ok" if listing.returncode == 0 and count == wanted else \
            f"{reader_name}: {count} of {wanted} files, exit {listing.returncode}"

    def file_counts_seen(self):
        return list(self.members)

    def file_count(self, set_name):
        if set_name not in self.members:
            self.members[set_name] = sum(len(ns) for _, _, ns in os.walk(os.path.join(self.corpus, set_name)))
        return self.members[set_name]

    def listing(self, set_name, fmt):
        layout = FORMATS[fmt]
        ref = self.archive(set_name, fmt, "ref")
        commands = {"arctool list": (f"{self.arctool()} list {ref}", None)}
        if layout.floor_options is not None:
            walk = os.path.join(self.bin, "header_walk")
            commands["libarchive walk (floor)"] = (f"{walk} {ref} {layout.floor_options}".rstrip(), None)
        for peer, command in layout.listers.items():
            commands[peer] = (command.format(arc=ref), None)
        result = self.hyperfine(f"list-{set_name}-{fmt}", commands, self.runs, warmup=1)
        self.rows["list"].append((set_name, fmt, result))

    def extraction(self, set_name, fmt):
        layout = FORMATS[fmt]
        ref = self.archive(set_name, fmt, "ref")
        out = os.path.join(self.work, "out")
        # -C: the folder as the word after the archive costs a listing first, to see it names no member.
        commands = {"arctool extract": (f"{self.arctool()} -q extract {ref} -C {out}", None)}
        for peer, (command, inside) in layout.extractors.items():
            commands[peer] = (command.format(arc=ref, out=out), out if inside else None)
        result = self.hyperfine(f"extract-{set_name}-{fmt}", commands, self.runs,
                                prepare=f"rm -rf {out}; mkdir -p {out}")
        subprocess.run(["rm", "-rf", out], check=True)
        self.rows["extract"].append((set_name, fmt, result))

    def viewer(self, set_name, fmt, cores=None):
        program = os.path.join(self.bin, "viewer_open")
        if not os.path.exists(program):
            return
        ref = self.archive(set_name, fmt, "ref")
        mem = os.path.join(self.work, "mem", f"view-{set_name}-{fmt}-{cores}.txt")
        open(mem, "w").close()
        prefix = ["taskset", "-c", cores] if cores else []
        samples = []
        for _ in range(self.runs):
            done = subprocess.run(prefix + ["/usr/bin/time", "-f", "%M", "-a", "-o", mem, program, ref],
                                  capture_output=True, text=True, env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
            if done.returncode != 0:
                print(done.stderr, file=sys.stderr)
                return
            samples.append(json.loads(done.stdout.strip().splitlines()[-1]))
        with open(os.path.join(self.results, "json", f"view-{set_name}-{fmt}-{cores or 'all'}.json"), "w") as f:
            json.dump(samples, f, indent=1)
        median = {k: statistics.median(s[k] for s in samples) for k in samples[0]}
        self.rows["view"].append((set_name, fmt, cores, median, peak_kib(mem)))


def peak_kib(path):
    with open(path) as f:
        values = [int(line) for line in f if line.strip().isdigit()]
    return max(values) if values else 0


def seconds(value):
    return f"{value:.3f}" if value >= 0.1 else f"{value * 1000:.1f} ms"


def mib(kib):
    return f"{kib / 1024:.0f}"


def write_tables(suite, path, summary_path):
    lines = []
    per_file_tar = {}  # set: GNU tar's seconds per file from the plain tar
    for set_name, fmt, result in suite.rows["extract"]:
        if fmt == "tar" and "tar -x" in result:
            per_file_tar[set_name] = result["tar -x"][0] / suite.file_count(set_name)
    summary = ["| set | format | list: arctool / floor | list: arctool / best peer | extract: arctool / best peer |"
               " extract µs per file (GNU tar from .tar) | write: arctool / reference (size) |",
               "|---|---|---|---|---|---|---|"]
    table = {}
    ratios = []      # for chart.py
    per_member = {}  # (format, operation): {set: (ours s, best peer s, peer)}
    for section, title, ours_name in (("list", "Listing", "arctool list"), ("extract", "Extraction", "arctool extract")):
        lines += [f"## {title}", "", "| set | format | arctool s | MiB | peer | peer s | MiB | arctool / peer |",
                  "|---|---|---|---|---|---|---|---|"]
        for set_name, fmt, result in suite.rows[section]:
            ours_s, ours_mem = result[ours_name]
            peers = [(p, r) for p, r in result.items() if p != ours_name]
            for peer, (peer_s, peer_mem) in peers:
                lines.append(f"| {set_name} | {fmt} | {seconds(ours_s)} | {mib(ours_mem)} | {peer} | {seconds(peer_s)} |"
                             f" {mib(peer_mem)} | {ours_s / peer_s:.2f} |")
            real_peers = [(p, r) for p, r in peers if "floor" not in p]
            best = min(real_peers, key=lambda pr: pr[1][0])
            entry = table.setdefault((set_name, fmt), {})
            entry[section] = f"{ours_s / best[1][0]:.2f} ({best[0]})"
            ratios.append({"set": set_name, "format": fmt, "operation": section, "peer": best[0],
                           "ratio": ours_s / best[1][0]})
            per_member.setdefault((fmt, section), {})[set_name] = (ours_s, best[1][0], best[0])
            if section == "list":
                floor = result.get("libarchive walk (floor)")
                entry["floor"] = f"{ours_s / floor[0]:.2f}" if floor else "—"
            else:
                per_file = ours_s / suite.file_count(set_name)
                tar = per_file_tar.get(set_name)
                entry["per_file"] = f"{per_file * 1e6:.0f} / {tar * 1e6:.0f}" if tar else f"{per_file * 1e6:.0f}"
        lines.append("")
    lines += ["## Writing", "", "| set | format | arctool s | MiB | reference | ref s | MiB | time ours / ref |"
              " size ours / ref | our archive read back |", "|---|---|---|---|---|---|---|---|---|---|"]
    for set_name, fmt, result, ref_name, sizes, check in suite.rows["write"]:
        ours_s, ours_mem = result["arctool add"]
        ref_s, ref_mem = result[ref_name]
        ratio = sizes["ours"] / sizes["ref"]
        lines.append(f"| {set_name} | {fmt} | {seconds(ours_s)} | {mib(ours_mem)} | {ref_name} | {seconds(ref_s)} |"
                     f" {mib(ref_mem)} | {ours_s / ref_s:.2f} | {ratio:.3f} | {check} |")
        table.setdefault((set_name, fmt), {})["write"] = f"{ours_s / ref_s:.2f} ({ratio:.2f})" + \
            ("" if check.endswith("ok") else f" {check}")
        ratios.append({"set": set_name, "format": fmt, "operation": "write", "peer": ref_name, "ratio": ours_s / ref_s})
        per_member.setdefault((fmt, "write"), {})[set_name] = (ours_s, ref_s, ref_name)
    lines += ["", "## The viewer path (LoadArchive + first ShowPath, then a second open; ms)", "",
              "| set | format | cores | members | LoadArchive | ShowPath | first total | second open | peak MiB |",
              "|---|---|---|---|---|---|---|---|---|"]
    for set_name, fmt, cores, m, peak in suite.rows["view"]:
        lines.append(f"| {set_name} | {fmt} | {cores or 'all'} | {int(m['members'])} | {m['load_ms']:.0f} |"
                     f" {m['show_ms']:.0f} | {m['first_ms']:.0f} | {m['second_ms']:.0f} | {mib(peak)} |")
    lines += scaling_table(suite, per_member)
    for (set_name, fmt), e in table.items():
        summary.append(f"| {set_name} | {fmt} | {e.get('floor', '')} | {e.get('list', '')} | {e.get('extract', '')} |"
                       f" {e.get('per_file', '')} | {e.get('write', '')} |")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(summary_path, "w") as f:
        f.write("\n".join(summary) + "\n")
    with open(os.path.join(os.path.dirname(path), "ratios.json"), "w") as f:
        json.dump(ratios, f, indent=1)


# Time per member is flat when the largest count costs at most this much more per member than the smallest.
FLAT = 1.25


def member_sets(suite):
    return sorted((s for s in suite.file_counts_seen() if s[:1] == "n" and s[1:].isdigit()), key=lambda s: int(s[1:]))


# µs per member, ours beside the best peer, at each member count, and whether ours stays flat.
def scaling_table(suite, per_member):
    sets = member_sets(suite)
    if not sets:
        return []
    counts = [f"{int(s[1:]):,}" for s in sets]
    lines = ["", "## Time per member at " + ", ".join(counts) + " members",
             "", "µs per member: ours / the best peer's (that peer), and ours / theirs. \"Flat\": ours per member at "
             f"the largest count is at most {FLAT}× ours at the smallest.", "",
             "| format | operation | " + " | ".join(counts) + " | ours per member, largest / smallest |",
             "|---|---|" + "---|" * len(sets) + "---|"]
    for (fmt, op), by_set in per_member.items():
        have = [s for s in sets if s in by_set]
        if not have:
            continue
        cells = []
        for s in sets:
            if s not in by_set:
                cells.append("")
                continue
            ours_s, peer_s, peer = by_set[s]
            n = suite.file_count(s)
            cells.append(f"{ours_s / n * 1e6:.1f} / {peer_s / n * 1e6:.1f} ({peer}) {ours_s / peer_s:.2f}")
        first, last = have[0], have[-1]
        growth = (by_set[last][0] / suite.file_count(last)) / (by_set[first][0] / suite.file_count(first))
        verdict = "one count only" if first == last else \
            f"{'flat' if growth <= FLAT else 'grows'}: {growth:.2f}"
        lines.append(f"| {fmt} | {op} | " + " | ".join(cells) + f" | {verdict} |")
    return lines


def main():
    build, corpus, work, results = sys.argv[1:5]
    suite = Suite(build, corpus, work, results)
    sections = os.environ.get("SECTIONS", "list extract view scale").split()
    for set_name in os.environ.get("SETS", "small wide large").split():
        for fmt in os.environ.get(f"SETS_{set_name}", DEFAULT_SETS[set_name]).split():
            suite.pack(set_name, fmt)  # the archives the other sections read
            if "list" in sections:
                suite.listing(set_name, fmt)
            if "extract" in sections:
                suite.extraction(set_name, fmt)
        if "view" in sections:
            for fmt in ("lzh", "zip", "tar.gz", "7z"):
                if fmt in os.environ.get(f"SETS_{set_name}", DEFAULT_SETS[set_name]).split():
                    suite.viewer(set_name, fmt)
            if set_name == "small" and os.cpu_count() > 2:
                suite.viewer(set_name, "lzh", cores="0,1")
        write_tables(suite, os.path.join(results, "results.md"), os.path.join(results, "summary.md"))
        for fmt in os.environ.get(f"SETS_{set_name}", DEFAULT_SETS[set_name]).split():
            for who in ("ref", "ours"):
                if os.path.exists(suite.archive(set_name, fmt, who)):
                    os.remove(suite.archive(set_name, fmt, who))
    if "scale" in sections:
        for count in os.environ.get("SCALE_MEMBERS", "10000 100000 1000000").split():
            set_name = f"n{count}"
            for fmt in os.environ.get("SCALE_FORMATS", "zip tar tar.gz 7z lzh").split():
                suite.pack(set_name, fmt)
                suite.listing(set_name, fmt)
                suite.extraction(set_name, fmt)
                for who in ("ref", "ours"):
                    os.remove(suite.archive(set_name, fmt, who))
                write_tables(suite, os.path.join(results, "results.md"), os.path.join(results, "summary.md"))


if __name__ == "__main__":
    main()
