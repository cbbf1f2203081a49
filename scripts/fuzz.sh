#!/usr/bin/env bash
# Fuzzes the protocol decoders and reply judges with libFuzzer.
#   scripts/fuzz.sh short   replay every seed corpus, then ~7 s per target (make test)
#   scripts/fuzz.sh long    FUZZ_SECONDS per target (default 600), growing a
#                           corpus under build/fuzz/corpus/<target>
# Crash inputs land in build/fuzz/artifacts/; replay one with
#   build/fuzz/fuzz/<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-short}
case "$mode" in
  short) seconds=${FUZZ_SECONDS:-7} ;;
  long) seconds=${FUZZ_SECONDS:-600} ;;
  *) echo "usage: $0 short|long" >&2; exit 2 ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 2

bin=build/fuzz/fuzz
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
targets=$(cd fuzz/corpus && ls -d fuzz_* )

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
for t in $targets; do
  log="$artifacts/$t.log"
  if [ "$mode" = long ]; then
    work="build/fuzz/corpus/$t"
    mkdir -p "$work"
  else
    work=$(mktemp -d)
  fi
  # Replay the checked-in seeds, then fuzz from them; new inputs go to $work.
  if "$bin/$t" -runs=0 "fuzz/corpus/$t" >"$log" 2>&1 &&
     "$bin/$t" -max_total_time="$seconds" -max_len=1024 -artifact_prefix="$artifacts/$t-" \
       "$work" "fuzz/corpus/$t" >>"$log" 2>&1; then
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
    printf '%-22s ok   %s runs in %ss\n' "$t" "${runs:-?}" "$seconds"
  else
    printf '%-22s FAILED (log: %s)\n' "$t" "$log"
    tail -n 40 "$log"
    failed=1
  fi
  [ "$mode" = long ] || rm -rf "$work"
done
exit $failed
