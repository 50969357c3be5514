#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
echo "Built: $(ls build/release/bin | tr '\n' ' ')"
echo "Archiver DLLs: $(ls build/release/lib/arckit/archivers 2>/dev/null | tr '\n' ' ')"
