#!/usr/bin/env bash
# The whole benchmark suite in one command (bench/README.md describes it):
#   bash bench/run_all.sh [build dir]          (default build/bench-release)
# Configures and builds a Release build when the folder has none, installs the peer tools that are
# missing, writes the corpora into a scratch folder under /tmp, packs them with the reference tools
# and with arctool, and measures listing, extraction, writing and the viewer path side by side
# with hyperfine. Tables and raw JSON land in $RESULTS (default /tmp/arckit-bench-results).
#   QUICK=1   small corpora (a fiftieth), one run each: a smoke run (bench/README.md says how long)
#   RUNS, WRITE_RUNS, SECTIONS, SETS, SETS_<set>, SCALE_MEMBERS, SCALE_FORMATS: see bench/README.md
#   KEEP=1    keeps the scratch folder ($BENCH_WORK, default /tmp/arckit-bench)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
build=$(realpath -m "${1:-$source_dir/build/bench-release}")
work=${BENCH_WORK:-/tmp/arckit-bench}
results=${RESULTS:-/tmp/arckit-bench-results}
if [[ ${QUICK:-0} == 1 ]]; then
  scale=50
  export RUNS=${RUNS:-1} WRITE_RUNS=${WRITE_RUNS:-1}
  export SETS_small=${SETS_small:-zip tar tar.gz tar.bz2 tar.xz tar.zst 7z lzh arj cab}
  export SETS_wide=${SETS_wide:-zip tar.gz 7z lzh}
  export SETS_large=${SETS_large:-zip tar.gz tar.zst tar.xz 7z lzh arj cab}
  # 1,000,000 members take most of an hour to write, pack and extract: the full run only.
  export SCALE_MEMBERS=${SCALE_MEMBERS:-10000 100000} SCALE_FORMATS=${SCALE_FORMATS:-zip tar tar.gz}
else
  scale=1
fi
sets=${SETS:-small wide large}
case $work in /tmp/?*) ;; *) echo "BENCH_WORK must be a folder under /tmp" >&2; exit 2 ;; esac

# shellcheck source=archivers/bench_tools.sh
source "$here/archivers/bench_tools.sh"
need hyperfine hyperfine
need bsdtar libarchive-tools
need 7zz 7zip
need zip zip
need unzip unzip
need lhasa lhasa
need jlha jlha-utils
need arj arj
need gcab gcab
need zstd zstd
need xz xz-utils
need bzip2 bzip2
need /usr/bin/time time
need taskset util-linux

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARCKIT_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --parallel "${JOBS:-3}" --target arctool header_walk viewer_open \
  unlha32 unzip32 zip32j lmzip32 tar32 sevenzip32 unarj32j cab32 unrar32 >/dev/null

load_before=$(cut -d' ' -f1 /proc/loadavg)
export LC_ALL=C.UTF-8
unset TZ  # as on a default machine
corpus="$work/corpus-$scale"
if [[ ! -f "$corpus/.complete" ]]; then
  rm -rf "$corpus"
  echo "== corpus (set, files, bytes) in $corpus"
  python3 "$here/suite/make_corpus.py" "$corpus" small large wide --scale "$scale"
  touch "$corpus/.complete"
fi
if [[ " ${SECTIONS:-scale} " == *" scale "* ]]; then
  for count in ${SCALE_MEMBERS:-10000 100000 1000000}; do
    if [[ ! -f "$corpus/.complete-n$count" ]]; then
      rm -rf "$corpus/n$count"
      echo "== corpus of $count members in $corpus/n$count"
      python3 "$here/suite/make_corpus.py" "$corpus" "n$count"
      touch "$corpus/.complete-n$count"
    fi
  done
fi
mkdir -p "$work/archives" "$results"
[[ ${KEEP:-0} == 1 ]] || trap 'rm -rf "$work"' EXIT

SETS=$sets python3 -u "$here/suite/run_suite.py" "$build" "$corpus" "$work/archives" "$results"

{
  echo "# ArcKit benchmark suite, $(date -u +%Y-%m-%d) on $(lscpu | sed -n 's/^Model name: *//p'),"
  echo "# $(nproc) CPUs, $(free -g | awk '/^Mem:/ { print $2 }') GiB, $(uname -r); scale 1/$scale, RUNS=${RUNS:-3}"
  echo
  cat "$results/summary.md"
  echo
  cat "$results/results.md"
} >"$results/report.md"
python3 "$here/chart.py" "$results/ratios.json" "$results/ratios.svg" \
  --title "ArcKit / best peer, $(date -u +%Y-%m-%d), load $load_before to $(cut -d' ' -f1 /proc/loadavg), scale 1/$scale"
echo
cat "$results/report.md"
echo "(tables and hyperfine JSON in $results)"
