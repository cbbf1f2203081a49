#!/usr/bin/env bash
# How long the command line waits, as a user runs it, in the private test bed
# (root; namespaces): 6 current and 3 legacy simulated modules on the host's
# segment (answers within 5 ms), one module behind a router. Prints the median
# of RUNS runs (default 3) of:
#   - orbtallix search (the default quiet period, 2 s),
#   - orbtallix doctor,
#   - orbtallix search --target 10.213.0.0/20 (a range over the host's own
#     segment, most of whose addresses answer nothing),
# each against its goal.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
build=${BENCH_BUILD_DIR:-build/default}
cli="$PWD/$build/cli/orbtallix"
modsim="$PWD/$build/sim/orbtallix-modsim"

if [ "${ORB_BENCH_CLI_INNER:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "bench-cli: needs root (network namespaces); skipped"; exit 0; }
  export ORB_BENCH_CLI_INNER=1
  exec bash scripts/testbed.sh run --modsim "$modsim" --router \
    -- --current 6 --legacy 3 --jitter 5 --seed 11 --reboot 0 \
    -- --current 1 --seed 12 --reply unicast --reboot 0 \
    -- bash "$0" "$runs"
fi

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
measure() {  # label goal-seconds command...
  local label=$1 goal=$2 times=() s e
  shift 2
  for _ in $(seq "$runs"); do
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    e=$(date +%s.%N)
    times+=("$(awk -v s="$s" -v e="$e" 'BEGIN { print e - s }')")
  done
  local m
  m=$(printf '%s\n' "${times[@]}" | median)
  printf '%-52s median %6.2f s of %d (goal <= %s s): %s\n' "$label" "$m" "$runs" "$goal" \
    "$(awk -v m="$m" -v g="$goal" 'BEGIN { print (m <= g ? "met" : "MISSED") }')"
}

export ORBTALLIX_ADAPTER="$ORB_TESTBED_IFNAME"
n=$("$cli" search --json 2>/dev/null | grep -c '"mac"' || true)
echo "orbtallix in the test bed: $n modules on $ORB_TESTBED_IFNAME"
measure "orbtallix search" 2.1 "$cli" search
measure "orbtallix doctor" 5 "$cli" doctor
unset ORBTALLIX_ADAPTER
measure "orbtallix search --target 10.213.0.0/20 (own segment)" 5 "$cli" search --target 10.213.0.0/20
