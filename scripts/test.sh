#!/usr/bin/env bash
# Sets up what is missing, builds with AddressSanitizer and UBSan, and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check-format.sh
bash scripts/build.sh build/asan -DARCKIT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DARCKIT_WERROR=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build/asan --output-on-failure --parallel "$(nproc)"
# Each fuzz target for a few seconds (clang and libFuzzer, a build of its own).
bash scripts/fuzz-smoke.sh
