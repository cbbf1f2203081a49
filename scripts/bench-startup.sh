#!/usr/bin/env bash
# Start-up benchmark: the window and a bare Qt dialog on a private Xvfb
# display, alternating runs; prints the medians and both ratios, then what
# one more start of the window spends its time on, phase by phase.
#   scripts/bench-startup.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../tests/system/xvfb_lib.sh
source tests/system/xvfb_lib.sh
build=${BENCH_BUILD_DIR:-build/default}
[ -f "$build/build.ninja" ] || cmake --preset default >/dev/null
cmake --build "$build" -j 2 --target orbtallixconfig bench_bare_dialog bench_startup
trap xvfb_stop EXIT
xvfb_start || { echo "bench-startup: Xvfb did not start" >&2; exit 1; }
LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8 "$build/bench/bench_startup" "$build/gui/orbtallixconfig" \
  "$build/bench/bench_bare_dialog" "${1:-9}"
echo "Where one start of the window goes (ms since main; the program's own marks):"
LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8 QT_QPA_PLATFORM=xcb QT_LOGGING_RULES="orbtallix.startup=true" \
  timeout 5 "$build/gui/orbtallixconfig" 2>&1 | sed -n 's/^.*startup: /  /p' || true
