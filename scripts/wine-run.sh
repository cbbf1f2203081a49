#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly, in a prefix of its own (made
# on the first run, about 8 s; later runs about 1 s). CMake uses it as the
# cross build's emulator, so ctest and test discovery go through it.
set -euo pipefail
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/orbtallix-wine-$(id -u)}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"  # no Mono/Gecko prompts
if [ ! -d "$WINEPREFIX" ]; then
  wineboot --init >/dev/null 2>&1 || true
fi
exec wine "$@"
