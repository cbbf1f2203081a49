#!/usr/bin/env bash
# Runs the benchmarks of the default (release) build, building them first
# when needed. Extra arguments go to every benchmark program, e.g.
#   scripts/bench.sh --benchmark_filter=Judge
# Which programs there are is bench/CMakeLists.txt's to say: it writes their
# names to benchmarks.txt in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BENCH_BUILD_DIR:-build/default}
list="$build/bench/benchmarks.txt"
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset default >/dev/null
elif [ ! -f "$list" ]; then
  cmake "$build" >/dev/null  # configured before the list existed
fi
[ -f "$list" ] || { echo "bench.sh: $build has no benchmarks (ORB_BUILD_BENCH=OFF?)" >&2; exit 1; }
mapfile -t benches < "$list"
cmake --build "$build" -j 2 --target "${benches[@]}"

for b in "${benches[@]}"; do
  printf '\n==== %s ====\n' "$b"
  "$build/bench/$b" "$@"
done

printf "\n==== orbtallix serve: a read through the API against orbtallix read ====\n"
cmake --build "$build" -j 2 --target orbtallix orbtallix-modsim
# The window's half of the page's Set ALL figure (none without the window).
setall_ui="$build/bench/bench_setall_ui"
cmake --build "$build" -j 2 --target bench_setall_ui || setall_ui=
python3 scripts/bench-serve.py --build "$build"
printf "\n==== orbtallix serve: an apply to 1,000 modules alone and with 50 clients polling ====\n"
python3 scripts/bench-serve-pollers.py --build "$build"
printf "\n==== orbtallix serve --watch 5 over 1,000 modules: CPU and the /metrics scrape ====\n"
python3 scripts/bench-serve-metrics.py --build "$build"

if [ -x "$build/cli/orbtallix" ] && [ -x "$build/sim/orbtallix-modsim" ]; then
  printf "\n==== orbtallix serve: a search row to an event client (loopback) ====\n"
  python3 scripts/bench-serve-events.py --cli "$build/cli/orbtallix" --modsim "$build/sim/orbtallix-modsim"
  if [ -d tests/browser/node_modules/playwright-core ]; then
    printf "\n==== orbtallix serve's page: ready with 1,000 modules, the filter over 5,000, search rows painted, Set ALL against the window (Chromium) ====\n"
    uptime  # the machine may be shared: the load beside the figures
    ORB_CLI="$build/cli/orbtallix" ORB_MODSIM="$build/sim/orbtallix-modsim" ORB_SETALL_UI="$setall_ui" \
      node tests/browser/bench.mjs
  fi
fi

printf "\n==== start-up (window vs bare dialog, Xvfb) ====\n"
bash scripts/bench-startup.sh

printf "\n==== the command line in the test bed (search, doctor, a /20 sweep) ====\n"
bash scripts/bench-cli.sh
