#!/usr/bin/env bash
# Times listing and extraction of two generated LZH archives (100,000 small members; 4 members of
# 64 MiB) through UNLHA32.DLL (arcbench), lhasa and bsdtar, with hyperfine. The archives are made
# in a scratch folder and deleted afterwards; nothing is committed.
#   bash bench/archivers/run_lzh_bench.sh <build dir configured with -DARCKIT_BUILD_BENCH=ON>
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cmake --build "$build" --target arcbench unlha32 >/dev/null
bench="$build/bench/archivers/arcbench"
[ -x "$bench" ] || bench=$(find "$build" -name arcbench -type f -perm -u+x | head -1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

for kind in small large; do
  archive="$work/$kind.lzh"
  python3 "$here/make_lzh_fixture.py" "$kind" "$archive"
  echo "== $kind: $(du -h "$archive" | cut -f1)"
  hyperfine --warmup 1 --runs 5 --export-markdown "$work/list-$kind.md" \
    -n dll "$bench list $archive" \
    -n lhasa "lhasa l $archive" \
    -n bsdtar "bsdtar -tf $archive"
  out="$work/out"
  hyperfine --warmup 1 --runs 5 --prepare "rm -rf $out; mkdir -p $out" --export-markdown "$work/extract-$kind.md" \
    -n dll "$bench extract $archive $out" \
    -n lhasa "cd $out && lhasa xq $archive" \
    -n bsdtar "bsdtar -xf $archive -C $out"
  cat "$work/list-$kind.md" "$work/extract-$kind.md"
done
