#!/usr/bin/env bash
# Builds and runs every test: the normal build (unit, GUI, system and test-bed
# tests), the ASan+UBSan build of the unit tests, the TSan build of the
# transport tests, and a short run of every fuzz target over its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# Five configurations of one tree: let ccache keep what did not change.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
stage() { printf '\n==== %s ====\n' "$*"; }

stage "formatting (.clang-format)"
bash scripts/check-format.sh

stage "default build"
cmake --preset default -DORB_WERROR=ON >/dev/null
cmake --build --preset default -j "$jobs"
stage "default tests"
ctest --test-dir build/default --output-on-failure -j "$jobs"

stage "ASan+UBSan build"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
stage "ASan+UBSan unit tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -L unit

stage "TSan build"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
stage "TSan transport tests"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L unit

if [ -d fuzz ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  stage "fuzz targets (short)"
  bash scripts/fuzz.sh short
fi

stage "package (.deb, validators, lintian)"
bash scripts/package.sh

stage "Windows cross build, core tests under Wine"
bash scripts/windows-test.sh
