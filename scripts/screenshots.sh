#!/usr/bin/env bash
# Renders the main window in both languages to docs/screenshots/main-en.png
# and main-zh.png: the real program on a private Xvfb display, captured with
# ImageMagick's import. Nothing is searched or sent.
#   scripts/screenshots.sh [--maximised]
# --maximised: on a 1920x1080 screen, the window made as large as the screen
# (main-en-maximised.png, main-zh-maximised.png), as a window manager would.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../tests/system/xvfb_lib.sh
source tests/system/xvfb_lib.sh

bin=${ORB_BIN:-build/default/gui/orbtallixconfig}
out=${ORB_SCREENSHOT_DIR:-docs/screenshots}
[ -x "$bin" ] || { echo "screenshots: $bin not built (make build)" >&2; exit 1; }
for tool in Xvfb xdotool import xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool missing (make deps)" >&2; exit 1; }
done
mkdir -p "$out"
maximised=0
if [ "${1:-}" = "--maximised" ]; then
  maximised=1
  export XVFB_SCREEN=1920x1080x24
fi

app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  xvfb_stop
}
trap cleanup EXIT
xvfb_start || { echo "screenshots: Xvfb did not start" >&2; exit 1; }

shoot() {  # locale, window title, file
  local locale=$1 title=$2 file=$3 wid
  LC_ALL=$locale LANG=$locale QT_QPA_PLATFORM=xcb "$bin" &
  app_pid=$!
  wid=$(wait_window "$app_pid" "$title") || {
    echo "screenshots: no window \"$title\"; windows:" >&2
    for w in $(xdotool search --name . 2>/dev/null); do echo "  $w $(xdotool getwindowname "$w")" >&2; done
    exit 1
  }
  local deadline=$((SECONDS + 10))
  if [ $maximised -eq 1 ]; then
    # No window manager under Xvfb: the window is given the screen's size.
    xdotool windowmove "$wid" 0 0 windowsize "$wid" 1920 1080
    until [ "$(xdotool getwindowgeometry "$wid" | sed -n 's/ *Geometry: //p')" = 1920x1080 ]; do
      [ $SECONDS -lt $deadline ] || { echo "screenshots: the window did not grow" >&2; exit 1; }
      sleep 0.1
    done
    sleep 0.5  # let the larger window paint
  fi
  until import -window "$wid" "$file" 2>/dev/null && [ -s "$file" ]; do
    [ $SECONDS -lt $deadline ] || { echo "screenshots: capture failed" >&2; exit 1; }
    sleep 0.1
  done
  press_until_exit "$app_pid" "$wid" Escape 10 || { kill "$app_pid"; wait "$app_pid" || true; }
  app_pid=
  echo "screenshots: $file"
}

suffix=
[ $maximised -eq 0 ] || suffix=-maximised
shoot en_US.UTF-8 "Orb Tallix Configure" "$out/main-en$suffix.png"
shoot zh_CN.UTF-8 "网络配置工具" "$out/main-zh$suffix.png"

# The browser page of `orbtallix serve` in both languages (page-en.png,
# page-zh.png): headless Chromium through the browser tests' harness, against
# the simulator on loopback. Needs tests/browser's npm packages (make deps).
if [ $maximised -eq 0 ]; then
  cli=${ORB_CLI:-build/default/cli/orbtallix}
  modsim=${ORB_MODSIM:-build/default/sim/orbtallix-modsim}
  if [ -x "$cli" ] && [ -x "$modsim" ] && [ -d tests/browser/node_modules/playwright-core ]; then
    ORB_CLI=$cli ORB_MODSIM=$modsim ORB_SCREENSHOT_DIR=$out node tests/browser/screenshots.mjs |
      sed 's/^/screenshots: /'
  else
    echo "screenshots: the page skipped (build orbtallix and orbtallix-modsim; npm packages: make deps)" >&2
  fi
fi
