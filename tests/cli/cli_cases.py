#!/usr/bin/python3
"""orbtallix end to end against the module simulator running as its own process.

Two ways to run:
  --mode loopback  the simulator on 127.0.0.1 and the test hooks
                   (ORBTALLIX_TEST_DESTINATION, ORBTALLIX_TEST_LOCAL_PORT);
                   no root needed.
  --mode testbed   the private test bed (scripts/testbed.sh, root): the tool
                   with its production settings (broadcast to
                   255.255.255.255:50000 from port 60000) in one namespace,
                   the simulator in the other.

The modules are built here byte by byte from their layouts (GB18030 names,
stale bytes after the NULs, baud rates outside the list), so the tool's view of
them is checked against an independent description. Every request the
simulator receives is in its --log; writes are checked there byte for byte and
by reading the module back.
"""

import argparse
import csv
import errno
import io
import json
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

# ---- the modules -------------------------------------------------------------

MAC_A = "02:0C:00:00:00:01"   # current, every field set, texts in GB18030
MAC_B = "02:0C:00:00:00:02"   # current, the simulator's defaults
MAC_L = "02:0C:00:00:01:01"   # legacy
MAC_ABSENT = "02:0C:00:00:09:09"

CURRENT_SIGNATURE = b"VQ5580_CFG_FLAG"
LEGACY_SIGNATURE = b"ORB_TALLIX_COMM"
PASSWORD = slice(56, 64)


def mac_bytes(text):
    return bytes(int(x, 16) for x in text.replace("-", ":").split(":"))


def ip_bytes(text):
    return bytes(int(x) for x in text.split("."))


def le(value, width):
    return value.to_bytes(width, "little")


def text_field(text_bytes, width, stale=b""):
    """A text, its NUL, then bytes left over from an earlier, longer text."""
    field = text_bytes + b"\0" + stale
    return field + b"\0" * (width - len(field))


def port_record(index, enabled, mode, random_port, local_port, dest_ip, dest_port, baud, data_bits, stop_bits,
                parity, close_on_loss, pack_length, pack_timeout, retry, clear, use_domain, domain, stale):
    r = bytes([index, enabled, mode, random_port]) + le(local_port, 2) + ip_bytes(dest_ip) + le(dest_port, 2)
    r += le(baud, 4) + bytes([data_bits, stop_bits, parity, close_on_loss]) + le(pack_length, 4)
    r += le(pack_timeout, 4) + bytes([retry, clear, use_domain]) + text_field(domain, 34, stale)
    assert len(r) == 65
    return r


def block_a():
    b = bytes([7, 2, 42, 3, 9])
    b += text_field("北京-1".encode("gb18030"), 21, b"STALE")
    b += mac_bytes(MAC_A) + ip_bytes("10.213.0.31") + ip_bytes("10.213.0.254") + ip_bytes("255.255.255.0")
    b += bytes([0, 0xAB, 0xCD])                                  # DHCP off, two reserved bytes
    b += b"admin\0\0\0" + bytes([1]) + b"pw123456"               # user, login on, password
    b += bytes([0x5A, 1]) + bytes([0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88])
    # Record 0 is "port2", record 1 "port1"; port1's rate is not in the list.
    b += port_record(0, 1, 1, 0, 502, "10.213.0.5", 4001, 9600, 7, 2, 1, 1, 512, 20, 5, 0, 1, b"host.example", b"OLD")
    b += port_record(1, 1, 0, 1, 8001, "10.213.0.6", 9000, 12345, 8, 1, 4, 0, 1024, 10, 3, 1, 0, b"", b"gone.example")
    assert len(b) == 204
    return b


def record_l():
    r = text_field("旧门".encode("gb18030"), 21, b"xy") + bytes([3])
    r += ip_bytes("10.213.0.41") + ip_bytes("255.255.255.0") + ip_bytes("10.213.0.254")
    r += le(250000, 4) + bytes([2, 8, 1]) + le(7, 4) + le(6000, 2) + ip_bytes("10.213.0.7") + le(6001, 2)
    r += bytes([2, 1])
    assert len(r) == 55
    return r


BLOCK_A = block_a()
RECORD_L = record_l()


def modules_file(path):
    modules = [
        {"generation": "current", "mac": MAC_A, "version": 9, "configHex": BLOCK_A.hex()},
        {"generation": "current", "mac": MAC_B, "ip": "10.213.0.32", "name": "Plain-B", "version": 5},
        {"generation": "legacy", "mac": MAC_L, "configHex": RECORD_L.hex()},
    ]
    with open(path, "w") as f:
        json.dump({"modules": modules}, f)


def without_password(block):
    return block[:PASSWORD.start] + b"\0" * 8 + block[PASSWORD.stop:] if len(block) == 204 else block


def put_text(data, offset, text):
    """How a module's text field is written: the bytes and one NUL, the rest kept."""
    out = bytearray(data)
    out[offset:offset + len(text) + 1] = text + b"\0"
    return bytes(out)


def put(data, offset, value):
    out = bytearray(data)
    out[offset:offset + len(value)] = value
    return bytes(out)


# ---- running things -------------------------------------------------------------


