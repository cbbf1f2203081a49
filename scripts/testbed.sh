#!/usr/bin/env bash
# Private test bed: two network namespaces joined by a veth pair with private
# addresses. The module simulator runs in one ("a", 10.213.0.1/24), a command
# of your choice in the other ("b", 10.213.0.2/24), so the tool's broadcasts
# and the modules' answers never leave the two namespaces.
#
#   testbed.sh run [--modsim PATH] [--module-ip IP]... -- <simulator args> -- <command...>
#   testbed.sh run --two-segments [...] -- <sim args> -- <second sim args> -- <command...>
#   testbed.sh run --router [--two-segments] [...] -- <sim args> [-- <second sim args>]
#                  -- <routed sim args> -- <command...>
#
# With --two-segments the command's namespace has a second adapter, joined to
# a third namespace ("c", 10.213.1.1/24; the host is 10.213.1.2/24 there) where
# a second simulator runs with its own arguments; the command then also sees
# ORB_TESTBED_IFNAME2, ORB_TESTBED_HOST_IP2, ORB_TESTBED_HOST_MAC2 and
# ORB_TESTBED_SIM_IP2.
# With --router the command's namespace has one more adapter, joined to a
# router namespace ("r": 10.213.2.1/24 on the host's side, forwarding on; the
# host is 10.213.2.2/24 and routes 10.213.3.0/24 through it), behind which a
# last namespace ("d", 10.213.3.1/24) runs a simulator with the routed sim
# args: no broadcast of the host gets there (a router never forwards them),
# unicast does. The command sees ORB_TESTBED_IFNAME3, ORB_TESTBED_HOST_IP3,
# ORB_TESTBED_HOST_MAC3, ORB_TESTBED_ROUTED_SIM_IP, ORB_TESTBED_ROUTED_NET and
# ORB_TESTBED_ROUTED_NAME, a host name that resolves to the routed simulator
# in the command's namespace only (its own hosts file, /etc/netns/NAME/hosts).
# Each --module-ip is added to the modules' side of the link (in 10.213.0.0/24),
# so a simulated module's data path (its TCP or UDP server) can bind there.
# The command sees ORB_TESTBED_IFNAME, ORB_TESTBED_HOST_IP, ORB_TESTBED_HOST_MAC
# and ORB_TESTBED_SIM_IP in its environment, and its exit status is the
# script's. Needs root (ip netns); without it the script says why and exits 77.
# Everything it creates is removed on every way out.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
skip() { echo "testbed: $*; skipped" >&2; exit 77; }
usage() { sed -n '2,33p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

[ "${1:-}" = "run" ] || usage
shift
modsim="$root/build/default/sim/orbtallix-modsim"
module_ips=()
two_segments=0
router=0
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case "$1" in
    --modsim) modsim="$2"; shift 2 ;;
    --module-ip) module_ips+=("$2"); shift 2 ;;
    --two-segments) two_segments=1; shift ;;
    --router) router=1; shift ;;
    *) usage ;;
  esac
done
[ "${1:-}" = "--" ] || usage
shift
sim_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do sim_args+=("$1"); shift; done
[ "${1:-}" = "--" ] || usage
shift
sim2_args=()
if [ $two_segments -eq 1 ]; then
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do sim2_args+=("$1"); shift; done
  [ "${1:-}" = "--" ] || usage
  shift
fi
sim3_args=()
if [ $router -eq 1 ]; then
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do sim3_args+=("$1"); shift; done
  [ "${1:-}" = "--" ] || usage
  shift
