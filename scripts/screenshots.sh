#!/usr/bin/env bash
# Renders the main window in both languages to docs/screenshots/main-en.png
# and main-zh.png: the real program on a private Xvfb display, captured with
# ImageMagick's import. Nothing is searched or sent.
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
  until import -window "$wid" "$file" 2>/dev/null && [ -s "$file" ]; do
    [ $SECONDS -lt $deadline ] || { echo "screenshots: capture failed" >&2; exit 1; }
    sleep 0.1
  done
  press_until_exit "$app_pid" "$wid" Escape 10 || { kill "$app_pid"; wait "$app_pid" || true; }
  app_pid=
  echo "screenshots: $file"
}

shoot en_US.UTF-8 "Orb Tallix Configure" "$out/main-en.png"
shoot zh_CN.UTF-8 "网络配置工具" "$out/main-zh.png"
