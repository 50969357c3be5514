#!/usr/bin/env bash
# Sets up what is missing, builds with AddressSanitizer and UBSan, runs every test through CTest,
# then checks that the optimised build compiles without a warning and runs the fuzz smoke test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check-format.sh
bash scripts/build.sh asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build/asan --output-on-failure --parallel "$(nproc)"
# The optimised build that users make, with warnings as errors: GCC warns there of what -O0 hides.
bash scripts/build.sh release-werror
# Each fuzz target for a few seconds (clang and libFuzzer, a build of its own).
bash scripts/fuzz-smoke.sh
