#!/usr/bin/env bash
# Cross-builds the core, its tests and orbtallix.exe for Windows (MinGW-w64,
# static) and runs the core tests under Wine. What Wine cannot show (a real
# broadcast between two hosts, GB18030's four-byte form) is in docs/PLATFORMS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset windows >/dev/null
targets="test_protocol test_config test_sim test_client"
cmake --build --preset windows -j "$(nproc)" --target $targets $(grep -q 'add_executable(orbtallix ' cli/CMakeLists.txt 2>/dev/null && echo orbtallix)
for t in protocol/test_protocol config/test_config sim/test_sim client/test_client; do
  echo "-- $t.exe under Wine"
  scripts/wine-run.sh "build/windows/tests/$t.exe" --gtest_brief=1
done
if [ -f build/windows/cli/orbtallix.exe ]; then
  echo "-- orbtallix.exe under Wine"
  out=$(scripts/wine-run.sh build/windows/cli/orbtallix.exe --version)
  [[ "$out" == orbtallix* ]] || { echo "orbtallix.exe --version gave: $out" >&2; exit 1; }
  x86_64-w64-mingw32-objdump -p build/windows/cli/orbtallix.exe | grep 'DLL Name' | grep -qiv -E 'kernel32|msvcrt|ws2_32|iphlpapi|user32|advapi32|api-ms' \
    && { echo "orbtallix.exe needs a DLL beyond the system's" >&2; exit 1; }
  echo "orbtallix.exe: $out"
fi
