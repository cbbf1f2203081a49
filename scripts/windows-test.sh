#!/usr/bin/env bash
# Cross-builds the core, its tests and orbtallix.exe for Windows (MinGW-w64,
# static) and runs the tests that build defines with ctest: the toolchain file
# makes Wine the emulator, so each test program runs under it. What Wine
# cannot show (a real broadcast between two hosts, GB18030's four-byte form)
# is in docs/PLATFORMS.md. orbtallix.exe serve answers the API cases of
# tests/server under Wine too, and its browser page is driven in Chromium
# (tests/browser/*.wine.mjs: search, read and Set ALL checked at the simulator).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
# One at a time: the first start under Wine makes its prefix.
ctest --test-dir build/windows -L unit --output-on-failure
if [ -f build/windows/cli/orbtallix.exe ]; then
  echo "-- orbtallix.exe under Wine"
  out=$(scripts/wine-run.sh build/windows/cli/orbtallix.exe --version)
  [[ "$out" == orbtallix* ]] || { echo "orbtallix.exe --version gave: $out" >&2; exit 1; }
  x86_64-w64-mingw32-objdump -p build/windows/cli/orbtallix.exe | grep 'DLL Name' | grep -qiv -E 'kernel32|msvcrt|ws2_32|iphlpapi|user32|advapi32|api-ms' \
    && { echo "orbtallix.exe needs a DLL beyond the system's" >&2; exit 1; }
  echo "orbtallix.exe: $out"
  # orbtallix serve's API cases that need no namespace, on loopback against
  # the (Linux) simulator, the program under Wine; then its transport cases
  # (the off-loopback refusals, --trusted-proxy; no TLS in this build).
  echo "-- orbtallix.exe serve under Wine"
  [ -f build/default/build.ninja ] || cmake --preset default >/dev/null
  cmake --build build/default --target orbtallix-modsim >/dev/null
  python3 tests/server/serve_cases.py --cli build/windows/cli/orbtallix.exe --wrapper scripts/wine-run.sh \
    --modsim build/default/sim/orbtallix-modsim
  python3 tests/server/serve_transport_cases.py --cli build/windows/cli/orbtallix.exe --wrapper scripts/wine-run.sh
  # The page in Chromium against orbtallix.exe serve; run.mjs says "skipped"
  # and exits 77 without playwright-core or Chromium.
  echo "-- the browser page of orbtallix.exe serve under Wine"
  if ! command -v node >/dev/null 2>&1; then
    echo "skipped: node is missing; install it with scripts/install-deps.sh"
  else
    for journey in tests/browser/*.wine.mjs; do
      status=0
      ORB_CLI="$PWD/build/windows/cli/orbtallix.exe" ORB_WRAPPER="$PWD/scripts/wine-run.sh" \
        ORB_MODSIM="$PWD/build/default/sim/orbtallix-modsim" node tests/browser/run.mjs "$journey" || status=$?
      [ "$status" = 0 ] || [ "$status" = 77 ] || { echo "$journey failed under Wine" >&2; exit 1; }
    done
  fi
fi
