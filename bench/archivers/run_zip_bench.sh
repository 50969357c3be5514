#!/usr/bin/env bash
# Benchmarks of arctool on ZIP archives against Info-ZIP (unzip, zip) and bsdtar, with hyperfine
# (warm page cache, medians):
#   list      arctool list, unzip -l, bsdtar -tvf
#   extract   arctool extract, unzip -q -o, bsdtar -xf
#             both on small.zip (100,000 members of 100 B-4 KiB in 1,000 folders) and on large.zip
#             (four members of 256 MiB: text, random, half and half, mostly zero; about 1 GiB)
#   delete    one 256 MiB member out of large.zip: arctool delete against zip -d, and against
#             making the archive of the remaining members afresh (arctool add at its default
#             level and at zip's -6, zip)
#   add       1,000 small files in 10 folders into large.zip: arctool add against zip
# The corpora come from make_zip_corpus.py (the same bytes and times on every run); both archives
# are made by Debian's zip (-6, members in sorted order, no folder entries), so that every tool
# reads the same files. Everything is made in a scratch folder under /tmp and deleted afterwards.
#   bash bench/archivers/run_zip_bench.sh [build dir]     (default build/release-bench)
# A build dir without a CMakeCache.txt is configured as a Release build without tests and viewers.
# RUNS (default 3) sets hyperfine's runs per command; SLOW_RUNS (default 2) those of re-creating
# the 1 GiB archive.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build/release-bench}
runs=${RUNS:-3}
slow_runs=${SLOW_RUNS:-2}

# shellcheck source=bench_tools.sh
source "$here/bench_tools.sh"
need hyperfine hyperfine
need unzip unzip
need zip zip
need bsdtar libarchive-tools

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARCKIT_BUILD_TESTS=OFF \
    -DARCKIT_BUILD_GUI=OFF >/dev/null
fi
cmake --build "$build" --parallel 4 --target arctool unzip32 zip32j lmzip32 >/dev/null
arctool="$build/bin/arctool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8
summary="$work/summary.md"
corpus="$work/corpus"

# Median seconds of one command in a hyperfine JSON export.
median_of() {
  python3 -c 'import json,sys; print(next(r["median"] for r in json.load(open(sys.argv[1]))["results"] if r["command"] == sys.argv[2]))' "$1" "$2"
}
# A / B with D decimals (default 2).
ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.{int(sys.argv[3])}f}")' "$1" "$2" "${3:-2}"; }
# One table row: what, the JSON export, arctool's name in it, then the peers' names in it.
rows() {
  local what=$1 json=$2 ours=$3
  shift 3
  local a
  a=$(median_of "$json" "$ours")
  for peer in "$@"; do
    local p
    p=$(median_of "$json" "$peer")
    printf '| %s | %.3f | %s | %.3f | %s |\n' "$what" "$a" "$peer" "$p" "$(ratio "$a" "$p")" >>"$summary"
  done
}
# A zip of DIR's members under corpus/, in sorted order, without folder entries.
make_zip() { (cd "$corpus" && find "$2" -type f | sort | zip -q -D -@ "$1"); }

echo "== corpus (set, files, bytes)"
python3 "$here/make_zip_corpus.py" "$corpus" | tee "$work/corpus.txt"
make_zip "$work/small.zip" small
make_zip "$work/large.zip" large
ls -l "$work"/*.zip

{
  echo "| operation | arctool s | peer | peer s | arctool/peer |"
  echo "|---|---|---|---|---|"
} >"$summary"

out="$work/out"
for kind in small large; do
  archive="$work/$kind.zip"
  echo "== $kind.zip: list"
  # Listing large.zip takes milliseconds: no shell in between, and hyperfine's own count of runs.
  hyperfine -N --warmup 3 --min-runs "$runs" --export-json "$work/list.json" \
    -n arctool "$arctool list $archive" \
    -n "unzip -l" "unzip -l $archive" \
    -n "bsdtar -tvf" "bsdtar -tvf $archive"
  rows "list $kind.zip" "$work/list.json" arctool "unzip -l" "bsdtar -tvf"
  echo "== $kind.zip: extract"
  hyperfine --warmup 1 --runs "$runs" --prepare "rm -rf $out; mkdir -p $out" --export-json "$work/extract.json" \
    -n arctool "$arctool extract $archive $out" \
    -n "unzip -q -o" "unzip -q -o $archive -d $out" \
    -n "bsdtar -xf" "bsdtar -xf $archive -C $out"
  rows "extract $kind.zip" "$work/extract.json" arctool "unzip -q -o" "bsdtar -xf"
  rm -rf "$out"
done

# Every changing command works on a fresh copy of the 1 GiB archive (the copy is not timed).
base="$work/large.zip"
copy="$work/copy.zip"
victim=large/random.bin
echo "== large.zip: delete $victim"
hyperfine --warmup 1 --runs "$runs" --prepare "cp $base $copy" --export-json "$work/delete.json" \
  -n arctool "$arctool delete $copy $victim" \
  -n "zip -d" "zip -q -d $copy $victim"
rows "delete one member of large.zip" "$work/delete.json" arctool "zip -d"
# The result of the delete, checked once: three members left, all sound.
cp "$base" "$copy" && "$arctool" delete "$copy" "$victim" >/dev/null
unzip -tq "$copy" && [[ $(unzip -Z1 "$copy" | wc -l) == 3 ]]
rm -f "$copy"

echo "== large.zip: made afresh without $victim"
remaining=$(cd "$corpus" && find large -type f ! -path "$victim" | sort | tr '\n' ' ')
hyperfine --runs "$slow_runs" --prepare "rm -f $copy" --export-json "$work/recreate.json" \
  -n arctool "$arctool add $copy -C $corpus $remaining" \
  -n "arctool -6" "$arctool add $copy -o jm=6 -C $corpus $remaining" \
  -n zip "cd $corpus && zip -q -D $copy $remaining"
# arctool add deflates at level 9 unless told otherwise, zip at 6: the second row is like for like.
rows "make large.zip less one member afresh" "$work/recreate.json" arctool zip
rows "the same, arctool add -o jm=6" "$work/recreate.json" "arctool -6" zip
d=$(median_of "$work/delete.json" arctool) r=$(median_of "$work/recreate.json" arctool)
rm -f "$copy"

echo "== large.zip: add 1,000 files"
hyperfine --warmup 1 --runs "$runs" --prepare "cp $base $copy" --export-json "$work/add.json" \
  -n arctool "$arctool add $copy -o r=1 -C $corpus more" \
  -n zip "cd $corpus && zip -q -r -D $copy more"
rows "add 1,000 files to large.zip" "$work/add.json" arctool zip
cp "$base" "$copy" && "$arctool" add "$copy" -o r=1 -C "$corpus" more >/dev/null
unzip -tq "$copy" && [[ $(unzip -Z1 "$copy" | wc -l) == 1004 ]]
rm -f "$copy"

{
  echo
  echo "arctool delete takes $(ratio "$d" "$r" 3) of the time arctool add takes to make the same archive afresh."
} >>"$summary"

echo
cat "$summary"
