#!/usr/bin/env bash
# Accessibility smoke test: the real program under Xvfb with a private session
# bus; atspi_check.py reads its accessible tree in each language. Nothing is
# pressed. Exit 77 (skipped) without Xvfb, D-Bus or pyatspi.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?usage: run_atspi_test.sh PROGRAM}
for tool in Xvfb xdotool xdpyinfo dbus-run-session /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi missing"; exit 77; }
# shellcheck source=xvfb_lib.sh
source "$here/xvfb_lib.sh"
trap xvfb_stop EXIT
xvfb_start || { echo "skipped: Xvfb did not start"; exit 77; }

# Each run gets a session of its own (setsid), so that the bus daemons it
# activates can be told apart from everything else on the machine and ended
# by their ids when they outlive the run.
session_processes() {  # session id
  ps -eo pid=,sid= | awk -v s="$1" '$2 == s && $1 != s { print $1 }'
}

status=0
for locale in en_US.UTF-8 zh_CN.UTF-8; do
  pidfile=$(mktemp)
  setsid --wait bash -c 'echo $$ >"$1"; shift; exec dbus-run-session -- "$@"' _ "$pidfile" \
    /usr/bin/python3 "$here/atspi_check.py" "$bin" "$locale" 2>/dev/null
  rc=$?
  sid=$(cat "$pidfile")
  rm -f "$pidfile"
  deadline=$((SECONDS + 10))
  while [ -n "$(session_processes "$sid")" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  for pid in $(session_processes "$sid"); do kill "$pid" 2>/dev/null; done
  [ "$rc" -eq 77 ] && exit 77
  [ "$rc" -eq 0 ] || status=1
done
exit $status
