#!/usr/bin/env bash
# The real program on a private Xvfb display: its window is found by title in
# each language, closed (Escape in one run, the close box in the other), and
# the program must end by itself with exit code 0 and leave no process behind.
# Nothing is searched or sent. Exit 77 (skipped) without Xvfb or xdotool.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?usage: run_window_test.sh PROGRAM}
for tool in Xvfb xdotool xdpyinfo /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
# shellcheck source=xvfb_lib.sh
source "$here/xvfb_lib.sh"

app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  xvfb_stop
}
trap cleanup EXIT
xvfb_start || { echo "skipped: Xvfb did not start"; exit 77; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

run_case() {  # locale, expected title, how to close (escape|closebox)
  local locale=$1 title=$2 how=$3 wid
  local log
  log=$(mktemp)
  LC_ALL=$locale LANG=$locale QT_QPA_PLATFORM=xcb "$bin" 2>"$log" &
  app_pid=$!
  if ! wid=$(wait_window "$app_pid" "$title"); then
    local rc=running
    wait_exit "$app_pid" 0 && rc=$WAIT_RC
    fail "$locale: no window titled \"$title\"; program: $rc; its output:"
    cat "$log"
    rm -f "$log"
    return
  fi
  rm -f "$log"
  local closed=0
  case $how in
    escape) press_until_exit "$app_pid" "$wid" Escape 30 && closed=1 ;;
    closebox)
      /usr/bin/python3 "$here/close_window.py" "$wid" || fail "$locale: close request failed"
      wait_exit "$app_pid" 30 && closed=1 ;;
  esac
  if [ "$closed" != 1 ]; then
    fail "$locale: still running after its window was closed ($how)"
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
  elif [ "$WAIT_RC" != 0 ]; then
    fail "$locale: exit code $WAIT_RC after closing ($how)"
  else
    echo "ok: $locale window \"$title\" closed by $how, exit code 0"
  fi
  app_pid=
  # Nothing of ours may outlive the program: only Xvfb is left.
  local children pid comm left=
  children=$(mktemp)
  ps -o pid=,comm= --ppid $$ >"$children"  # no subshell: our own children only
  while read -r pid comm; do
    [ "$pid" = "$XVFB_PID" ] || [ "$comm" = ps ] || left="$left $pid:$comm"
  done <"$children"
  rm -f "$children"
  [ -z "$left" ] || fail "$locale: processes left behind:$left"
}

run_case en_US.UTF-8 "Orb Tallix Configure" escape
run_case zh_CN.UTF-8 "网络配置工具" closebox
run_case zh_TW.UTF-8 "Orb Tallix Configure" closebox
run_case C "Orb Tallix Configure" escape

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
