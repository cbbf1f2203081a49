#!/usr/bin/python3
"""orbtallix --target: modules behind a router (scripts/testbed.sh --router).

The host has two adapters: one on a segment with a module of its own, one
towards a router namespace behind which a simulator answers by unicast. No
broadcast gets past the router; --target reaches the modules there by an
address, a range or a name, from the adapter the routing table chooses. Reads,
writes and plans through the router are checked at the simulator byte for byte.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_cases as cc  # noqa: E402  (the modules' layouts and the runner)

MAC_LOCAL = "02:0C:00:00:06:01"   # on the host's own segment: broadcast reaches it
MAC_R = "02:0C:00:00:07:01"       # behind the router, current
MAC_R2 = "02:0C:00:00:07:02"      # behind the router, current
# Behind the router there is also cc.MAC_L (legacy).


def write_modules(path, routed):
    if routed:
        modules = [{"generation": "current", "mac": MAC_R, "version": 9, "configHex": cc.BLOCK_A.hex()},
                   {"generation": "current", "mac": MAC_R2, "ip": "10.213.3.1", "name": "Routed-2", "version": 7},
                   {"generation": "legacy", "mac": cc.MAC_L, "configHex": cc.RECORD_L.hex()}]
    else:
        modules = [{"generation": "current", "mac": MAC_LOCAL, "ip": "10.213.0.60", "name": "Local", "version": 5}]
    with open(path, "w") as f:
        json.dump({"modules": modules}, f)


def pcap_addresses(data):
    """(source, destination) of each IPv4 packet of a raw-IP pcap file."""
    out, at = [], 24
    while at + 16 <= len(data):
        incl = int.from_bytes(data[at + 8:at + 12], "little")
        packet = data[at + 16:at + 16 + incl]
        if len(packet) >= 20:
            out.append((".".join(map(str, packet[12:16])), ".".join(map(str, packet[16:20]))))
        at += 16 + incl
    return out


def rows_of(out):
    try:
        return sorted((row["mac"], row["adapter"]) for row in json.loads(out))
    except (ValueError, KeyError, TypeError):
        return out


def run_cases(cli, workdir, local_log, routed_log):
    if1, if3 = os.environ["ORB_TESTBED_IFNAME"], os.environ["ORB_TESTBED_IFNAME3"]
    sim_ip, net, name = (os.environ["ORB_TESTBED_ROUTED_SIM_IP"], os.environ["ORB_TESTBED_ROUTED_NET"],
                         os.environ["ORB_TESTBED_ROUTED_NAME"])
    local = cc.SimLog(local_log)
    t = cc.Runner(cli, workdir, cc.SimLog(routed_log), cc.mac_bytes(os.environ["ORB_TESTBED_HOST_MAC3"]))
    range28 = net.split("/")[0] + "/28"
    silent = "10.213.3.200"  # in the routed network, nobody there

    # Searches: (arguments, the rows wanted as (mac, adapter)).
    routed = sorted([(MAC_R, if3), (MAC_R2, if3), (cc.MAC_L, if3)])
    for args, want in ((["search", "--json", "--wait", "0.5"], [(MAC_LOCAL, if1)]),  # the router passes no broadcast
                       (["search", "--json", "--wait", "0.5", "--target", sim_ip], routed),
                       (["search", "--json", "--wait", "0.5", "--target", range28], routed),
                       (["search", "--json", "--wait", "0.5", "--target", name], routed),
                       (["search", "--json", "--wait", "0.5", "--target", silent, "--target", sim_ip], routed)):
        rc, out, err, _ = t.run(*args)
        t.check(" ".join(args[4:] or ["no --target"]) + ": the modules that answered, each row naming its adapter",
                rc == 0 and rows_of(out) == want, f"rc={rc} got={rows_of(out)} err={err}")

    # A range: every host address and the directed broadcast went out, each once.
    mark = t.log.mark()
    rc, out, err, _ = t.run("search", "--json", "--wait", "0.5", "--target", sim_ip + "/32")
    searches = [f for f in t.log.since(mark) if f[16] == 4]
    t.check("--target ADDR: both search requests (one per signature) reached the module's address",
            rc == 0 and len(searches) == 2, f"rc={rc} {len(searches)} requests err={err}")

    # A capture of a sweep shows where each request really went: the range's
    # addresses by unicast, not the broadcast address.
    rc, out, err, _ = t.run("search", "--wait", "0.3", "--target", range28, "--pcap", "sweep.pcap")
    sent_to = {dst for src, dst in pcap_addresses(t.read_file("sweep.pcap")) if src == os.environ["ORB_TESTBED_HOST_IP3"]}
    first = net.split("/")[0].rsplit(".", 1)[0]
    want = {f"{first}.{i}" for i in range(1, 16)}  # the /28's host addresses and its directed broadcast
    t.check(f"search --target {range28} --pcap: the capture shows the unicast destinations",
            rc == 0 and sent_to == want, f"rc={rc} sent to {sorted(sent_to)} err={err}")

    # A range over the host's own segment: its addresses there are reached by
    # the segment's broadcast, the rest (no route: no neighbour answers) never
    # hold the sweep up. Ends within the run's deadline, the local module found.
    rc, out, err, _ = t.run("search", "--json", "--target", "10.213.0.0/20")
    t.check("search --target over the host's own /20: the local module, nothing routed, a note on what went nowhere",
            rc == 0 and rows_of(out) == [(MAC_LOCAL, if1)] and "could not be sent" in err,
            f"rc={rc} got={rows_of(out)} err={err}")

    # A module reached through the router is judged by its route: no advice to
    # move it into the host's own network.
    rc, out, err, _ = t.run("doctor", "--json", "--wait", "0.5", "--target", sim_ip)
    try:
        ids = [f["id"] for f in json.loads(out)["findings"]]
    except (ValueError, KeyError, TypeError):
        ids = None
    t.check("doctor --target ADDR: the routed modules get no other-subnet finding",
            ids is not None and "other-subnet" not in ids and "target-silent" not in ids, f"rc={rc} out={out} err={err}")

    # Reads through the router, byte for byte: current and legacy.
    for mac, want in ((MAC_R, cc.BLOCK_A), (cc.MAC_L, cc.RECORD_L)):
        rc, _, err, _ = t.run("read", mac, "--target", range28, "-o", "r.cfg", "--with-secrets")
        problem = cc.differing_bytes(t.read_file("r.cfg"), want) if rc == 0 else f"rc={rc} {err}"
        t.check(f"read {mac} --target {range28}: its configuration byte for byte", not problem, problem)

    # A write through the router: one write, the routed adapter's MAC, the block byte for byte.
    mark, mark_local = t.log.mark(), local.mark()
    rc, out, err, _ = t.run("write", MAC_R, "--target", sim_ip, "--set", "name=Behind", "--set", "port1.destPort=9200")
    want = cc.put(cc.put_text(cc.BLOCK_A, 5, b"Behind"), 149, cc.le(9200, 2))
    problem = cc.write_frame(t, mark, 1, cc.CURRENT_SIGNATURE, MAC_R, want)
    t.check("write --target ADDR: one write through the router, the routed adapter's MAC, byte for byte",
            rc == 0 and not problem and not local.changes_since(mark_local), problem + err)

    # A plan naming its targets; the command line's --target replaces them.
    t.write_file("plan.json", json.dumps({"modules": {MAC_R2: {"name": "Planned"}}, "targets": [range28]}).encode())
    mark = t.log.mark()
    rc, out, err, _ = t.run("apply", "plan.json", "--reboot-wait", "0")
    frames = t.log.changes_since(mark)
    ok = len(frames) == 1 and frames[0][17:23] == cc.mac_bytes(MAC_R2) and frames[0][23:29] == t.host_mac
    if ok:
        rc2, _, err2, _ = t.run("read", MAC_R2, "--target", sim_ip, "-o", "p.cfg", "--with-secrets")
        ok = rc2 == 0 and frames[0][30:234] == t.read_file("p.cfg") and t.read_file("p.cfg")[5:13] == b"Planned\0"
    t.check("apply with \"targets\" in the plan: written through the router, as the module now holds it",
            rc == 0 and ok, f"rc={rc} {len(frames)} writes {out} {err}")
    mark = t.log.mark()
    rc, out, err, _ = t.run("apply", "plan.json", "--reboot-wait", "0", "--target", silent)
    t.check("apply: --target replaces the plan's targets (a silent one: the module is not found, nothing written)",
            rc == 2 and MAC_R2 in err and "not found" in err and not t.log.changes_since(mark), f"rc={rc} {out} {err}")

    # A target that answers nothing.
    rc, out, err, _ = t.run("read", MAC_R, "--target", silent)
    t.check("read --target SILENT: exit 1, no answer", rc == 1 and "answer" in err, f"rc={rc} err={err}")
    rc, out, err, _ = t.run("search", "--target", silent, "--wait", "0.3")
    t.check("search --target SILENT: exit 0, a note naming the target", rc == 0 and silent in err,
            f"rc={rc} err={err}")
    rc, out, err, _ = t.run("doctor", "--target", silent)
    t.check("doctor --target SILENT: the finding names the target and says broadcast-only modules cannot be reached",
            rc == 1 and silent in out and "broadcast" in out and "router" in out, f"rc={rc} out={out} err={err}")

    # Refused before anything is sent: exit 2.
    for args, part in ((["search", "--target", "10.213.0.0/19"], "at most /20"),
                       (["search", "--target", "no-such-host.invalid"], "does not resolve"),
                       (["-a", if1, "search", "--target", sim_ip], "not an adapter this command may use"),
                       (["reset", MAC_R, "--target", "10.213.3.300"], "no IPv4 address")):
        mark = t.log.mark()
        rc, out, err, _ = t.run(*args)
        t.check(" ".join(args) + ": a usage error, nothing sent", rc == 2 and part in err and not t.log.since(mark),
                f"rc={rc} err={err}")

    if t.failures:
        print("failed: " + "; ".join(t.failures))
        return 1
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cli", required=True)
    p.add_argument("--modsim")
    p.add_argument("--testbed-script")
    p.add_argument("--inner", action="store_true", help="inside the test bed (set by the outer run)")
    p.add_argument("--logs", nargs=2)
    p.add_argument("--workdir")
    args = p.parse_args()
    if args.inner:
        if "ORB_TESTBED_IFNAME3" not in os.environ:
            print("--inner runs only inside scripts/testbed.sh --router")
            return 2
        return run_cases(args.cli, args.workdir, *args.logs)
    # Nothing must reach a real network: only the test bed's namespaces.
    for var in ("ORBTALLIX_ADAPTER", "ORBTALLIX_TEST_DESTINATION", "ORBTALLIX_TEST_LOCAL_PORT"):
        os.environ.pop(var, None)
    with tempfile.TemporaryDirectory(prefix="orbtarget.") as workdir:
        files = {}
        for n, routed in ((1, False), (3, True)):
            files[n] = (os.path.join(workdir, f"modules{n}.json"), os.path.join(workdir, f"sim{n}.log"))
            write_modules(files[n][0], routed)
        sim = lambda n: ["--modules", files[n][0], "--log", files[n][1], "--reboot", "0"]
        command = ["bash", args.testbed_script, "run", "--modsim", args.modsim, "--router", "--", *sim(1),
                   "--", *sim(3), "--reply", "unicast", "--", sys.executable, os.path.abspath(__file__), "--inner",
                   "--cli", args.cli, "--logs", files[1][1], files[3][1], "--workdir", workdir]
        return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main())