class SimLog:
    """The simulator's log: one received datagram per line, as hex."""

    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path) as f:
                return [bytes.fromhex(line.strip()) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def mark(self):
        return len(self.lines())

    def since(self, mark):
        return self.lines()[mark:]

    def changes_since(self, mark):
        """Requests that change a module: writes (1, 5, 6, 7) and factory resets (3)."""
        return [f for f in self.since(mark) if len(f) > 16 and f[16] in (1, 3, 5, 6, 7)]


class Runner:
    def __init__(self, cli, workdir, log, host_mac):
        self.cli = cli
        self.workdir = workdir
        self.log = log
        self.host_mac = host_mac
        self.failures = []

    def run(self, *args, stdin=None):
        start = time.monotonic()
        p = subprocess.run([self.cli, *args], cwd=self.workdir, capture_output=True, timeout=60, input=stdin)
        return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8"), time.monotonic() - start

    def check(self, name, ok, detail=""):
        if ok:
            print(f"ok    {name}")
        else:
            print(f"FAIL  {name}: {detail}")
            self.failures.append(name)
        return ok

    def path(self, name):
        return os.path.join(self.workdir, name)

    def read_file(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write_file(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def module_bytes(self, mac):
        """The module's configuration as it reads now, password included."""
        rc, _, err, _ = self.run("read", mac, "-o", "now.cfg", "--with-secrets")
        return self.read_file("now.cfg") if rc == 0 else f"read failed: {err}"


# ---- the cases --------------------------------------------------------------------


def help_cases(t):
    rc, out, _, _ = t.run("--help")
    t.check("--help lists every command", rc == 0 and all(
        f"  {c} " in out for c in ("adapters", "search", "read", "write", "reset", "convert")), out)
    for command in ("adapters", "search", "read", "write", "reset", "convert"):
        rc, out, _, _ = t.run(command, "--help")
        t.check(f"{command} --help", rc == 0 and out.startswith(f"Usage: orbtallix {command}") and "Options:" in out,
                f"rc={rc} {out[:80]!r}")
    rc, out, _, _ = t.run("--version")
    t.check("--version", rc == 0 and out.startswith("orbtallix "), out)


def adapter_cases(t, testbed):
    rc, out, err, _ = t.run("adapters", "--json")
    try:
        adapters = json.loads(out)
    except ValueError:
        adapters = None
    if testbed:
        want = [{"name": os.environ["ORB_TESTBED_IFNAME"], "ipv4": os.environ["ORB_TESTBED_HOST_IP"], "prefix": 24,
                 "mac": os.environ["ORB_TESTBED_HOST_MAC"].lower()}]
        t.check("adapters --json: the namespace's one adapter", rc == 0 and adapters == want, f"{out} {err}")
        for wanted in (os.environ["ORB_TESTBED_IFNAME"], os.environ["ORB_TESTBED_HOST_IP"]):
            rc, _, err, _ = t.run("read", MAC_B, "-a", wanted)
            t.check(f"-a {wanted}", rc == 0, err)
    else:
        t.check("adapters --json: a list", rc == 0 and isinstance(adapters, list) and all(
            set(a) == {"name", "ipv4", "prefix", "mac"} for a in adapters), f"{out} {err}")


def search_cases(t):
    # Every row names the adapter it was heard on: the loopback's on loopback.
    adapter = os.environ.get("ORB_TESTBED_IFNAME", "lo")
    want = [
        {"generation": "current", "name": "北京-1", "ip": "10.213.0.31", "mac": MAC_A, "version": "9", "adapter": adapter},
        {"generation": "current", "name": "Plain-B", "ip": "10.213.0.32", "mac": MAC_B, "version": "5", "adapter": adapter},
        {"generation": "legacy", "name": "旧门", "ip": "10.213.0.41", "mac": MAC_L, "version": "1.0", "adapter": adapter},
    ]
    key = lambda row: row["mac"]
    rc, out, err, _ = t.run("search", "--json")
    try:
        got = sorted(json.loads(out), key=key)
    except ValueError:
        got = out
    t.check("search --json: both generations, names decoded", rc == 0 and got == want, f"{got} {err}")

    rc, out, err, _ = t.run("search", "--csv", "--wait", "0.5")
    rows = sorted(csv.DictReader(io.StringIO(out)), key=key) if rc == 0 else []
    t.check("search --csv: same rows under a header", rc == 0 and rows == want, f"{out} {err}")

    rc, out, err, _ = t.run("search", "--wait", "0.5")
    lines = out.splitlines()
    t.check("search: a table with a header and one line per module",
            rc == 0 and lines[0].split() == ["MAC", "IP", "VERSION", "GENERATION", "ADAPTER", "NAME"] and
            len(lines) == 4 and any(line.split() == [MAC_L, "10.213.0.41", "1.0", "legacy", adapter, "旧门"]
                                    for line in lines), out + err)


    # Asked-for modules: all there, the search ends once they are listed; one
    # missing is named, everything that answered is listed, and the exit says so.
    every = {MAC_A, MAC_B, MAC_L}
    for args, want_rc, listed, named in (
            (["--expect", "3"], 0, every, None),
            (["--mac", MAC_A.lower(), "--mac", MAC_L.replace(":", "-")], 0, {MAC_A, MAC_L}, None),
            (["--expect", "4"], 1, every, "only 3 of the 4 modules expected answered"),
            (["--mac", MAC_B, "--mac", MAC_ABSENT], 1, every, f"{MAC_ABSENT} did not answer")):
        rc, out, err, _ = t.run("search", "--json", "--wait", "0.5", *args)
        try:
            macs = {row["mac"] for row in json.loads(out)}
        except ValueError:
            macs = set()
        t.check("search " + " ".join(args) + f": exit {want_rc}" + (", naming what is missing" if named else ""),
                rc == want_rc and listed <= macs and (named is None or named in err), f"rc={rc} out={out} err={err}")


def read_cases(t):
    for mac, data, has_password in ((MAC_A, BLOCK_A, True), (MAC_L, RECORD_L, False)):
        rc, out, err, _ = t.run("read", mac, "--json")
        try:
            form = json.loads(out)
        except ValueError:
            form = {}
        t.check(f"read {mac} --json: raw is the block, password hidden",
                rc == 0 and form.get("raw") == without_password(data).hex() and
                (form.get("login", {}).get("password", "absent") is None if has_password else "login" not in form),
                f"{out} {err}")
        rc, out, err, _ = t.run("read", mac, "--json", "--with-secrets")
        form = json.loads(out) if rc == 0 else {}
        t.check(f"read {mac} --json --with-secrets: every byte", rc == 0 and form.get("raw") == data.hex(), out + err)
        rc, _, err, _ = t.run("read", mac, "-o", "plain.cfg")
        t.check(f"read {mac} -o .cfg: the bytes without the password",
                rc == 0 and t.read_file("plain.cfg") == without_password(data), err)

    rc, out, err, _ = t.run("read", MAC_A, "--json")
    form = json.loads(out) if rc == 0 else {}
    want = {"generation": "current", "name": "北京-1", "mac": MAC_A, "ip": "10.213.0.31", "dhcp": False,
            "serialNegotiation": True, "port2Enabled": True}
    t.check("read --json: named fields of a current module",
            rc == 0 and all(form.get(k) == v for k, v in want.items()) and
            form["identity"] == {"deviceType": 7, "deviceSubType": 2, "serialNumber": 42, "hardwareVersion": 3,
                                 "softwareVersion": 9} and
            form["login"] == {"enabled": True, "user": "admin", "password": None} and
            form["port1"]["baudRate"] == 12345 and form["port1"]["parity"] == "None" and
            form["port2"]["mode"] == "TCP CLIENT" and form["port2"]["destDomain"] == "host.example" and
            form["port2"]["dataBits"] == 7 and form["port2"]["parity"] == "Even", out)
    rc, out, err, _ = t.run("read", MAC_L, "--json")
    form = json.loads(out) if rc == 0 else {}
    want = {"generation": "legacy", "name": "旧门", "ip": "10.213.0.41", "mask": "255.255.255.0",
            "gateway": "10.213.0.254", "mode": "UDP CLIENT", "localPort": 6000, "destIp": "10.213.0.7",
            "destPort": 6001, "baudRate": 250000, "dataBits": 8, "stopBits": 1, "parity": "Mark", "packTimeout": 7,
            "retryCount": 2, "clearOnConnect": True}
    t.check("read --json: every field of a legacy module",
            rc == 0 and {k: v for k, v in form.items() if k != "raw"} == want, out + err)

    rc, out, err, _ = t.run("read", MAC_A.lower().replace(":", "-"))
    table = dict(line.split(None, 1) for line in out.splitlines())
    t.check("read: a table, MAC given with dashes in lower case",
            rc == 0 and table.get("port1.baudRate") == "12345" and table.get("login.password") == "(hidden)" and
            table.get("name") == '"北京-1"', out + err)


def convert_cases(t):
    for label, data in (("current", BLOCK_A), ("legacy", RECORD_L)):
        t.write_file("in.cfg", data)
        rc1, _, err1, _ = t.run("convert", "in.cfg", "form.json", "--with-secrets")
        rc2, _, err2, _ = t.run("convert", "form.json", "back.cfg", "--with-secrets")
        t.check(f"convert {label}: .cfg -> .json -> .cfg byte for byte",
                rc1 == rc2 == 0 and t.read_file("back.cfg") == data, err1 + err2)
        rc1, _, err1, _ = t.run("convert", "in.cfg", "hidden.json")
        rc2, _, err2, _ = t.run("convert", "hidden.json", "hidden.cfg")
        t.check(f"convert {label} without secrets: only the password's bytes are lost",
                rc1 == rc2 == 0 and t.read_file("hidden.cfg") == without_password(data), err1 + err2)
    form = json.loads(t.read_file("form.json"))
    t.check("convert: the JSON keeps a rate outside the list and a GB18030 name",
            form["baudRate"] == 250000 and form["name"] == "旧门", str(form))


def mode_of(t, name):
    return os.stat(t.path(name)).st_mode & 0o777


def usual_mode():
    mask = os.umask(0o022)
    os.umask(mask)
    return 0o666 & ~mask


def secrets_cases(t):
    """Files and captures that hold the login password are their owner's only."""
    password = BLOCK_A[PASSWORD]
    usual = usual_mode()
    for name, args, held in (("s1.cfg", ["--with-secrets"], True), ("s2.json", ["--with-secrets"], True),
                             ("s3.cfg", [], False), ("s4.json", [], False)):
        rc, _, err, _ = t.run("read", MAC_A, "-o", name, *args)
        data = t.read_file(name) if rc == 0 else b""
        t.check(f"read -o {name} {' '.join(args)}: mode {'0600' if held else 'as usual'}",
                rc == 0 and (password in data or password.decode() in data.decode("latin-1")) == held and
                mode_of(t, name) == (0o600 if held else usual), f"rc={rc} mode={oct(mode_of(t, name))} {err}")
        if name == "s3.cfg":
            t.check("read -o .cfg without --with-secrets says the password is not saved",
                    "password is not saved" in err and "--with-secrets" in err, err)
    os.chmod(t.path("s1.cfg"), 0o644)
    rc, _, err, _ = t.run("read", MAC_A, "-o", "s1.cfg", "--with-secrets")
    t.check("read -o over a 0644 file with the password: 0600", rc == 0 and mode_of(t, "s1.cfg") == 0o600, err)
    rc, _, err, _ = t.run("convert", "s1.cfg", "c1.json", "--with-secrets")
    t.check("convert --with-secrets: 0600", rc == 0 and mode_of(t, "c1.json") == 0o600, err)
    rc, _, err, _ = t.run("convert", "c1.json", "c2.cfg")
    t.check("convert to .cfg without the password: says so, usual mode",
            rc == 0 and "password is not saved" in err and mode_of(t, "c2.cfg") == usual and
            t.read_file("c2.cfg") == without_password(t.read_file("s1.cfg")), err)

    # Captures: the password blanked unless --with-secrets, then 0600.
    for name, args, held in (("r1.pcap", [], False), ("r2.pcap", ["--with-secrets"], True)):
        rc, _, err, _ = t.run("read", MAC_A, "--json", "--pcap", name, *args)
        data = t.read_file(name) if rc == 0 else b""
        t.check(f"read --pcap {' '.join(args)}: password {'kept, 0600' if held else 'withheld'}",
                rc == 0 and (password in data) == held and (b"\xff" * 8 in data) != held and
                (mode_of(t, name) == 0o600) == held, f"rc={rc} mode={oct(mode_of(t, name))} {err}")
    mark = t.log.mark()
    rc, _, err, _ = t.run("write", MAC_A, "--set", "port1.destPort=9101", "--pcap", "w.pcap")
    data = t.read_file("w.pcap") if rc == 0 else b""
    t.check("write --pcap: the write and its echo withheld", rc == 0 and password not in data and
            len(t.log.changes_since(mark)) == 1 and data.count(b"\xff" * 8) >= 3, err)

    # convert never writes over its own input.
    t.write_file("self.cfg", BLOCK_A)
    os.link(t.path("self.cfg"), t.path("hard.cfg"))
    os.symlink("self.cfg", t.path("soft.cfg"))
    for out in ("self.cfg", "./self.cfg", "hard.cfg", "soft.cfg"):
        rc, _, err, _ = t.run("convert", "self.cfg", out)
        t.check(f"convert self.cfg {out}: refused, the file unchanged",
                rc == 2 and "same file" in err and t.read_file("self.cfg") == BLOCK_A, f"rc={rc} {err}")


def file_fault_cases(t):
    # A key given twice is refused by name, before the module is asked.
    t.write_file("twice.json", b'{"generation": "current", "name": "a", "name": "b"}')
    mark = t.log.mark()
    rc, _, err, _ = t.run("write", MAC_A, "--from", "twice.json")
    t.check("write --from a JSON file with a key given twice: refused by name",
            rc == 2 and '"name" is given twice' in err and not t.log.changes_since(mark), f"rc={rc} {err}")
    rc, _, err, _ = t.run("convert", "twice.json", "twice.cfg")
    t.check("convert of a JSON file with a key given twice: refused", rc == 2 and "given twice" in err, err)
    # A FIFO as a file is refused at once, not waited on.
    os.mkfifo(t.path("fifo.json"))
    for args in (["write", MAC_A, "--from", "fifo.json"], ["convert", "fifo.json", "x.cfg"]):
        rc, _, err, took = t.run(*args)
        t.check(f"{args[0]} with a FIFO as its file: refused", rc == 2 and "not a regular file" in err, err)


def write_frame(t, mark, command, signature, mac, payload):
    """The one change request since mark, checked at the simulator byte for byte."""
    frames = t.log.changes_since(mark)
    if len(frames) != 1:
        return f"{len(frames)} change requests"
    f = frames[0]
    want = {"signature": signature, "command": command, "target": mac_bytes(mac), "host": t.host_mac,
            "length": len(payload)}
    got = {"signature": f[0:16].rstrip(b"\0"), "command": f[16], "target": f[17:23], "host": f[23:29],
           "length": f[29]}
    if got != want:
        return f"header {got}, want {want}"
    return differing_bytes(f[30:30 + len(payload)], payload)


def differing_bytes(got, want):
    """"" when equal, else the offsets and values that differ."""
    if isinstance(got, str):
        return got
    if len(got) != len(want):
        return f"{len(got)} bytes, want {len(want)}"
    diffs = [f"[{i}] {g:02x} want {w:02x}" for i, (g, w) in enumerate(zip(got, want)) if g != w]
    return ", ".join(diffs)


def write_cases(t):
    # --set over everything: only the named fields' bytes change.
    before = t.module_bytes(MAC_A)
    mark = t.log.mark()
    rc, out, err, _ = t.run("write", MAC_A, "--set", "port1.destPort=9100", "--set", "name=L3")
    want = put(put_text(before, 5, b"L3"), 149, le(9100, 2))
    t.check("write --set: the changes on stdout", rc == 0 and out.splitlines() == [
        'name: "北京-1" -> "L3"', "port1.destPort: 9000 -> 9100"], out + err)
    problem = write_frame(t, mark, 1, CURRENT_SIGNATURE, MAC_A, want)
    t.check("write --set: command 1, the block with only those bytes changed", not problem, problem)
    problem = differing_bytes(t.module_bytes(MAC_A), want)
    t.check("write --set: the module holds it", not problem, problem)

    # One port: command 7 writes the record of "Port 2".
    before = want
    mark = t.log.mark()
    rc, out, err, _ = t.run("write", MAC_A, "--scope", "port2", "--set", "port2.baudRate=19200",
                            "--set", "port2Enabled=false")
    want = put(put(before, 86, le(19200, 4)), 75, b"\0")
    problem = write_frame(t, mark, 7, CURRENT_SIGNATURE, MAC_A, want)
    t.check("write --scope port2: command 7", rc == 0 and not problem, problem + err)

    # A JSON file read without secrets and edited: the module keeps its password.
    before = t.module_bytes(MAC_A)
    rc, _, err, _ = t.run("read", MAC_A, "-o", "a.json")
    form = json.loads(t.read_file("a.json"))
    form["port1"]["packTimeout"] = 25
    form["login"]["user"] = "root"
    t.write_file("a.json", json.dumps(form).encode())
    mark = t.log.mark()
    rc, out, err, _ = t.run("write", MAC_A, "--from", "a.json")
    want = put(put(before, 163, le(25, 4)), 47, b"root\0\0\0\0")
    problem = write_frame(t, mark, 1, CURRENT_SIGNATURE, MAC_A, want)
    t.check("write --from .json: the edited fields, the module's password", rc == 0 and not problem, problem + err)

    # A .cfg saved without secrets and patched: all its bytes, the module's password.
    rc, _, err, _ = t.run("read", MAC_A, "-o", "a.cfg")
    t.write_file("a.cfg", put(t.read_file("a.cfg"), 167, bytes([9])))
    mark = t.log.mark()
    rc, _, err, _ = t.run("write", MAC_A, "--from", "a.cfg")
    want = put(want, 167, bytes([9]))
    problem = write_frame(t, mark, 1, CURRENT_SIGNATURE, MAC_A, want)
    t.check("write --from .cfg: its bytes, the module's password", rc == 0 and not problem, problem + err)

    # Legacy: the 55-byte record with its own signature.
    mark = t.log.mark()
    rc, out, err, _ = t.run("write", MAC_L, "--set", "destPort=6002", "--set", "name=新门", "--set", "dataBits=7")
    want = put(put(put_text(RECORD_L, 0, "新门".encode("gb18030")), 51, le(6002, 2)), 39, bytes([7]))
    problem = write_frame(t, mark, 1, LEGACY_SIGNATURE, MAC_L, want)
    t.check("write legacy --set: the record with only those bytes changed", rc == 0 and not problem, problem + err)
    problem = differing_bytes(t.module_bytes(MAC_L), want)
    t.check("write legacy: the module holds it", not problem, problem)

    # A name whose code-page bytes are also valid UTF-8 ("רҵ"): stored as
    # GB18030, shown as typed by every command, and typed again it changes nothing.
    before = t.module_bytes(MAC_A)
    mark = t.log.mark()
    rc, out, err, _ = t.run("write", MAC_A, "--set", "name=专业")
    want = put_text(before, 5, "专业".encode("gb18030"))
    problem = write_frame(t, mark, 1, CURRENT_SIGNATURE, MAC_A, want)
    t.check("write --set name=专业: d7a8 d2b5 on the wire, the change shown as typed",
            rc == 0 and want[5:10] == bytes.fromhex("d7a8d2b500") and not problem and
            out.splitlines() == ['name: "L3" -> "专业"'], problem + out + err)
    rc, out, err, _ = t.run("search", "--json", "--wait", "0.5")
    rows = {r["mac"]: r for r in json.loads(out)} if rc == 0 else {}
    t.check("search --json shows 专业", rows.get(MAC_A, {}).get("name") == "专业", out + err)
    rc, out, err, _ = t.run("search", "--csv", "--wait", "0.5")
    rows = {r["mac"]: r for r in csv.DictReader(io.StringIO(out))} if rc == 0 else {}
    t.check("search --csv shows 专业", rows.get(MAC_A, {}).get("name") == "专业", out + err)
    rc, out, err, _ = t.run("read", MAC_A, "--json")
    t.check("read --json shows 专业", rc == 0 and json.loads(out).get("name") == "专业", out + err)
    rc, out, err, _ = t.run("read", MAC_A)
    table = dict(line.split(None, 1) for line in out.splitlines())
    t.check("read shows 专业", rc == 0 and table.get("name") == '"专业"', out + err)
    rc, _, err, _ = t.run("read", MAC_A, "-o", "zy.json")
    mark = t.log.mark()
    rc, out, err, _ = t.run("write", MAC_A, "--from", "zy.json", "--set", "name=专业")
    t.check("write of the name as read: nothing changes, nothing sent",
            rc == 0 and not t.log.changes_since(mark), out + err)

    # A partial JSON form may leave out its generation: the module's is taken.
    t.write_file("partial.json", json.dumps({"port1": {"packTimeout": 30}}).encode())
    rc, out, err, _ = t.run("write", MAC_A, "--from", "partial.json")
    now = t.module_bytes(MAC_A)
    t.check("write --from a JSON form without generation", rc == 0 and now[163:167] == le(30, 4), out + err)

    # Nothing sent: a dry run, a value the module already has, its own identity.
    for label, args in (("--dry-run", ["--set", "port1.destPort=1", "--dry-run"]),
                        ("no change", ["--set", "port1.destPort=9100"]),
                        ("the module's own identity", ["--set", "identity.deviceType=7"])):
        mark = t.log.mark()
        rc, out, err, _ = t.run("write", MAC_A, *args)
        t.check(f"write {label}: exit 0, no write", rc == 0 and not t.log.changes_since(mark), out + err)


def reset_cases(t):
    factory = t.module_bytes(MAC_B)
    rc, _, err, _ = t.run("write", MAC_B, "--set", "name=Changed", "--set", "port1.baudRate=300")
    t.check("write B before its reset", rc == 0, err)
    mark = t.log.mark()
    rc, _, err, _ = t.run("reset", MAC_B.lower())
    frames = t.log.changes_since(mark)
    t.check("reset: command 3 with the current signature, acknowledged",
            rc == 0 and len(frames) == 1 and frames[0][16] == 3 and frames[0][:15] == CURRENT_SIGNATURE and
            frames[0][17:23] == mac_bytes(MAC_B), err)
    problem = differing_bytes(t.module_bytes(MAC_B), factory)
    t.check("reset: the factory settings are back", not problem, problem)
    # A file from another module: its settings, the target's own identity, MAC and password.
    rc, _, err, _ = t.run("read", MAC_A, "-o", "from_a.cfg")
    source = t.read_file("from_a.cfg")
    mark = t.log.mark()
    rc, _, err, _ = t.run("write", MAC_B, "--from", "from_a.cfg")
    want = put(put(put(source, 0, factory[0:5]), 26, factory[26:32]), 56, factory[PASSWORD])
    problem = write_frame(t, mark, 1, CURRENT_SIGNATURE, MAC_B, want)
    t.check("write --from another module's .cfg: the target keeps identity, MAC, password",
            rc == 0 and "keeps its own identity and MAC" in err and not problem, problem + err)
    rc, _, err, _ = t.run("read", MAC_A, "-o", "from_a.json")
    mark = t.log.mark()
    rc, _, err, _ = t.run("write", MAC_B, "--from", "from_a.json", "--set", "name=B-again")
    frames = t.log.changes_since(mark)
    t.check("write --from another module's .json: the target keeps identity and MAC",
            rc == 0 and len(frames) == 1 and frames[0][30:35] == factory[0:5] and frames[0][56:62] == factory[26:32],
            err)

    before = t.module_bytes(MAC_L)
    rc, _, err, took = t.run("reset", MAC_L)
    t.check("reset legacy: unanswered, exit 1", rc == 1 and "no answer" in err and took < 10, f"rc={rc} {err}")
    t.check("reset legacy: the module unchanged", t.module_bytes(MAC_L) == before)


def absent_cases(t):
    for args in (["read", MAC_ABSENT], ["write", MAC_ABSENT, "--set", "name=x"], ["reset", MAC_ABSENT]):
        rc, out, err, took = t.run(*args)
        # The engine waits 4 x 500 ms; the bound is only there to catch a hang.
        t.check(f"{args[0]} of an absent module: exit 1 after the engine's wait",
                rc == 1 and "no answer from " + MAC_ABSENT in err and took < 10 and out == "", f"rc={rc} {took:.1f}s {err}")


def held_port_cases(t):
    """Another program holds the modules' port: a command waits for it within its bound, says so once, and runs
    as ever when it is freed; kept past the bound, the command fails with the bind error as it always did; Ctrl-C
    ends the wait."""
    configured = int(os.environ.get("ORBTALLIX_TEST_LOCAL_PORT", "60000"))
    def same(text):  # a search's rows in any order
        try:
            form = json.loads(text)
        except ValueError:
            return text
        return sorted(form, key=lambda row: row["mac"]) if isinstance(form, list) else form

    want_read = t.run("read", MAC_B, "--json")[1]
    want_search = t.run("search", "--json", "--expect", "3")[1]
    cases = (
        # (arguments, then: "free" / "keep" / "interrupt", exit, stdout wanted (None: not checked), stderr's last line)
        (["read", MAC_B, "--json"], "free", 0, want_read, None),
        (["search", "--json", "--expect", "3"], "free", 0, want_search, None),
        (["write", MAC_B, "--set", "port1.destPort=9107"], "free", 0, None, f"orbtallix write: {MAC_B}: written"),
        (["apply", "plan_held.json", "--reboot-wait", "0"], "free", 0, None, None),
        (["read", MAC_B], "keep", 1, "",
         f"orbtallix read: bind error : {errno.EADDRINUSE} ({os.strerror(errno.EADDRINUSE)})"),
        (["read", MAC_B], "interrupt", 1, "", "orbtallix read: interrupted"),
    )
    t.write_file("plan_held.json", json.dumps({"modules": {MAC_B: {"port1.destPort": 9108}}}).encode())
    for args, then, want_rc, want_out, last in cases:
        holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        holder.bind(("0.0.0.0", 0 if configured == 0 else configured))
        port = holder.getsockname()[1]
        env = dict(os.environ, ORBTALLIX_TEST_LOCAL_PORT=str(port)) if configured == 0 else None
        waiting = f"orbtallix {args[0]}: waiting for the modules' port (UDP {port}), held by another program"
        p = subprocess.Popen([t.cli, *args], cwd=t.workdir, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Up to the waiting line (the command's first words on standard error), then the holder acts.
        err = b""
        deadline = time.monotonic() + 10
        while waiting.encode() not in err and time.monotonic() < deadline and p.poll() is None:
            if select.select([p.stderr], [], [], 0.5)[0]:
                err += os.read(p.stderr.fileno(), 4096)
        said = waiting.encode() in err
        if then == "free":
            holder.close()
        elif then == "interrupt":
            p.send_signal(signal.SIGINT)
        try:
            out, rest = p.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            out, rest = p.communicate()
        holder.close()
        out, err = out.decode("utf-8"), (err + rest).decode("utf-8")
        lines = err.splitlines()
        t.check(f"{' '.join(args)} while another program holds the port, {then}: exit {want_rc}, the wait said once",
                said and p.returncode == want_rc and lines.count(waiting) == 1 and
                (want_out is None or same(out) == same(want_out)) and (last is None or lines[-1].startswith(last)),
                f"rc={p.returncode} out={out!r} err={err!r}")


def bad_input_cases(t):
    t.write_file("short.cfg", b"\0" * 100)
    t.write_file("bad.json", json.dumps({"generation": "current", "port1": {"stopBits": 3}}).encode())
    t.write_file("legacy.cfg", RECORD_L)
    plans = {
        "plan_gateway.json": {"select": "all", "defaults": {"gateway": "0.0.0.0", "port1.baudRate": 300}},
        "plan_scope.json": {"select": "all", "scope": "port1", "defaults": {"name": "x", "port1.baudRate": 300}},
        "plan_shared.json": {"select": "all", "defaults": {"ip": "10.213.0.77"}},
        "plan_taken.json": {"modules": {MAC_B: {"ip": "10.213.0.31"}}},
        "plan_absent.json": {"select": "all", "defaults": {"port1.baudRate": 300}, "modules": {MAC_ABSENT: {"name": "x"}}},
        "plan_subnet.json": {"modules": {MAC_A: {"ip": "10.213.0.0"}}},
    }
    for name, plan in plans.items():
        t.write_file(name, json.dumps(plan).encode())
    unknown_adapter = ["-a", "nosuch0"]
    cases = [
        # (arguments, words the message must hold)
        (["write", MAC_A, "--set", "port1.dataBits=9"], ["port1.dataBits"]),
        (["write", MAC_A, "--set", "port1.baudRate=1234"], ["port1.baudRate"]),
        (["write", MAC_A, "--set", "port1.mode=TCP"], ["port1.mode"]),
        (["write", MAC_A, "--set", "port1.destPort=65536"], ["port1.destPort"]),
        (["write", MAC_A, "--set", "name=" + "长" * 11], ["name", "too long"]),
        (["write", MAC_A, "--set", "login.password=123456789"], ["login.password"]),
        (["write", MAC_A, "--set", "login.user=12345678"], ["login.user", "at most 7"]),
        (["write", MAC_A, "--set", "identity.deviceType=33"], ["identity.deviceType", "reports 7, not 33"]),
        (["write", MAC_A, "--set", "ip=127.0.0.1"], ["ip: 127.0.0.1", "loopback"]),
        (["write", MAC_A, "--set", "ip=224.0.0.1"], ["ip: 224.0.0.1", "multicast"]),
        (["write", MAC_A, "--set", "mask=255.0.255.0"], ["mask: 255.0.255.0", "not a subnet mask"]),
        (["write", MAC_A, "--set", "ip=10.213.0.255"], ["ip: 10.213.0.255", "broadcast address of its subnet"]),
        (["write", MAC_L, "--set", "gateway=0.1.1.1"], ["gateway: 0.1.1.1"]),
        (["write", MAC_A, "--scope", "port1", "--set", "name=x", "--set", "gateway=0.0.0.0"],
         ["name: not written by --scope port1", "gateway: 0.0.0.0"]),
        (["apply", "plan_gateway.json"], ['defaults."gateway": 0.0.0.0']),
        (["apply", "plan_scope.json"], ['defaults."name": not written by scope port1']),
        (["apply", "plan_shared.json"], ['defaults."ip": 10.213.0.77 would be the IP of 3 modules']),
        (["apply", "plan_taken.json"], [f'modules."{MAC_B}"."ip": 10.213.0.31 would be the IP of 2 modules']),
        (["apply", "plan_absent.json"], [f"module {MAC_ABSENT} was not found"]),
        (["apply", "plan_subnet.json"], [f"module {MAC_A}: ip: 10.213.0.0: the network address"]),
        (["apply", "plan_shared.json", "--reboot-wait", "nan"], ["--reboot-wait"]),
        (["apply", "plan_shared.json", "--parallel", "2.5"], ["--parallel"]),
        (["search", "--wait", "nan"], ["--wait"]),
        (["write", MAC_A, "--set", "bogus=1"], ["bogus"]),
        (["write", MAC_A, "--set", "mode=UDP SERVER"], ["mode", "legacy"]),
        (["write", MAC_L, "--set", "port1.destPort=1"], ["port1.destPort"]),
        (["write", MAC_A, "--set", "mac=02:00:00:00:00:99"], ["mac", "read-only"]),
        (["write", MAC_A, "--set", "gateway=0.0.0.1"], ["gateway"]),
        (["write", MAC_A, "--set", "ip=10.1.2"], ["ip"]),
        (["write", MAC_A, "--set", "dhcp=maybe"], ["dhcp"]),
        (["write", MAC_A, "--set", "name"], ["--set"]),
        (["write", MAC_A, "--scope", "port1", "--set", "name=x"], ["name", "--scope port1"]),
        (["write", MAC_A, "--scope", "everything", "--set", "name=x"], ["--scope"]),
        (["write", MAC_L, "--scope", "basic", "--set", "name=x"], ["--scope basic", "legacy"]),
        (["write", MAC_A, "--from", "missing.json"], ["missing.json"]),
        (["write", MAC_A, "--from", "bad.json"], ["bad.json", "port1.stopBits"]),
        (["write", MAC_A, "--from", "short.cfg"], ["short.cfg"]),
        (["write", MAC_A, "--from", "legacy.cfg"], ["legacy.cfg", "legacy"]),
        (["write", MAC_A], ["--from", "--set"]),
        (["write", "02:0C:00:00:00", "--set", "name=x"], ["02:0C:00:00:00"]),
        (["read", "02:0C:00:00:00:0G"], ["02:0C:00:00:00:0G"]),
        (["read", MAC_A, "-o", "out.txt"], ["out.txt"]),
        (["read", MAC_A, *unknown_adapter], ["nosuch0", "adapters:"]),
        (["reset", MAC_A, *unknown_adapter], ["nosuch0"]),
        (["search", "--wait", "0"], ["--wait"]),
        (["search", "--json", "--csv"], ["--json", "--csv"]),
        (["search", "--expect", "0"], ["--expect"]),
        (["search", "--expect", "2", "--mac", MAC_A], ["--expect", "--mac"]),
        (["search", "--mac", "02:0C:00:00:00"], ["02:0C:00:00:00"]),
        (["convert", "bad.json", "out.cfg"], ["bad.json", "port1.stopBits"]),
        (["convert", "short.cfg", "out.json"], ["short.cfg"]),
        (["convert", "legacy.cfg", "out.bin"], ["out.bin"]),
        (["read", MAC_A, "--bogus"], ["--bogus"]),
        (["frobnicate"], ["frobnicate"]),
    ]
    start = t.log.mark()
    for args, words in cases:
        mark = t.log.mark()
        rc, out, err, _ = t.run(*args)
        t.check("exit 2, named, nothing written: " + " ".join(args),
                rc == 2 and all(w in err for w in words) and out == "" and not t.log.changes_since(mark),
                f"rc={rc} out={out!r} err={err!r}")
    # Anything sent reaches the simulator before the answer to a later request does.
    t.module_bytes(MAC_A)
    t.check("no write or reset reached the simulator during the bad-input cases", not t.log.changes_since(start))


def run_cases(cli, workdir, log_path, host_mac, testbed):
    t = Runner(cli, workdir, SimLog(log_path), host_mac)
    help_cases(t)
    adapter_cases(t, testbed)
    convert_cases(t)
    search_cases(t)
    read_cases(t)
    bad_input_cases(t)
    write_cases(t)
    secrets_cases(t)
    file_fault_cases(t)
    reset_cases(t)
    absent_cases(t)
    held_port_cases(t)
    if t.failures:
        print("failed: " + "; ".join(t.failures))
        return 1
    return 0


# ---- setting up ---------------------------------------------------------------------


def wait_for_file(path, proc, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return True
        if proc.poll() is not None:
            return False
        time.sleep(0.02)
    return False


def loopback(args, workdir):
    modules = os.path.join(workdir, "modules.json")
    modules_file(modules)
    ready = os.path.join(workdir, "ready")
    log = os.path.join(workdir, "sim.log")
    sim = subprocess.Popen([args.modsim, "--bind", "127.0.0.1", "--port", "0", "--modules", modules, "--log", log,
                            "--reboot", "0", "--ready-file", ready], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        if not wait_for_file(ready, sim, 10):
            print("the simulator did not start:", sim.stdout.read().decode() if sim.poll() is not None else "")
            return 1
        with open(ready) as f:
            port = f.read().strip()
        # Only loopback: every request goes to the simulator, never to a real network.
        os.environ["ORBTALLIX_TEST_DESTINATION"] = f"127.0.0.1:{port}"
        os.environ["ORBTALLIX_TEST_LOCAL_PORT"] = "0"
        os.environ["ORBTALLIX_ADAPTER"] = "127.0.0.1"
        return run_cases(args.cli, workdir, log, bytes(6), testbed=False)
    finally:
        sim.terminate()
        sim.wait(timeout=10)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cli", required=True)
    p.add_argument("--modsim")
    p.add_argument("--testbed-script")
    p.add_argument("--mode", choices=("loopback", "testbed"), required=True)
    p.add_argument("--reply", default="broadcast")
    p.add_argument("--inner", action="store_true", help="inside the test bed (set by the outer run)")
    p.add_argument("--sim-log")
    p.add_argument("--workdir")
    args = p.parse_args()
    # Nothing must reach a real network: the test bed's namespace or the test hooks, nothing else.
    for name in ("ORBTALLIX_ADAPTER", "ORBTALLIX_TEST_DESTINATION", "ORBTALLIX_TEST_LOCAL_PORT"):
        if not args.inner:
            os.environ.pop(name, None)

    if args.inner:
        if "ORB_TESTBED_IFNAME" not in os.environ:
            print("--inner runs only inside scripts/testbed.sh")
            return 2
        host_mac = mac_bytes(os.environ["ORB_TESTBED_HOST_MAC"])
        return run_cases(args.cli, args.workdir, args.sim_log, host_mac, testbed=True)

    with tempfile.TemporaryDirectory(prefix="orbcli.") as workdir:
        if args.mode == "loopback":
            return loopback(args, workdir)
        modules = os.path.join(workdir, "modules.json")
        modules_file(modules)
        log = os.path.join(workdir, "sim.log")
        command = ["bash", args.testbed_script, "run", "--modsim", args.modsim, "--",
                   "--modules", modules, "--log", log, "--reply", args.reply, "--reboot", "0", "--",
                   sys.executable, os.path.abspath(__file__), "--inner", "--mode", "testbed", "--cli", args.cli,
                   "--sim-log", log, "--workdir", workdir]
        return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main())
