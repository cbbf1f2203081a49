#!/usr/bin/python3
"""orbtallix probe against the simulator's serial data path, one module per
diagnosis, as a table: the probe must say what is wrong in its own words.

  --mode loopback  the simulator on 127.0.0.1 (modules at 127.0.0.1 with
                   distinct local ports) and the test hooks; no root.
  --mode testbed   the private test bed (root): each module on its own
                   address in the simulator's namespace, the probe in the other.
"""

import argparse
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def mac(n):
    return f"02:0E:00:00:00:{n:02X}"


def build_cases(mode):
    """(name, module entry, probe args, exit status, verdict, words the message must hold)."""
    loop = mode == "loopback"
    ip = (lambda n: "127.0.0.1") if loop else (lambda n: f"10.213.0.{20 + n}")
    host = "127.0.0.1" if loop else "10.213.0.2"
    port = (lambda n: free_port()) if loop else (lambda n: 8000 + n)
    cases = []

    def add(n, name, serial, settings, want_rc, verdict, words, args=()):
        entry = {"mac": mac(n), "ip": ip(n), "set": settings}
        if serial is not None:
            entry["serial"] = serial
        cases.append((name, entry, [mac(n), *args], want_rc, verdict, words))

    add(1, "loopback plug: clean", {"port1": "loopback"},
        {"port1.localPort": port(1)}, 0, "clean", ["unchanged"])
    add(2, "device at another framing: changed, the module's named", {"port1": "9600 8N1"},
        {"port1.localPort": port(2), "port1.baudRate": 115200}, 1, "changed", ["115200 8N1", "port1.baudRate"])
    add(3, "device at the module's framing: clean", {"port1": "9600 7E2"},
        {"port1.localPort": port(3), "port1.baudRate": 9600, "port1.dataBits": 7, "port1.parity": "EVEN",
         "port1.stopBits": 2}, 0, "clean", ["9600 7E2"])
    add(4, "nothing on the line: silent", {"port1": "none"},
        {"port1.localPort": port(4)}, 1, "silent", ["nothing comes back"])
    add(5, "nothing listens: refused", None,
        {"port1.localPort": port(5)}, 1, "refused", ["connection refused", "TCP SERVER"])
    add(6, "TCP client connecting elsewhere: named", {"port1": "loopback"},
        {"port1.mode": "TCP CLIENT", "port1.destIp": "192.0.2.77", "port1.destPort": 4001}, 1, "elsewhere",
        ["192.0.2.77:4001", "not to this host", "port1.destIp"])
    client_port = port(7) if loop else 7007
    add(7, "TCP client connecting here: served by listening", {"port1": "loopback"},
        {"port1.mode": "TCP CLIENT", "port1.destIp": host, "port1.destPort": client_port}, 0, "clean", ["unchanged"])
    udp_port = free_port(socket.SOCK_DGRAM) if loop else 8008
    add(8, "UDP server: clean", {"port1": "loopback"},
        {"port1.mode": "UDP SERVER", "port1.localPort": udp_port}, 0, "clean", ["unchanged"])
    add(9, "port 2 off", {"port1": "loopback"}, {"port1.localPort": port(9)}, 1, "port-off", ["port 2 is off"],
        args=("--port", "2"))
    p2 = port(10)
    add(10, "port 2 on, a device on it", {"port1": "loopback", "port2": "115200 8N1"},
        {"port1.localPort": port(10) if loop else 8010, "port2Enabled": True, "port2.localPort": p2 if loop else 8110},
        0, "clean", ["115200 8N1"], args=("--port", "2"))
    return cases


class Runner:
    def __init__(self, cli):
        self.cli, self.failures = cli, 0

    def check(self, name, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + name + ("" if ok else f"\n     {detail}"))
        if not ok:
            self.failures += 1


