#!/usr/bin/env bash
# Configures and builds into the given directory with the given extra CMake arguments.
set -euo pipefail
dir=$1; shift
cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
