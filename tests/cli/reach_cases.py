#!/usr/bin/python3
"""orbtallix on a host with two adapters: the test bed's two segments
(scripts/testbed.sh --two-segments), a simulator on each, no -a given.

Searches list each module once per adapter it answers on, every row naming its
adapter; a command for one module goes out where that module answers, and a
write carries that adapter's MAC (checked in the simulators' logs byte for byte).
"""

import argparse
import collections
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_cases as cc  # noqa: E402  (the modules' layouts and the runner)

MAC_SHARED = "02:0C:00:00:05:01"  # answers on both segments
MAC_C = "02:0C:00:00:02:01"       # second segment, current
# The first segment also holds cc.MAC_A; the second also cc.MAC_L (legacy).


def segment_modules(path, second):
    shared = {"generation": "current", "mac": MAC_SHARED, "ip": "10.213.0.50", "name": "Both", "version": 5}
    if second:
        modules = [shared,
                   {"generation": "current", "mac": MAC_C, "ip": "10.213.1.31", "name": "Seg-2", "version": 7},
                   {"generation": "legacy", "mac": cc.MAC_L, "configHex": cc.RECORD_L.hex()}]
    else:
        modules = [shared, {"generation": "current", "mac": cc.MAC_A, "version": 9, "configHex": cc.BLOCK_A.hex()}]
    with open(path, "w") as f:
        json.dump({"modules": modules}, f)


