#!/usr/bin/python3
"""orbtallix tty end to end on loopback, against the simulator's data path.

The modules have their own loopback addresses (127.0.0.2, ...) and a loopback
plug on their serial line. Programs on the terminal are pyserial's (a client
nobody here wrote), and so is the RFC 2217 client. The simulator's --log has
every configuration request, so port writes are counted there.
"""

import argparse
import json
import os
import grp
import select
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import termios
import threading
import time

import serial  # python3-serial

MAC_SERVER = "02:0C:00:00:05:01"   # TCP SERVER, 115200 8N1, loopback
MAC_CLIENT = "02:0C:00:00:05:02"   # TCP CLIENT to this host
MAC_AWAY = "02:0C:00:00:05:03"     # TCP CLIENT to 10.9.9.9
MAC_UDP = "02:0C:00:00:05:04"      # UDP SERVER
MAC_LEGACY = "02:0C:00:00:06:01"   # legacy, TCP SERVER
MAC_BAD_ECHO = "02:0C:00:00:07:01"  # on a simulator whose acknowledgements do not echo
MAC_DEAF = "02:0C:00:00:05:05"     # TCP SERVER with nothing on its line: nothing listens
MAC_ABSENT = "02:0C:00:00:05:09"
MAC_OUTAGE = "02:0C:00:00:05:0A"   # TCP SERVER, restarts for 1 s after a full write
MAC_LOOP_DEST = "02:0C:00:00:05:0B"  # TCP CLIENT to 127.0.0.1 from 10.9.9.21: never this host
MAC_AWAY2 = "02:0C:00:00:05:0C"    # TCP CLIENT to 10.9.9.9 from 10.9.9.22
MAC_SILENT = "02:0C:00:00:05:0D"   # TCP CLIENT to this host with nothing on its line: it never connects

TCGETS2 = 0x802C542A
PORT1_BAUD = 139 + 12  # the "port1" record's rate in the block, little-endian


class Bridge:
    """A running orbtallix tty; its standard error is collected line by line."""

    def __init__(self, cli, mac, *extra, env=None):
        self.proc = subprocess.Popen([cli, "tty", mac, *extra], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, env=env)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._collect, daemon=True).start()
        self.first = self.proc.stdout.readline().strip()

    def _collect(self):
        for line in self.proc.stderr:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def wait_line(self, text, seconds=10, after=0):
        deadline = time.monotonic() + seconds
        with self.cond:
            while True:
                for line in self.lines[after:]:
                    if text in line:
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    return None
                self.cond.wait(left)

    def stop(self):
        self.proc.terminate()
        return self.proc.wait(timeout=10)


def read_exactly(port, n, seconds=10):
    deadline = time.monotonic() + seconds
    got = bytearray()
    while len(got) < n and time.monotonic() < deadline:
        got += port.read(n - len(got))
    return bytes(got)


def full_write(cli, mac, baud=None):
    """A full write of the module's own configuration, sent as the protocol's frame so the module
    restarts. The tool itself refuses to write these modules' loopback addresses, as it should."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "now.cfg")
        r = subprocess.run([cli, "read", mac, "-o", path, "--with-secrets"], capture_output=True, timeout=30)
        if r.returncode != 0:
            return False
        with open(path, "rb") as f:
            block = f.read()
    if baud is not None:  # the module comes back at another rate, as from a stored configuration
        block = block[:PORT1_BAUD] + baud.to_bytes(4, "little") + block[PORT1_BAUD + 4:]
    frame = b"VQ5580_CFG_FLAG\0" + bytes([1]) + bytes.fromhex(mac.replace(":", "")) + bytes(6) + bytes([len(block)])
    frame = (frame + block).ljust(285, b"\0")
    host, port = os.environ["ORBTALLIX_TEST_DESTINATION"].rsplit(":", 1)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto(frame, (host, int(port)))
    return True


def pty_rate(fd):
    """The terminal's output rate as the arbitrary-rate call reads it."""
    import fcntl
    import struct
    buf = fcntl.ioctl(fd, TCGETS2, bytes(44))
    return struct.unpack("I", buf[40:44])[0]


