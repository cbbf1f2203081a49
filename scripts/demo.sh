#!/usr/bin/env bash
# Try the tool without hardware: a private test bed with six simulated modules
# (four current, two legacy) and the tool started in the other namespace on
# your display. Search, read (double-click), write, reset, save and load all
# work against the simulated modules. Extra arguments go to the simulator,
# e.g.  scripts/demo.sh --reply broadcast --jitter 300
# Needs root for the namespaces (re-runs itself with sudo when it can).
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$self")/.."

app=build/default/gui/orbtallixconfig
modsim=build/default/sim/orbtallix-modsim
for f in "$app" "$modsim"; do
  [ -x "$f" ] || { echo "demo: $f is missing; run 'make build' first" >&2; exit 1; }
done
[ -n "${DISPLAY:-}" ] || { echo "demo: no DISPLAY; run it from a desktop session (or under xvfb-run)" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "demo: needs root for network namespaces" >&2; exit 1; }
  # root needs the user's X authority to reach the display.
  export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
  exec sudo --preserve-env=DISPLAY,XAUTHORITY,LANG,LC_ALL "$self" "$@"
fi

scripts/demo-walkthrough
echo "demo: modules answer from 10.213.0.1; the tool runs on 10.213.0.2 (adapter 1)."
echo "demo: a full or basic write makes a module silent for 5 s while it 'reboots'."
# testbed.sh keeps this script's process id (exec): its namespaces are orbtb-$$-a and -b.
echo "demo: the serial data path, from another terminal while the window is open:"
echo "demo:   sudo ip netns exec orbtb-$$-b $PWD/build/default/cli/orbtallix probe 02:0D:00:00:00:01"
echo "demo:   sudo ip netns exec orbtb-$$-b $PWD/build/default/cli/orbtallix tty 02:0D:00:00:00:01"
exec scripts/testbed.sh run --modsim "$modsim" \
  --module-ip 10.213.0.11 --module-ip 10.213.0.12 --module-ip 10.213.0.13 --module-ip 10.213.0.21 \
  -- --modules sim/demo_modules.json --reboot 5000 --jitter 100 "$@" \
  -- env DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" "$PWD/$app"