def run_cases(cli, workdir, log1, log2):
    if1, if2 = os.environ["ORB_TESTBED_IFNAME"], os.environ["ORB_TESTBED_IFNAME2"]
    seg1 = cc.SimLog(log1)
    t = cc.Runner(cli, workdir, cc.SimLog(log2), cc.mac_bytes(os.environ["ORB_TESTBED_HOST_MAC2"]))

    # Searches: (arguments, the rows wanted as (mac, adapter)).
    both = sorted([(MAC_SHARED, if1), (cc.MAC_A, if1), (MAC_SHARED, if2), (MAC_C, if2), (cc.MAC_L, if2)])
    for args, want in ((["search", "--json"], both),
                       (["-a", "all", "search", "--json", "--wait", "0.5"], both),
                       (["-a", if2, "search", "--json", "--wait", "0.5"], [r for r in both if r[1] == if2])):
        rc, out, err, _ = t.run(*args)
        try:
            got = sorted((row["mac"], row["adapter"]) for row in json.loads(out))
        except (ValueError, KeyError, TypeError):
            got = out
        t.check(" ".join(args) + ": each module once per adapter it answers on, each row naming it",
                rc == 0 and got == want, f"rc={rc} got={got} err={err}")

    rc, out, err, _ = t.run("search", "--csv", "--wait", "0.5")
    rows = list(cc.csv.DictReader(cc.io.StringIO(out))) if rc == 0 else []
    counts = collections.Counter((r["mac"], r["adapter"]) for r in rows)
    t.check("search --csv: the adapter column, each module once per adapter",
            rc == 0 and sorted(counts) == both and set(counts.values()) == {1}, out + err)

    # Reads on the second segment without -a, byte for byte.
    got = t.module_bytes(cc.MAC_L)
    problem = cc.differing_bytes(got, cc.RECORD_L)
    t.check("read of a legacy module on the second segment: its record", not problem, problem)

    # Writes go out only where the module answers, with that adapter's MAC.
    before = t.module_bytes(MAC_C)
    mark1, mark2 = seg1.mark(), t.log.mark()
    rc, out, err, _ = t.run("write", MAC_C, "--set", "name=Moved", "--set", "port1.destPort=9100")
    want = cc.put(cc.put_text(before, 5, b"Moved"), 149, cc.le(9100, 2)) if isinstance(before, bytes) else before
    problem = cc.write_frame(t, mark2, 1, cc.CURRENT_SIGNATURE, MAC_C, want)
    t.check("write on the second segment: one write there, the second adapter's MAC, the block byte for byte",
            rc == 0 and not problem, problem + err)
    t.check("write on the second segment: nothing changing reached the first", not seg1.changes_since(mark1),
            str(seg1.changes_since(mark1)))
    problem = cc.differing_bytes(t.module_bytes(MAC_C), want)
    t.check("write on the second segment: the module holds it", not problem, problem)

    # A plan: the module is worked on through the adapter the search heard it on.
    before = t.module_bytes(MAC_C)
    t.write_file("plan.json", json.dumps({"modules": {MAC_C: {"name": "Planned"}}}).encode())
    mark1, mark2 = seg1.mark(), t.log.mark()
    rc, out, err, _ = t.run("apply", "plan.json", "--reboot-wait", "0")
    want = cc.put_text(before, 5, b"Planned") if isinstance(before, bytes) else before
    problem = cc.write_frame(t, mark2, 1, cc.CURRENT_SIGNATURE, MAC_C, want)
    t.check("apply on the second segment: written there with the second adapter's MAC, byte for byte",
            rc == 0 and not problem and not seg1.changes_since(mark1), problem + out + err)

    # A module nobody has: the message names both adapters, nothing is sent to change anything.
    mark1, mark2 = seg1.mark(), t.log.mark()
    rc, out, err, _ = t.run("reset", cc.MAC_ABSENT)
    t.check("reset of an absent module: exit 1, both adapters named, no reset sent",
            rc == 1 and if1 in err and if2 in err and not seg1.changes_since(mark1) and not t.log.changes_since(mark2),
            f"rc={rc} err={err}")

    mark1, mark2 = seg1.mark(), t.log.mark()
    rc, out, err, _ = t.run("reset", MAC_C)
    resets = [f for f in t.log.changes_since(mark2) if f[16] == 3]
    t.check("reset on the second segment: sent there only", rc == 0 and len(resets) == 1 and
            resets[0][17:23] == cc.mac_bytes(MAC_C) and not seg1.changes_since(mark1), f"rc={rc} err={err}")

    # Doctor checks every adapter without -a: its findings name their adapter,
    # and the module heard on both is a note naming both.
    rc, out, err, _ = t.run("doctor", "--wait", "0.5", "--json")
    try:
        report = json.loads(out)
        several = [f for f in report["findings"] if f["id"] == "several-adapters"]
        per_adapter = [f for f in report["findings"] if f["id"] != "several-adapters" and "adapter" in f["details"]]
        ok = (rc == 0 and report["adapters"] == [if1, if2] and len(several) == 1 and
              several[0]["details"] == {"mac": MAC_SHARED, "adapters": f"{if1}, {if2}"} and
              "reachable on two adapters" in several[0]["text"] and
              all(f["text"].startswith(f["details"]["adapter"] + ": ") for f in per_adapter))
    except (ValueError, KeyError, TypeError):
        ok = False
    t.check("doctor without -a: every adapter checked, the module on both a note naming both adapters",
            ok and f"checked {if1}" in err and f"checked {if2}" in err, f"rc={rc} out={out} err={err}")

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
        if "ORB_TESTBED_IFNAME2" not in os.environ:
            print("--inner runs only inside scripts/testbed.sh --two-segments")
            return 2
        return run_cases(args.cli, args.workdir, *args.logs)
    # Nothing must reach a real network: only the test bed's namespaces.
    for name in ("ORBTALLIX_ADAPTER", "ORBTALLIX_TEST_DESTINATION", "ORBTALLIX_TEST_LOCAL_PORT"):
        os.environ.pop(name, None)
    with tempfile.TemporaryDirectory(prefix="orbreach.") as workdir:
        files = {}
        for n in (1, 2):
            files[n] = (os.path.join(workdir, f"modules{n}.json"), os.path.join(workdir, f"sim{n}.log"))
            segment_modules(files[n][0], second=n == 2)
        sim = lambda n: ["--modules", files[n][0], "--log", files[n][1], "--reboot", "0"]
        command = ["bash", args.testbed_script, "run", "--modsim", args.modsim, "--two-segments", "--", *sim(1),
                   "--", *sim(2), "--", sys.executable, os.path.abspath(__file__), "--inner", "--cli", args.cli,
                   "--logs", files[1][1], files[2][1], "--workdir", workdir]
        return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main())