def wait_until(condition, seconds=10):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        select.select([], [], [], 0.01)
    return True


def port_writes(log, command):
    """Configuration requests with this command byte the simulator received."""
    with open(log) as f:
        return sum(1 for line in f if len(line) > 34 and int(line[32:34], 16) == command)


class Cases:
    def __init__(self, cli, log, base):
        self.cli, self.log, self.base = cli, log, base
        self.failures = []

    def check(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            self.failures.append(what)

    def terminal(self, work):
        link = os.path.join(work, "ttyBRIDGE")
        b = Bridge(self.cli, MAC_SERVER, "--link", link)
        self.check(b.first.startswith("/dev/pts/"), "the terminal's path is the first line: " + b.first)
        self.check(os.path.islink(link) and os.readlink(link) == b.first, "--link points to the terminal")
        try:
            # Opened at 9600 on a module at 115200: one port write, then 64 KiB echoed byte for byte.
            before = port_writes(self.log, 6)
            tty = serial.Serial(b.first, 9600, timeout=0.5)
            data = os.urandom(65536)
            tty.write(data)
            self.check(read_exactly(tty, len(data)) == data, "64 KiB echoed byte for byte after 9600")
            self.check(port_writes(self.log, 6) - before == 1, "exactly one port write (command 6) for 9600")

            # A change while open: rate and stop bits; the same again writes nothing.
            tty.baudrate = 19200
            tty.stopbits = 2
            tty.write(b"\xff\x00\xffabc")
            self.check(read_exactly(tty, 6) == b"\xff\x00\xffabc", "data after a framing change while open")
            # Two settings in a row may reach the bridge as one change: one write or two.
            after_change = port_writes(self.log, 6) - before
            self.check(after_change in (2, 3), "19200 and 2 stop bits: one or two more port writes (%d)" % after_change)
            tty.baudrate = 19200
            tty.write(b"z")
            read_exactly(tty, 1)
            self.check(port_writes(self.log, 6) - before == after_change, "the same rate again writes nothing")

            # A rate the module does not have: refused like a driver refuses it.
            mark = len(b.lines)
            tty.baudrate = 50
            self.check(b.wait_line("cannot run at 50 baud", after=mark) is not None, "50 baud refused on stderr")
            deadline = time.monotonic() + 5
            while termios.tcgetattr(tty.fd)[4] != termios.B19200 and time.monotonic() < deadline:
                select.select([], [], [], 0.01)
            self.check(termios.tcgetattr(tty.fd)[4] == termios.B19200, "the terminal's rate reverted to 19200")
            self.check(port_writes(self.log, 6) - before == after_change, "nothing written for a refused rate")

            # The module restarts (a full write) under the running bridge: the same terminal works again.
            mark = len(b.lines)
            self.check(full_write(self.cli, MAC_SERVER), "full write (the module restarts)")
            self.check(b.wait_line("reconnecting", after=mark) is not None, "the drop is said on stderr")
            # Written while the module is away: 80 KiB, of which the newest 64 KiB are held.
            held = os.urandom(80 * 1024)
            tty.write(held)
            self.check(b.wait_line("connected again", after=mark, seconds=15) is not None, "reconnected by itself")
            line = b.wait_line("dropped", after=mark)
            self.check(line is not None and "16384 bytes" in line, "the oldest 16 KiB dropped and counted: %s" % line)
            self.check(read_exactly(tty, 65536) == held[-65536:], "the held 64 KiB arrive after the restart")
            tty.write(b"again")
            self.check(read_exactly(tty, 5) == b"again", "the same terminal works after the restart")
            tty.close()
        finally:
            self.check(b.stop() == 0, "TERM ends it with 0")
        self.check(not os.path.lexists(link), "the link is removed at the end")

    def framing(self, mac):
        r = subprocess.run([self.cli, "read", mac, "--json"], capture_output=True, text=True, timeout=30)
        if r.returncode != 0:
            return None
        p = json.loads(r.stdout)["port1"]
        return (p["baudRate"], p["dataBits"], p["parity"], p["stopBits"])

    def rfc2217(self):
        b = Bridge(self.cli, MAC_SERVER, "--rfc2217", "0")
        self.check(b.first.startswith("rfc2217://127.0.0.1:"), "the server's URL is the first line: " + b.first)
        try:
            before = port_writes(self.log, 6)
            port = serial.serial_for_url(b.first, baudrate=57600, timeout=0.5)
            data = bytes(range(256)) * 64 + b"\xff\xff\xff"
            port.write(data)
            self.check(read_exactly(port, len(data)) == data, "IAC (255) bytes pass both ways over RFC 2217")
            port.bytesize = 7
            port.parity = serial.PARITY_EVEN
            port.write(b"7E1 ok")  # seven bits on the line: ASCII only
            self.check(read_exactly(port, 6) == b"7E1 ok", "data after 7E1 over RFC 2217")
            # pyserial sends every setting at each change; only those that differ are written.
            writes = port_writes(self.log, 6) - before
            self.check(3 <= writes <= 4, "57600, 7 bits, even (and 1 stop bit): a write each (%d)" % writes)
            self.check(self.framing(MAC_SERVER) == (57600, 7, "Even", 1), "the module's port is at 57600 7E1")
            before = port_writes(self.log, 6)
            refused = False
            try:
                port.baudrate = 12345
            except (serial.SerialException, ValueError):  # pyserial's words for "remote rejected value"
                refused = True
            self.check(refused, "a rate outside the module's list is refused to the client")
            self.check(port_writes(self.log, 6) == before, "nothing written for the refused rate")
            port.close()
        finally:
            b.proc.send_signal(signal.SIGINT)
            self.check(b.proc.wait(timeout=10) == 0, "Ctrl-C ends the RFC 2217 server with 0")

    def client_mode(self, work):
        capture = os.path.join(work, "client.pcap")
        b = Bridge(self.cli, MAC_CLIENT, "--pcap", capture)
        try:
            self.check(b.wait_line("the module connected from", seconds=15) is not None,
                       "TCP CLIENT: served by listening, the module connects")
            tty = serial.Serial(b.first, 115200, timeout=0.5)
            tty.write(b"client mode")
            self.check(read_exactly(tty, 11) == b"client mode", "echo through the module's client connection")
            tty.close()
        finally:
            b.stop()
        with open(capture, "rb") as f:
            self.check(f.read().count(b"client mode") == 2, "--pcap holds the data both ways")

    def udp_mode(self):
        b = Bridge(self.cli, MAC_UDP)
        try:
            tty = serial.Serial(b.first, 115200, timeout=0.5)
            tty.write(b"datagram \xff")
            self.check(read_exactly(tty, 10) == b"datagram \xff", "UDP SERVER: datagrams to the module and back")
            tty.close()
        finally:
            b.stop()

    def legacy(self):
        b = Bridge(self.cli, MAC_LEGACY)
        try:
            before = port_writes(self.log, 1)
            tty = serial.Serial(b.first, 9600, timeout=0.5)
            tty.write(b"legacy")  # held while the module restarts
            self.check(b.wait_line("restarts") is not None, "legacy: the full write and its restart are said")
            self.check(read_exactly(tty, 6) == b"legacy", "legacy: data after the restart")
            self.check(port_writes(self.log, 1) - before == 1, "legacy: one write (command 1)")
            tty.close()
        finally:
            b.stop()

    def bad_echo(self, destination):
        env = dict(os.environ, ORBTALLIX_TEST_DESTINATION=destination)
        b = Bridge(self.cli, MAC_BAD_ECHO, env=env)
        try:
            tty = serial.Serial(b.first, 9600, timeout=0.5)
            line = b.wait_line("no data passes")
            self.check(line is not None and "does not echo" in line, "a write that fails its echo is said: %s" % line)
            tty.write(b"lost")
            self.check(read_exactly(tty, 4, seconds=1) == b"", "and no data passes")
            self.check(termios.tcgetattr(tty.fd)[4] == termios.B115200, "the terminal shows the module's rate")
            tty.close()
        finally:
            b.stop()

    def trouble(self, work):
        """Ordinary things at the wrong moment: each row names what happens, what it does and what must hold."""
        b = Bridge(self.cli, MAC_OUTAGE, "--restore")
        st = os.stat(b.first)
        self.check(st.st_gid == grp.getgrnam("dialout").gr_gid and stat.S_IMODE(st.st_mode) == 0o660,
                   "the terminal is the dialout group's, mode 0660, as serial devices")
        tty = serial.Serial(b.first, 115200, timeout=0.5)

        def outage_during_change():
            mark = len(b.lines)
            full_write(self.cli, MAC_OUTAGE)  # silent for 1 s from now
            tty.baudrate = 19200
            data = os.urandom(3000)
            tty.write(data)
            return [(read_exactly(tty, len(data), seconds=15) == data, "held bytes arrive after the outage"),
                    (self.framing(MAC_OUTAGE) == (19200, 8, "None", 1), "the module's port has the program's 19200"),
                    (b.wait_line("connected again", after=mark) is not None, "the reconnect is said")]

        def back_at_another_rate():
            mark = len(b.lines)
            full_write(self.cli, MAC_OUTAGE, baud=57600)
            line = b.wait_line("not the program's", after=mark, seconds=15)
            tty.write(b"hello")
            return [(line is not None and "57600" in line, "the other rate is said: %s" % line),
                    (read_exactly(tty, 5) == b"hello", "data intact after the bridge mends the rate"),
                    (self.framing(MAC_OUTAGE)[0] == 19200, "the program's 19200 written again")]

        def custom_rates():
            mark = len(b.lines)
            tty.baudrate = 14400  # no B-constant: pyserial sets it through TCSETS2/BOTHER
            tty.write(b"x")
            ok = read_exactly(tty, 1) == b"x"
            written = self.framing(MAC_OUTAGE)[0] == 14400
            tty.baudrate = 12345
            refused = b.wait_line("cannot run at 12345", after=mark) is not None
            back = wait_until(lambda: pty_rate(tty.fd) == 14400, 5)
            return [(ok and written, "14400 written"), (refused, "12345 refused on stderr"),
                    (back, "the terminal set back to 14400"),
                    (self.framing(MAC_OUTAGE)[0] == 14400, "nothing written for 12345")]

        try:
            for name, case in [("outage during a rate change", outage_during_change),
                               ("the module back at another rate", back_at_another_rate),
                               ("custom rates", custom_rates)]:
                for ok, what in case():
                    self.check(ok, name + ": " + what)
            tty.close()
        finally:
            self.check(b.stop() == 0, "TERM ends it with 0")
        ended = b.wait_line("ended:")
        self.check(b.wait_line("putting back the line settings found at start: 14400 8N1 -> 115200 8N1") is not None
                   and ended is not None and "stays at 115200 8N1" in ended,
                   "--restore puts back what the port had at start, and the end says so: %s" % ended)
        self.check(self.framing(MAC_OUTAGE) == (115200, 8, "None", 1), "the module's port is back at 115200 8N1")

        # A destination no host can have: refused by write, named by tty at once.
        r = subprocess.run([self.cli, "write", MAC_AWAY2, "--set", "port1.destIp=127.0.0.1"], capture_output=True,
                           text=True, timeout=30)
        self.check(r.returncode != 0 and "port1.destIp: 127.0.0.1: a loopback address" in r.stderr,
                   "write refuses 127.0.0.1 for TCP CLIENT: " + r.stderr.strip())
        r = subprocess.run([self.cli, "tty", MAC_LOOP_DEST], capture_output=True, text=True, timeout=30)
        self.check(r.returncode == 1 and "127.0.0.1" in r.stderr and "loopback" in r.stderr,
                   "tty names a loopback destination at once: " + r.stderr.strip())

        # Ctrl-C while the first read waits for an absent module: at once, exit 0 as the help says.
        before = os.path.getsize(self.log)
        p = subprocess.Popen([self.cli, "tty", MAC_ABSENT], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        asked = wait_until(lambda: os.path.getsize(self.log) > before)
        p.send_signal(signal.SIGINT)
        _, err = p.communicate(timeout=10)
        self.check(asked and p.returncode == 0 and "interrupted while reading" in err,
                   "SIGINT during the first read: exit 0, said: " + err.strip())

        # Ctrl-C while probe waits for a module that never connects: at once, exit 1 as its help says.
        p = subprocess.Popen([self.cli, "probe", MAC_SILENT], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", self.base + 11)) == 0
        waiting = wait_until(listening)
        p.send_signal(signal.SIGINT)
        _, err = p.communicate(timeout=5)
        self.check(waiting and p.returncode == 1 and "interrupted while waiting for the module to connect" in err,
                   "SIGINT during probe's wait for a connection: exit 1, said: " + err.strip())

        # UDP SERVER with a program that does not read: what the host's buffer drops is counted on stderr.
        b = Bridge(self.cli, MAC_UDP)
        try:
            tty = serial.Serial(b.first, 921600, timeout=0.5)
            data = os.urandom(4 * 1024 * 1024)
            tty.write(data)  # nothing read meanwhile: the echo piles up in the host's receive buffer
            got = 0
            tty.timeout = 0.2
            deadline = time.monotonic() + 30
            while b.wait_line("lost in this host's receive buffer", seconds=0) is None and time.monotonic() < deadline:
                got += len(tty.read(65536))
            line = b.wait_line("lost in this host's receive buffer", seconds=0)
            self.check(line is not None and got < len(data), "UDP losses in the host's buffer are said: %s" % line)
            tty.close()
        finally:
            b.stop()

        # RFC 2217: the carrier is known right after the open.
        b = Bridge(self.cli, MAC_SERVER, "--rfc2217", "0")
        try:
            port = serial.serial_for_url(b.first, baudrate=115200, timeout=0.5)
            try:
                cd = port.cd
            except serial.SerialException as e:
                cd = str(e)
            self.check(cd is True, "cd read right after an RFC 2217 open: %s" % cd)
            port.close()
        finally:
            b.stop()

    def refusals(self):
        r = subprocess.run([self.cli, "tty", MAC_AWAY], capture_output=True, text=True, timeout=30)
        self.check(r.returncode == 1 and "10.9.9.9" in r.stderr and "orbtallix write " + MAC_AWAY in r.stderr,
                   "a client that connects elsewhere: exit 1, the destination and the fix: " + r.stderr.strip())
        self.check(r.stdout == "", "nothing on stdout when refused")
        r = subprocess.run([self.cli, "tty", MAC_DEAF], capture_output=True, text=True, timeout=30)
        self.check(r.returncode == 1 and "refused" in r.stderr, "refused on the first attempt: exit 1: " + r.stderr.strip())
        r = subprocess.run([self.cli, "tty", MAC_ABSENT], capture_output=True, text=True, timeout=30)
        self.check(r.returncode == 1 and "no answer" in r.stderr, "an absent module: exit 1: " + r.stderr.strip())
        r = subprocess.run([self.cli, "tty", MAC_SERVER, "--port", "3"], capture_output=True, text=True, timeout=30)
        self.check(r.returncode == 2, "--port 3 is bad usage")


def modules_file(path, base):
    modules = [
        {"generation": "current", "mac": MAC_SERVER, "ip": "127.0.0.2", "name": "Bridge-A", "rebootMs": 1000,
         "set": {"port1.mode": "TCP SERVER", "port1.localPort": base, "port1.baudRate": 115200},
         "serial": {"port1": "loopback"}},
        {"generation": "current", "mac": MAC_CLIENT, "ip": "127.0.0.3", "name": "Bridge-C",
         "set": {"port1.mode": "TCP CLIENT", "port1.destIp": "127.0.0.1", "port1.destPort": base + 1,
                 "port1.localPort": base + 2},
         "serial": {"port1": "loopback"}},
        {"generation": "current", "mac": MAC_AWAY, "ip": "127.0.0.4", "name": "Bridge-E",
         "set": {"port1.mode": "TCP CLIENT", "port1.destIp": "10.9.9.9", "port1.destPort": base + 3}},
        {"generation": "current", "mac": MAC_UDP, "ip": "127.0.0.5", "name": "Bridge-U",
         "set": {"port1.mode": "UDP SERVER", "port1.localPort": base + 4}, "serial": {"port1": "loopback"}},
        {"generation": "current", "mac": MAC_DEAF, "ip": "127.0.0.8", "name": "Bridge-D",
         "set": {"port1.mode": "TCP SERVER", "port1.localPort": base + 7}},
        {"generation": "current", "mac": MAC_OUTAGE, "ip": "127.0.0.9", "name": "Bridge-O", "rebootMs": 1000,
         "set": {"port1.mode": "TCP SERVER", "port1.localPort": base + 8, "port1.baudRate": 115200},
         "serial": {"port1": "loopback"}},
        {"generation": "current", "mac": MAC_LOOP_DEST, "ip": "10.9.9.21", "name": "Bridge-P",
         "set": {"mask": "255.255.255.0", "gateway": "10.9.9.1", "port1.mode": "TCP CLIENT",
                 "port1.destIp": "127.0.0.1", "port1.destPort": base + 9}},
        {"generation": "current", "mac": MAC_AWAY2, "ip": "10.9.9.22", "name": "Bridge-Q",
         "set": {"mask": "255.255.255.0", "gateway": "10.9.9.1", "port1.mode": "TCP CLIENT",
                 "port1.destIp": "10.9.9.9", "port1.destPort": base + 10}},
        {"generation": "current", "mac": MAC_SILENT, "ip": "127.0.0.10", "name": "Bridge-S",
         "set": {"port1.mode": "TCP CLIENT", "port1.destIp": "127.0.0.1", "port1.destPort": base + 11}},
        {"generation": "legacy", "mac": MAC_LEGACY, "ip": "127.0.0.6", "name": "Bridge-L", "rebootMs": 300,
         "set": {"mode": "TCP SERVER", "localPort": base + 5, "baudRate": 115200}, "serial": {"port1": "loopback"}},
    ]
    with open(path, "w") as f:
        json.dump({"modules": modules}, f)


def start_sim(modsim, work, name, modules, *extra):
    """The simulator on 127.0.0.1; its request port once it listens."""
    log, ready = os.path.join(work, name + ".log"), os.path.join(work, name + ".ready")
    sim = subprocess.Popen([modsim, "--bind", "127.0.0.1", "--port", "0", "--modules", modules, "--log", log,
                            "--reboot", "0", "--ready-file", ready, *extra], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 10
    while not (os.path.exists(ready) and os.path.getsize(ready) > 0):
        if sim.poll() is not None or time.monotonic() > deadline:
            sim.terminate()
            raise RuntimeError("the simulator did not start")
        select.select([], [], [], 0.02)
    with open(ready) as f:
        return sim, log, "127.0.0.1:" + f.read().strip()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cli", required=True)
    p.add_argument("--modsim", required=True)
    args = p.parse_args()
    base = 20000 + os.getpid() % 20000
    with tempfile.TemporaryDirectory() as work:
        modules = os.path.join(work, "modules.json")
        modules_file(modules, base)
        bad_modules = os.path.join(work, "bad.json")
        with open(bad_modules, "w") as f:
            json.dump({"modules": [{"generation": "current", "mac": MAC_BAD_ECHO, "ip": "127.0.0.7", "name": "Bad",
                                    "set": {"port1.mode": "TCP SERVER", "port1.localPort": base + 6,
                                            "port1.baudRate": 115200},
                                    "serial": {"port1": "loopback"}}]}, f)
        sims = []
        try:
            sim, log, destination = start_sim(args.modsim, work, "sim", modules)
            sims.append(sim)
            bad, _, bad_destination = start_sim(args.modsim, work, "bad", bad_modules, "--bad-echo")
            sims.append(bad)
            os.environ["ORBTALLIX_TEST_DESTINATION"] = destination
            os.environ["ORBTALLIX_TEST_LOCAL_PORT"] = "0"
            os.environ["ORBTALLIX_ADAPTER"] = "127.0.0.1"
            t = Cases(args.cli, log, base)
            t.terminal(work)
            t.rfc2217()
            t.client_mode(work)
            t.udp_mode()
            t.legacy()
            t.bad_echo(bad_destination)
            t.refusals()
            t.trouble(work)
        finally:
            for sim in sims:
                sim.terminate()
                sim.wait(timeout=10)
    if t.failures:
        print("failed: " + "; ".join(t.failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
