#!/usr/bin/env bash
# An accessibility walk inside the test bed: Xvfb and a private session bus
# in the window's namespace. Run through scripts/testbed.sh.
#   run_atspi_walk.sh PROGRAM [WALK]   WALK: a script here (atspi_walk.py)
# Exit 77 (skipped) without the tools.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?usage: run_atspi_walk.sh PROGRAM [WALK]}
walk=${2:-atspi_walk.py}
for tool in Xvfb xdotool xdpyinfo dbus-run-session nft /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool missing"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi missing"; exit 77; }
# shellcheck source=xvfb_lib.sh
source "$here/xvfb_lib.sh"
trap xvfb_stop EXIT
xvfb_start || { echo "skipped: Xvfb did not start"; exit 77; }
dbus-run-session -- /usr/bin/python3 "$here/$walk" "$bin"