fi
[ $# -gt 0 ] || usage

[ "$(id -u)" -eq 0 ] || skip "network namespaces need root (ip netns add)"
command -v ip >/dev/null 2>&1 || skip "the ip command (iproute2) is missing"
[ -x "$modsim" ] || { echo "testbed: simulator not found at $modsim (build it, or pass --modsim)" >&2; exit 2; }

# Unique per run, so test beds can run side by side.
id="$$"
ns_a="orbtb-$id-a"
ns_b="orbtb-$id-b"
ns_c="orbtb-$id-c"
veth_a="otb${id}a"
veth_b="otb${id}b"
veth_c="otb${id}c"
veth_d="otb${id}d"  # the host's second adapter
sim2_ip=10.213.1.1
host2_ip=10.213.1.2
host2_mac=02:0b:00:00:01:02
sim2_pid=""
ns_r="orbtb-$id-r"
ns_d="orbtb-$id-d"
veth_e="otb${id}e"  # the host's adapter towards the router
veth_f="otb${id}f"
veth_g="otb${id}g"  # the router's side of the routed segment
veth_h="otb${id}h"
host3_ip=10.213.2.2
host3_mac=02:0b:00:00:02:02
router_ip=10.213.2.1
routed_gw=10.213.3.254
sim3_ip=10.213.3.1
routed_name="orbtb-routed-modules"
sim3_pid=""
sim_ip=10.213.0.1
host_ip=10.213.0.2
host_mac=02:0b:00:00:00:02
work="$(mktemp -d "${TMPDIR:-/tmp}/orbtb.XXXXXX")"
sim_pid=""
cmd_pid=""

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  for pid in $cmd_pid $sim_pid $sim2_pid $sim3_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  ip netns del "$ns_a" 2>/dev/null || true  # takes the veth pair with it
  ip netns del "$ns_b" 2>/dev/null || true
  [ $two_segments -eq 0 ] || ip netns del "$ns_c" 2>/dev/null || true
  if [ $router -eq 1 ]; then
    ip netns del "$ns_r" 2>/dev/null || true
    ip netns del "$ns_d" 2>/dev/null || true
    rm -rf "/etc/netns/$ns_b"
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

ip netns add "$ns_a" 2>"$work/err" || skip "cannot create a network namespace: $(cat "$work/err")"
ip netns add "$ns_b"
ip link add "$veth_a" netns "$ns_a" type veth peer name "$veth_b" netns "$ns_b"
ip -n "$ns_b" link set dev "$veth_b" address "$host_mac"
ip -n "$ns_a" addr add "$sim_ip/24" dev "$veth_a"
ip -n "$ns_b" addr add "$host_ip/24" dev "$veth_b"
for mip in "${module_ips[@]}"; do ip -n "$ns_a" addr add "$mip/24" dev "$veth_a"; done
for ns in "$ns_a" "$ns_b"; do ip -n "$ns" link set dev lo up; done
ip -n "$ns_a" link set dev "$veth_a" up
ip -n "$ns_b" link set dev "$veth_b" up
ends=("$ns_a:$veth_a" "$ns_b:$veth_b")
if [ $two_segments -eq 1 ]; then
  ip netns add "$ns_c"
  ip link add "$veth_c" netns "$ns_c" type veth peer name "$veth_d" netns "$ns_b"
  ip -n "$ns_b" link set dev "$veth_d" address "$host2_mac"
  ip -n "$ns_c" addr add "$sim2_ip/24" dev "$veth_c"
  ip -n "$ns_b" addr add "$host2_ip/24" dev "$veth_d"
  ip -n "$ns_c" link set dev lo up
  ip -n "$ns_c" link set dev "$veth_c" up
  ip -n "$ns_b" link set dev "$veth_d" up
  ends+=("$ns_c:$veth_c" "$ns_b:$veth_d")
fi
if [ $router -eq 1 ]; then
  ip netns add "$ns_r"
  ip netns add "$ns_d"
  ip link add "$veth_e" netns "$ns_b" type veth peer name "$veth_f" netns "$ns_r"
  ip link add "$veth_g" netns "$ns_r" type veth peer name "$veth_h" netns "$ns_d"
  ip -n "$ns_b" link set dev "$veth_e" address "$host3_mac"
  ip -n "$ns_b" addr add "$host3_ip/24" dev "$veth_e"
  ip -n "$ns_r" addr add "$router_ip/24" dev "$veth_f"
  ip -n "$ns_r" addr add "$routed_gw/24" dev "$veth_g"
  ip -n "$ns_d" addr add "$sim3_ip/24" dev "$veth_h"
  for end in "$ns_b:$veth_e" "$ns_r:$veth_f" "$ns_r:$veth_g" "$ns_d:$veth_h"; do
    ip -n "${end%%:*}" link set dev "${end#*:}" up
  done
  for ns in "$ns_r" "$ns_d"; do ip -n "$ns" link set dev lo up; done
  ip netns exec "$ns_r" sysctl -qw net.ipv4.ip_forward=1
  ip -n "$ns_b" route add 10.213.3.0/24 via "$router_ip" dev "$veth_e"
  ip -n "$ns_d" route add default via "$routed_gw" dev "$veth_h"
  # The name resolves in the command's namespace only: ip netns exec puts
  # this file over /etc/hosts there.
  mkdir -p "/etc/netns/$ns_b"
  printf '127.0.0.1 localhost\n%s %s\n' "$sim3_ip" "$routed_name" >"/etc/netns/$ns_b/hosts"
  ends+=("$ns_b:$veth_e" "$ns_r:$veth_f" "$ns_r:$veth_g" "$ns_d:$veth_h")
fi
# Until the link reports carrier the kernel drops what is sent on it.
deadline=$((SECONDS + 10))
for end in "${ends[@]}"; do
  until ip -n "${end%%:*}" -o link show dev "${end#*:}" | grep -q 'state UP'; do
    [ $SECONDS -lt $deadline ] || { echo "testbed: link ${end#*:} did not come up" >&2; exit 1; }
    sleep 0.05
  done
done

# await_ready PID READY-FILE OUTPUT
await_ready() {
  local deadline=$((SECONDS + 10))
  while [ ! -s "$2" ]; do
    if ! kill -0 "$1" 2>/dev/null; then
      echo "testbed: the simulator stopped:" >&2; cat "$3" >&2; exit 1
    fi
    [ $SECONDS -lt $deadline ] || { echo "testbed: the simulator did not start" >&2; exit 1; }
    sleep 0.05
  done
}
ip netns exec "$ns_a" "$modsim" --ready-file "$work/ready" "${sim_args[@]}" >"$work/sim.out" 2>&1 &
sim_pid=$!
if [ $two_segments -eq 1 ]; then
  ip netns exec "$ns_c" "$modsim" --ready-file "$work/ready2" "${sim2_args[@]}" >"$work/sim2.out" 2>&1 &
  sim2_pid=$!
fi
if [ $router -eq 1 ]; then
  ip netns exec "$ns_d" "$modsim" --ready-file "$work/ready3" "${sim3_args[@]}" >"$work/sim3.out" 2>&1 &
  sim3_pid=$!
fi
await_ready "$sim_pid" "$work/ready" "$work/sim.out"
[ $router -eq 0 ] || await_ready "$sim3_pid" "$work/ready3" "$work/sim3.out"
[ $two_segments -eq 0 ] || await_ready "$sim2_pid" "$work/ready2" "$work/sim2.out"

export ORB_TESTBED_IFNAME="$veth_b" ORB_TESTBED_HOST_IP="$host_ip" ORB_TESTBED_HOST_MAC="$host_mac"
export ORB_TESTBED_SIM_IP="$sim_ip"
if [ $two_segments -eq 1 ]; then
  export ORB_TESTBED_IFNAME2="$veth_d" ORB_TESTBED_HOST_IP2="$host2_ip" ORB_TESTBED_HOST_MAC2="$host2_mac"
  export ORB_TESTBED_SIM_IP2="$sim2_ip"
fi
if [ $router -eq 1 ]; then
  export ORB_TESTBED_IFNAME3="$veth_e" ORB_TESTBED_HOST_IP3="$host3_ip" ORB_TESTBED_HOST_MAC3="$host3_mac"
  export ORB_TESTBED_ROUTED_SIM_IP="$sim3_ip" ORB_TESTBED_ROUTED_NET=10.213.3.0/24
  export ORB_TESTBED_ROUTED_NAME="$routed_name"
fi
# In the background, so that a TERM or INT is handled at once (the trap
# runs when `wait` is interrupted) and the command is stopped with the rest.
ip netns exec "$ns_b" "$@" &
cmd_pid=$!
set +e
wait "$cmd_pid"
status=$?
set -e
cmd_pid=""
if [ $status -ne 0 ]; then
  echo "testbed: command exited with $status; simulator said:" >&2; cat "$work/sim.out" >&2
  [ $two_segments -eq 0 ] || { echo "testbed: the second simulator said:" >&2; cat "$work/sim2.out" >&2; }
  [ $router -eq 0 ] || { echo "testbed: the routed simulator said:" >&2; cat "$work/sim3.out" >&2; }
fi
exit $status
