#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang) and runs each for a bounded time from seeds made of
# the corpora. A finding fails the run; its input is left in <build>/artifacts.
#   FUZZ_SECONDS   seconds per target (default 6: about a minute in all)
#   FUZZ_BUILD     the build directory (default build/fuzz)
#   FUZZ_JOBS      targets run at once (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-6}
build=${FUZZ_BUILD:-build/fuzz}
jobs=${FUZZ_JOBS:-1}
clang=$(command -v clang++-14 || command -v clang++)

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_C_COMPILER="${clang/++/}" -DCMAKE_CXX_COMPILER="$clang" >/dev/null
cmake --build "$build" --parallel "${FUZZ_BUILD_JOBS:-3}" --target make_seeds fuzz_all >/dev/null
bin=$build/fuzzers
corpus=$build/corpus
artifacts=$build/artifacts
mkdir -p "$corpus" "$artifacts"

# Archives made here (ARJ by Debian's arj, every method it writes) and the shared corpus.
made=$(mktemp -d)
trap 'rm -rf "$made"' EXIT
cp README.md "$made/text.txt"
head -c 20000 /dev/urandom >"$made/noise.bin"
for i in $(seq 2000); do echo "a line repeated, line $((i % 7))"; done >"$made/repeats.txt"
for m in 0 1 2 3 4; do
  (cd "$made" && arj a -m$m -y "m$m.arj" text.txt repeats.txt noise.bin >/dev/null)
done
peer=()
peer_dir=${ARCKIT_CORPUS_DIR:-../shared/corpus/peer}
[ -d "$peer_dir" ] && peer=("$peer_dir"/*)
"$bin/make_seeds" "$corpus" "$made"/* "${peer[@]}"

# Command lines as the drivers write them, and a response file.
mkdir -p "$corpus/fuzz_dialects" "$corpus/fuzz_response_file" "$corpus/fuzz_cmdopt"
printf '\x00x -x1 -c1 "a.lzh" "out/" "b.txt" @@\x00"-a.txt"\r\n@b\r\n' >"$corpus/fuzz_dialects/lha"
printf '\x01-x -o "a.zip" -d "out/" "[-]x" @@\x00"n1"\n' >"$corpus/fuzz_dialects/unzip"
printf '\x02x -z9 --use-directory=0 -f "a.tgz" -o "out/" "a b"\x00' >"$corpus/fuzz_dialects/tar"
printf '\x03x -aou -r- "-x!*.o" "-oout/" "a.7z" "n" @@\x00x\n' >"$corpus/fuzz_dialects/7z"
printf '\x04-x -o "a.cab" "out/" "n"\x00' >"$corpus/fuzz_dialects/cab"
printf '\x85-e -o- -p"secret" "a.rar" "n"\x00' >"$corpus/fuzz_dialects/unrar"
printf '"a b.txt"\r\n-x\r\n@more\n\n""\r\n' >"$corpus/fuzz_response_file/names"
printf '\x00\x05a.txt\x03-ab\x04@res\x05"q".\x03a\x00b' >"$corpus/fuzz_cmdopt/names"

status=0
run() {
  local target=$1 log=$build/$1.log
  mkdir -p "$corpus/$target"
  if "$bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$target-" "$corpus/$target" >"$log" 2>&1; then
    printf '%-22s %s\n' "$target" "$(grep -E '^#[0-9]+' "$log" | tail -1 | sed 's/  */ /g')"
  else
    echo "$target: FINDING (see $log, input in $artifacts)"
    tail -40 "$log"
    return 1
  fi
}
export -f run
export bin corpus artifacts seconds build
targets=$(ls "$bin" | grep '^fuzz_')
echo "$targets" | xargs -P "$jobs" -I{} bash -c 'run {}' || status=1
exit $status
