#!/usr/bin/python3
"""orbtallix doctor in the private test bed: each fault planted, each found.

Every case is one test-bed run (scripts/testbed.sh: the simulator in one
namespace, this script again with --inner in the other), so that a planted
fault (a socket, a firewall rule) lives and dies with its namespaces. doctor
runs with its production settings: broadcast to 255.255.255.255:50000 from
port 60000.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

HOST_NET = "10.213.0."


def module(mac, ip, name, generation="current"):
    return {"generation": generation, "mac": mac, "ip": ip, "name": name, "version": 5}


HEALTHY = [
    module("02:0E:00:00:00:01", HOST_NET + "11", "Boiler"),
    module("02:0E:00:00:00:02", HOST_NET + "12", "Line-2"),
    module("02:0E:00:00:01:01", HOST_NET + "21", "Old-Gate", "legacy"),
]
FAR = module("02:0E:00:00:00:07", "192.168.7.50", "Far-Away")
TWIN_A = module("02:0E:00:00:00:08", HOST_NET + "40", "Twin-A")
TWIN_B = module("02:0E:00:00:01:08", HOST_NET + "40", "Twin-B", "legacy")

# name: (modules, simulator arguments, what the inner run plants)
CASES = {
    "healthy": (HEALTHY, [], None),
    "port taken": (HEALTHY, [], "port"),
    "module in another subnet": (HEALTHY + [FAR], [], None),
    "two modules with one address": (HEALTHY + [TWIN_A, TWIN_B], ["--reply", "broadcast"], None),
    "firewall rule in the namespace": (HEALTHY, [], "firewall"),
    # Junk of any size (also longer than a frame) before every answer, answers 50 ms late.
    "junk on the segment": (HEALTHY, ["--junk", "3", "--junk-size", "700", "--delay", "50"], None),
}

FIREWALL_RULES = """table inet orbtest {
  chain input {
    type filter hook input priority 0; policy accept;
    udp dport 60000 drop
  }
}
"""


def doctor(cli, *args):
    p = subprocess.run([cli, "doctor", "--wait", "0.5", *args], capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def findings(out):
    return json.loads(out)["findings"]


class Checks:
    def __init__(self, case):
        self.case = case
        self.failed = False

    def check(self, what, ok, detail=""):
        print(f"{'ok  ' if ok else 'FAIL'}  {self.case}: {what}" + ("" if ok else f": {detail}"), flush=True)
        self.failed |= not ok


def ids(found, severity=None):
    return [f["id"] for f in found if severity is None or f["severity"] == severity]


def inner(case, cli):
    t = Checks(case)
    holder = None
    try:
        if CASES[case][2] == "port":
            # Another program on the tool's port, in the tool's namespace.
            holder = subprocess.Popen(
                [sys.executable, "-c",
                 "import socket, sys\n"
                 "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                 "s.bind(('0.0.0.0', 60000))\n"
                 "print('bound', flush=True)\n"
                 "sys.stdin.read()\n"],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            if holder.stdout.readline().strip() != "bound":
                t.check("a process holds UDP 60000", False, "the holder did not bind")
                return 1
        if CASES[case][2] == "firewall":
            # Only inside the test bed's own namespace, named explicitly.
            ns = subprocess.run(["ip", "netns", "identify"], capture_output=True, text=True).stdout.strip()
            if not ns.startswith("orbtb-"):
                t.check("running inside the test bed's namespace", False, repr(ns))
                return 1
            subprocess.run(["ip", "netns", "exec", ns, "nft", "-f", "-"], input=FIREWALL_RULES, text=True,
                           check=True)

        rc, out, err = doctor(cli, "--json")
        try:
            found = findings(out)
            report = json.loads(out)
        except (ValueError, KeyError) as e:
            t.check("JSON output", False, f"{e}: {out!r} {err!r}")
            return 1
        t.check("the adapter is the test bed's", report["adapter"] and
                report["adapter"]["name"] == os.environ["ORB_TESTBED_IFNAME"] and
                report["adapter"]["ip"] == os.environ["ORB_TESTBED_HOST_IP"] and report["adapter"]["prefix"] == 24,
                report["adapter"])
        problems = [f for f in found if f["severity"] != "note"]
        for f in found:
            t.check(f"finding {f['id']} has a text and a fix", f["text"] and f["fix"], f)

        if case == "healthy":
            t.check("nothing found, exit 0", rc == 0 and problems == [], f"rc={rc} {found}")
            t.check("every module heard", report["modules"] == len(HEALTHY) and report["searched"], report)
            rc2, text, _ = doctor(cli)
            t.check("text form says so", rc2 == 0 and text.strip().endswith("no problem found"), text)
        elif case == "port taken":
            t.check("port-in-use, blocking, exit 1", rc == 1 and "port-in-use" in ids(found, "blocking"),
                    f"rc={rc} {found}")
            f = next((f for f in found if f["id"] == "port-in-use"), {"details": {}})
            t.check("names the holding process", f["details"].get("pid") == str(holder.pid) and
                    f["details"].get("owner") == f"python3 (pid {holder.pid})", f)
            t.check("no search was made", not report["searched"], report)
            rc2, text, _ = doctor(cli)
            t.check("text form: one line for it", rc2 == 1 and any(
                line.startswith("blocking port-in-use: ") and f"pid {holder.pid}" in line and "; fix: " in line
                for line in text.splitlines()), text)
        elif case == "module in another subnet":
            sub = [f for f in found if f["id"] == "other-subnet"]
            t.check("other-subnet for that module only", len(sub) == 1 and sub[0]["details"]["mac"] ==
                    FAR["mac"] and sub[0]["details"]["ip"] == FAR["ip"] and
                    sub[0]["details"]["network"] == HOST_NET + "0/24", found)
            t.check("a warning, exit 0", rc == 0 and ids(problems) == ["other-subnet"], f"rc={rc} {found}")
        elif case == "two modules with one address":
            dup = [f for f in found if f["id"] == "duplicate-ip"]
            t.check("duplicate-ip names both modules", len(dup) == 1 and dup[0]["details"]["ip"] == TWIN_A["ip"] and
                    dup[0]["details"]["macs"] == f"{TWIN_A['mac']},{TWIN_B['mac']}", found)
            t.check("a warning, exit 0", rc == 0 and ids(problems) == ["duplicate-ip"], f"rc={rc} {found}")
        elif case == "junk on the segment":
            t.check("every module heard, nothing built from garbage", rc == 0 and problems == [] and
                    report["modules"] == len(HEALTHY), f"rc={rc} {found}")
        elif case == "firewall rule in the namespace":
            fw = [f for f in found if f["id"] == "firewall-drop"]
            t.check("firewall-drop names the rule", len(fw) == 1 and fw[0]["details"]["rule"] ==
                    "udp dport 60000 drop" and fw[0]["details"]["table"] == "inet orbtest" and
                    fw[0]["details"]["chain"] == "input", found)
            t.check("its fix deletes that rule",
                    fw and fw[0]["fix"].startswith("nft delete rule inet orbtest input handle "), fw)
            t.check("blocking, exit 1", rc == 1 and "firewall-drop" in ids(found, "blocking"), f"rc={rc} {found}")
            t.check("and nothing answered through it", "no-answer" in ids(found) and report["modules"] == 0, found)
        return 1 if t.failed else 0
    finally:
        if holder:
            holder.stdin.close()
            holder.wait(timeout=10)


def outer(args):
    failed, skipped = [], 0
    with tempfile.TemporaryDirectory() as work:
        for case, (modules, sim_args, _) in CASES.items():
            path = os.path.join(work, "modules.json")
            with open(path, "w") as f:
                json.dump({"modules": modules}, f)
            p = subprocess.run([args.testbed_script, "run", "--modsim", args.modsim, "--", "--modules", path,
                                *sim_args, "--", sys.executable, os.path.abspath(__file__), "--inner", case,
                                "--cli", args.cli], timeout=120)
            if p.returncode == 77:
                skipped += 1
                continue
            if p.returncode != 0:
                failed.append(case)
    if skipped == len(CASES):
        return 77
    print(f"{len(CASES) - len(failed) - skipped} of {len(CASES)} cases passed" +
          (f"; failed: {', '.join(failed)}" if failed else ""))
    return 1 if failed else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--modsim")
    ap.add_argument("--testbed-script")
    ap.add_argument("--inner")
    args = ap.parse_args()
    if args.inner:
        return inner(args.inner, args.cli)
    return outer(args)


if __name__ == "__main__":
    sys.exit(main())
