#!/usr/bin/env bash
# Sets up what is missing, builds, makes the sample archive with our own archiver and opens it in
# Arcroam. Without a display the window is shown on a virtual one and a screenshot is saved.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build/release
bash scripts/build.sh release

sample="$build/sample/sample.lzh"
rm -f "$sample"
mkdir -p "$(dirname "$sample")"
(cd samples/content && find . -type f | sed 's|^\./||' | sort | xargs -d '\n' "../../$build/bin/arctool" add "../../$sample" -C .)
echo "Sample archive: $sample"
"$build/bin/arctool" list "$sample"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/bin/Arcroam" "$sample"
fi
shot="$build/arcroam.png"
echo "No display: showing Arcroam on a virtual one; screenshot in $shot"
xvfb-run -a -s "-screen 0 1024x700x24" bash -c "
  '$build/bin/Arcroam' '$sample' & pid=\$!
  sleep 3
  import -window root '$shot' 2>/dev/null || xwd -root -silent | convert xwd:- '$shot'
  kill \$pid"
