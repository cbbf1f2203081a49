#!/usr/bin/env bash
# Runs the benchmarks of the default (release) build, building them first
# when needed. Extra arguments go to every benchmark program, e.g.
#   scripts/bench.sh --benchmark_filter=Judge
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BENCH_BUILD_DIR:-build/default}
benches=(bench_protocol)
benches+=(bench_transport)  # engine round trip, search pass with thousands of modules
benches+=(bench_client)     # operations library: exchange round trip, 1,000 reads in flight, junk flood
benches+=(bench_apply)      # a plan applied to 1,000 modules against one by one
benches+=(bench_search_ui)  # search in the window: rows listed, latency, UI stalls, memory
benches+=(bench_tty)        # orbtallix tty against socat: throughput, one-byte round trip, CPU per MiB

[ -f "$build/build.ninja" ] || cmake --preset default >/dev/null
cmake --build "$build" -j 2 --target "${benches[@]}"

for b in "${benches[@]}"; do
  printf '\n==== %s ====\n' "$b"
  "$build/bench/$b" "$@"
done

printf "\n==== start-up (window vs bare dialog, Xvfb) ====\n"
bash scripts/bench-startup.sh
