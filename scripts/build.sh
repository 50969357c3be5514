#!/usr/bin/env bash
# Configures and builds one of the configurations of CMakePresets.json (release, release-werror,
# asan) into its folder under build/, with any extra CMake arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1; shift
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset" --parallel "$(nproc)"
