#!/usr/bin/env bash
# Benchmarks of our LZH archiver against independent LHA tools, with hyperfine:
#   read    listing and extraction of generated archives (100,000 small members; 4 members of
#           64 MiB stored; the same 4 packed -lh5- by us) through arctool, beside lhasa and bsdtar,
#           and through UNLHA32.DLL alone (arcbench: the library's own share is the difference)
#   create  packing a corpus (text, source code, binaries, compressed files copied from this
#           machine) with arctool and with jlha, as MB/s of input
#   ratio   packed sizes of the corpus, kind by kind, ours against jlha; our archives are also
#           checked with lhasa t, 7zz t and a round trip through arctool
# Everything is made in a scratch folder and deleted afterwards.
#   bash bench/archivers/run_lzh_bench.sh <build dir configured with -DARCKIT_BUILD_BENCH=ON> [read] [create] [ratio]
# Without a section name all three run. RUNS (default 5) sets hyperfine's runs per command.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
shift
sections=${*:-read create ratio}
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-5}

# shellcheck source=bench_tools.sh
source "$here/bench_tools.sh"
need hyperfine hyperfine
need lhasa lhasa
need bsdtar libarchive-tools
need 7zz 7zip
need jlha jlha-utils

cmake --build "$build" --target arctool arcbench unlha32 >/dev/null
arctool="$build/bin/arctool"
arcbench="$build/bin/arcbench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8
summary="$work/summary.md"
: >"$summary"

# Mean seconds of each command in a hyperfine JSON export, as "name mean" lines.
means() { python3 -c 'import json,sys; [print(r["command"], r["mean"]) for r in json.load(open(sys.argv[1]))["results"]]' "$1"; }
mean_of() { means "$1" | awk -v n="$2" '$1 == n { print $2 }'; }
ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}")' "$1" "$2"; }

if [[ " $sections " == *" read "* ]]; then
  python3 "$here/make_lzh_fixture.py" small "$work/small.lzh"
  python3 "$here/make_lzh_fixture.py" large "$work/large.lzh"
  # The large members again, packed by our encoder, so that extraction also decodes.
  mkdir "$work/large-src"
  (cd "$work/large-src" && lhasa xq "$work/large.lzh")
  "$arctool" add "$work/large-lh5.lzh" -C "$work/large-src" large0.bin large1.bin large2.bin large3.bin >/dev/null
  rm -rf "$work/large-src"
  echo "| archive | operation | arctool s | dll s | lhasa s | bsdtar s | arctool/lhasa | arctool/bsdtar |" >>"$summary"
  echo "|---|---|---|---|---|---|---|---|" >>"$summary"
  for kind in small large large-lh5; do
    archive="$work/$kind.lzh"
    echo "== $kind: $(du -h "$archive" | cut -f1)"
    hyperfine --warmup 1 --runs "$runs" --export-json "$work/list.json" \
      -n arctool "$arctool list $archive" \
      -n dll "$arcbench list $archive" \
      -n lhasa "lhasa l $archive" \
      -n bsdtar "bsdtar -tvf $archive"
    out="$work/out"
    hyperfine --warmup 1 --runs "$runs" --prepare "rm -rf $out; mkdir -p $out" --export-json "$work/extract.json" \
      -n arctool "$arctool extract $archive $out" \
      -n dll "$arcbench extract $archive $out" \
      -n lhasa "cd $out && lhasa xq $archive" \
      -n bsdtar "bsdtar -xf $archive -C $out"
    rm -rf "$out"
    for op in list extract; do
      a=$(mean_of "$work/$op.json" arctool) d=$(mean_of "$work/$op.json" dll)
      l=$(mean_of "$work/$op.json" lhasa) b=$(mean_of "$work/$op.json" bsdtar)
      printf '| %s | %s | %.3f | %.3f | %.3f | %.3f | %s | %s |\n' "$kind" "$op" "$a" "$d" "$l" "$b" \
        "$(ratio "$a" "$l")" "$(ratio "$a" "$b")" >>"$summary"
    done
  done
  rm -f "$work"/*.lzh
  echo >>"$summary"
fi

if [[ " $sections " == *" create "* || " $sections " == *" ratio "* ]]; then
  echo "== corpus (kind, files, bytes)"
  python3 "$here/make_lzh_corpus.py" "$work/corpus" | tee "$work/corpus.txt"
  kinds=$(cut -f1 "$work/corpus.txt" | tr '\n' ' ')
  corpus_bytes=$(awk '{ s += $3 } END { print s }' "$work/corpus.txt")
fi

if [[ " $sections " == *" create "* ]]; then
  # jlha runs on the JVM: the one-file line shows the fixed start-up cost in its total.
  first=$(cd "$work/corpus" && ls text | head -1)
  hyperfine --warmup 1 --runs "$runs" --prepare "rm -f $work/c.lzh" --export-json "$work/create.json" \
    -n arctool "$arctool add $work/c.lzh -C $work/corpus $kinds" \
    -n jlha "cd $work/corpus && jlha aq $work/c.lzh $kinds" \
    -n jlha-one-file "cd $work/corpus && jlha aq $work/c.lzh text/$first"
  rm -f "$work/c.lzh"
  a=$(mean_of "$work/create.json" arctool) j=$(mean_of "$work/create.json" jlha) j1=$(mean_of "$work/create.json" jlha-one-file)
  mbs() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / 1e6 / float(sys.argv[2]):.1f}")' "$@"; }
  {
    echo "| create ($corpus_bytes bytes) | mean s | MB/s |"
    echo "|---|---|---|"
    printf '| arctool add | %.3f | %s |\n' "$a" "$(mbs "$corpus_bytes" "$a")"
    printf '| jlha a | %.3f | %s |\n' "$j" "$(mbs "$corpus_bytes" "$j")"
    printf '| jlha a, less its one-file time | %.3f | %s |\n' "$(python3 -c "print($j - $j1)")" "$(mbs "$corpus_bytes" "$(python3 -c "print($j - $j1)")")"
    echo
  } >>"$summary"
fi

if [[ " $sections " == *" ratio "* ]]; then
  packed() { lhasa v "$1" | awk '$1 == "Total" { print $4 }'; }
  echo "| kind | bytes | ours packed | jlha packed | ours/jlha | ours archive | jlha archive | ours/jlha |" >>"$summary"
  echo "|---|---|---|---|---|---|---|---|" >>"$summary"
  for kind in $kinds; do
    "$arctool" add "$work/ours-$kind.lzh" -C "$work/corpus" "$kind" >/dev/null
    (cd "$work/corpus" && jlha aq "$work/jlha-$kind.lzh" "$kind")
    lhasa t "$work/ours-$kind.lzh" >/dev/null
    7zz t "$work/ours-$kind.lzh" >/dev/null
    mkdir "$work/back"
    "$arctool" extract "$work/ours-$kind.lzh" "$work/back" >/dev/null
    diff -r "$work/corpus/$kind" "$work/back/$kind"
    rm -rf "$work/back"
    po=$(packed "$work/ours-$kind.lzh") pj=$(packed "$work/jlha-$kind.lzh")
    so=$(stat -c %s "$work/ours-$kind.lzh") sj=$(stat -c %s "$work/jlha-$kind.lzh")
    bytes=$(awk -v k="$kind" '$1 == k { print $3 }' "$work/corpus.txt")
    printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$kind" "$bytes" "$po" "$pj" \
      "$(python3 -c "print(f'{$po / $pj:.4f}')")" "$so" "$sj" "$(python3 -c "print(f'{$so / $sj:.4f}')")" >>"$summary"
  done
  echo >>"$summary"
fi

echo
cat "$summary"