def run_cases(t, cases, mode):
    for name, entry, args, want_rc, verdict, words in cases:
        proc = subprocess.run([t.cli, "probe", *args, "--json", "--bytes", "8192"], capture_output=True, text=True,
                              timeout=60)
        try:
            out = json.loads(proc.stdout)
        except ValueError:
            out = {}
        message = out.get("message", "")
        ok = proc.returncode == want_rc and out.get("verdict") == verdict and all(w in message for w in words)
        t.check(f"{mode}: {name}", ok, f"rc={proc.returncode} out={proc.stdout!r} err={proc.stderr!r}")
        if verdict == "clean" and ok:
            t.check(f"{mode}: {name}: counts and figures",
                    out["sent"] == 8192 and out["received"] == 8192 and out["corrupted"] == 0
                    and out["roundTripMs"]["count"] == 100 and out["throughputMiBps"] > 0
                    and 0 < out["roundTripMs"]["min"] <= out["roundTripMs"]["median"] <= out["roundTripMs"]["p99"],
                    proc.stdout)
        if verdict == "changed" and ok:
            t.check(f"{mode}: {name}: every byte counted as changed",
                    out["received"] == 8192 and out["corrupted"] == 8192, proc.stdout)
    # The text form says the same in lines for a person.
    name, entry, args, _, _, _ = cases[0]
    proc = subprocess.run([t.cli, "probe", *args], capture_output=True, text=True, timeout=60)
    lines = proc.stdout.splitlines()
    t.check(f"{mode}: text form", proc.returncode == 0 and len(lines) == 5 and lines[1].startswith("sent 4096 bytes")
            and lines[2].startswith("round trip min") and lines[4].startswith("clean:"), proc.stdout + proc.stderr)
    # One capture holds the read's datagrams and the probe's payload, each decoded by tshark.
    tshark = shutil.which("tshark")
    if tshark:
        with tempfile.TemporaryDirectory() as d:
            os.chmod(d, 0o755)  # tshark may drop to another user
            pcap = os.path.join(d, "probe.pcap")
            proc = subprocess.run([t.cli, "probe", *args, "--bytes", "300", "--pcap", pcap], capture_output=True,
                                  text=True, timeout=60)
            decoded = subprocess.run([tshark, "-n", "-r", pcap, "-T", "fields", "-e", "ip.proto", "-e", "tcp.len",
                                      "-e", "udp.length", "-o", "tcp.check_checksum:TRUE"],
                                     capture_output=True, text=True, timeout=60)
            rows = [line.split("\t") for line in decoded.stdout.splitlines()]
            tcp_bytes = sum(int(r[1]) for r in rows if r[0] == "6" and r[1])
            udp_frames = sum(1 for r in rows if r[0] == "17")
            t.check(f"{mode}: --pcap: frames and payload in one capture",
                    proc.returncode == 0 and tcp_bytes == 600 and udp_frames >= 2,
                    f"{proc.stderr} {decoded.stdout} {decoded.stderr}")
    # doctor reads the modules it hears: the client that connects elsewhere is a finding, the one here is not.
    proc = subprocess.run([t.cli, "doctor", "--json", "--wait", "0.5"], capture_output=True, text=True, timeout=120)
    try:
        found = [f for f in json.loads(proc.stdout)["findings"] if f["id"] == "client-elsewhere"]
    except (ValueError, KeyError):
        found = None
    t.check(f"{mode}: doctor names the port whose client connects elsewhere",
            found is not None and len(found) == 1 and found[0]["text"] ==
            f"{mac(6)}: port 1 in TCP CLIENT mode connects to 192.0.2.77:4001, not to this host"
            and f"orbtallix write {mac(6)} --set port1.destIp=" in found[0]["fix"],
            proc.stdout + proc.stderr)
    proc = subprocess.run([t.cli, "probe", "02:0E:00:00:09:09", "--json"], capture_output=True, text=True, timeout=60)
    t.check(f"{mode}: absent module", proc.returncode == 1 and '"no-module"' in proc.stdout, proc.stdout + proc.stderr)
    for bad in (["--port", "3"], ["--bytes", "0"], ["--bytes", "x"]):
        proc = subprocess.run([t.cli, "probe", args[0], *bad], capture_output=True, text=True, timeout=60)
        t.check(f"{mode}: usage {' '.join(bad)}", proc.returncode == 2, proc.stderr)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", choices=["loopback", "testbed", "inside"], required=True)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--modsim")
    ap.add_argument("--testbed-script")
    ap.add_argument("--cases")
    a = ap.parse_args()
    t = Runner(a.cli)

    if a.mode == "inside":  # run by the test bed, in the tool's namespace
        with open(a.cases) as f:
            run_cases(t, [tuple(c) for c in json.load(f)], "testbed")
        return 1 if t.failures else 0

    cases = build_cases(a.mode)
    work = tempfile.mkdtemp(prefix="orbprobe.")
    modules = os.path.join(work, "modules.json")
    with open(modules, "w") as f:
        json.dump({"modules": [c[1] for c in cases]}, f)

    if a.mode == "testbed":
        cases_file = os.path.join(work, "cases.json")
        with open(cases_file, "w") as f:
            json.dump(cases, f)
        ips = sorted({c[1]["ip"] for c in cases})
        cmd = [a.testbed_script, "run", "--modsim", a.modsim]
        for ip in ips:
            cmd += ["--module-ip", ip]
        cmd += ["--", "--modules", modules, "--", sys.executable, os.path.abspath(__file__), "--mode", "inside",
                "--cli", a.cli, "--cases", cases_file]
        return subprocess.run(cmd).returncode

    sim = subprocess.Popen([a.modsim, "--bind", "127.0.0.1", "--port", "0", "--modules", modules],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        # Its lines until "ready", read from the pipe itself (a buffered reader
        # could hold the line while select waits): the port it took is on the first.
        sim_port, text = None, b""
        deadline = time.monotonic() + 10
        while b"orbtallix-modsim: ready\n" not in text:
            left = deadline - time.monotonic()
            chunk = os.read(sim.stdout.fileno(), 4096) if left > 0 and select.select([sim.stdout], [], [], left)[0] \
                else b""
            if not chunk:
                print("FAIL the simulator did not start:", text.decode(errors="replace"))
                return 1
            text += chunk
        for line in text.decode().splitlines():
            if " modules on 127.0.0.1:" in line:
                sim_port = line.split("127.0.0.1:")[1].split(",")[0]
        os.environ["ORBTALLIX_TEST_DESTINATION"] = f"127.0.0.1:{sim_port}"
        os.environ["ORBTALLIX_TEST_LOCAL_PORT"] = "0"
        os.environ["ORBTALLIX_ADAPTER"] = "127.0.0.1"
        run_cases(t, cases, "loopback")
    finally:
        sim.terminate()
        sim.wait(timeout=10)
    print(f"{sum(1 for _ in cases)} cases, {t.failures} failed")
    return 1 if t.failures else 0


if __name__ == "__main__":
    sys.exit(main())
