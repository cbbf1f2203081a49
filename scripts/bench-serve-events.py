#!/usr/bin/python3
"""How long a search row takes from its datagram reaching the host to an
event client of `orbtallix serve` (GET /api/v1/events), over 500 simulated
modules on loopback. A relay between orbtallix and the simulator stamps each
answer as it arrives and passes it on; the same loop reads the event stream
and stamps each row, so both stamps come from one clock and one thread.
Prints the median, p90 and maximum over every row of RUNS searches.
"""

import argparse
import http.client
import json
import os
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import time

GOAL_MS = 20.0


def wait_for_file(path, proc, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return open(path).read().strip()
        if proc.poll() is not None:
            break
        time.sleep(0.02)
    raise SystemExit("bench-serve-events: the simulator did not start")


class Stream:
    """The raw event stream: the chunked body decoded, events split."""

    def __init__(self, port, token):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.sendall(f"GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                          f"Authorization: Bearer {token}\r\nAccept: text/event-stream\r\n\r\n".encode())
        self.raw, self.text, self.headers_done = b"", "", False

    def feed(self):
        """The events completed by what the socket has now."""
        data = self.sock.recv(65536)
        if not data:
            raise SystemExit("bench-serve-events: the event stream ended")
        self.raw += data
        if not self.headers_done:
            end = self.raw.find(b"\r\n\r\n")
            if end < 0:
                return []
            if not self.raw.startswith(b"HTTP/1.1 200"):
                raise SystemExit("bench-serve-events: " + self.raw[:end].decode())
            self.raw, self.headers_done = self.raw[end + 4:], True
        while True:
            line_end = self.raw.find(b"\r\n")
            if line_end < 0:
                break
            size = int(self.raw[:line_end], 16)
            if len(self.raw) < line_end + 2 + size + 2:
                break
            self.text += self.raw[line_end + 2:line_end + 2 + size].decode()
            self.raw = self.raw[line_end + 2 + size + 2:]
        events = []
        while "\n\n" in self.text:
            block, self.text = self.text.split("\n\n", 1)
            fields = dict(line.split(": ", 1) for line in block.split("\n") if not line.startswith(":"))
            if "event" in fields:
                events.append((fields["event"], json.loads(fields["data"])))
        return events


def run_searches(api, stream, host_side, sim_side, sim_addr, runs):
    latencies = []
    client = None
    for _ in range(runs):
        api.request("POST", "/api/v1/search", body=b"", headers=api.auth)
        resp = api.getresponse()
        job = json.loads(resp.read())["job"]
        arrived = {}  # MAC (both MAC fields of an answer) -> when its first answer reached the host
        rows = 0
        while True:
            ready, _, _ = select.select([sim_side, host_side, stream.sock], [], [], 30)
            if not ready:
                raise SystemExit("bench-serve-events: nothing moved for 30 s")
            # Answers first, so that a row read in the same turn is never stamped before its datagram.
            if sim_side in ready:
                data = sim_side.recv(2048)
                now = time.perf_counter()
                for mac in (data[17:23], data[23:29]):
                    arrived.setdefault(mac, now)
                if client:
                    host_side.sendto(data, client)
            if host_side in ready:
                data, client = host_side.recvfrom(2048)
                sim_side.sendto(data, sim_addr)
            if stream.sock in ready:
                now = time.perf_counter()
                done = False
                for kind, data in stream.feed():
                    if kind == "row" and data["job"] == job:
                        mac = bytes(int(x, 16) for x in data["row"]["mac"].split(":"))
                        latencies.append((now - arrived[mac]) * 1000)
                        rows += 1
                    elif kind == "end" and data["id"] == job:
                        done = True
                if done:
                    break
        print(f"  search {job}: {rows} rows")
    return latencies


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    build = os.environ.get("BENCH_BUILD_DIR", "build/default")
    p.add_argument("--cli", default=f"{build}/cli/orbtallix")
    p.add_argument("--modsim", default=f"{build}/sim/orbtallix-modsim")
    p.add_argument("--modules", type=int, default=500)
    p.add_argument("--jitter", type=int, default=300, help="answers spread over 0..MS (default 300)")
    p.add_argument("--runs", type=int, default=3)
    args = p.parse_args()
    with tempfile.TemporaryDirectory(prefix="orbbench.") as workdir:
        ready = os.path.join(workdir, "ready")
        sim = subprocess.Popen([args.modsim, "--bind", "127.0.0.1", "--port", "0", "--current", str(args.modules),
                                "--legacy", "0", "--seed", "7", "--jitter", str(args.jitter), "--reboot", "0",
                                "--ready-file", ready], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        serve = None
        try:
            sim_addr = ("127.0.0.1", int(wait_for_file(ready, sim)))
            host_side = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # what orbtallix sends to
            host_side.bind(("127.0.0.1", 0))
            sim_side = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sim_side.bind(("127.0.0.1", 0))
            for s in (host_side, sim_side):
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
            env = {**os.environ, "ORBTALLIX_TEST_DESTINATION": f"127.0.0.1:{host_side.getsockname()[1]}",
                   "ORBTALLIX_TEST_LOCAL_PORT": "0", "ORBTALLIX_ADAPTER": "127.0.0.1"}
            serve = subprocess.Popen([args.cli, "serve", "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, env=env)
            url = serve.stdout.readline().strip()
            port, token = int(url.split(":")[2].split("/")[0]), url.split("?token=", 1)[1]
            stream = Stream(port, token)
            api = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            api.auth = {"Host": f"127.0.0.1:{port}", "Authorization": "Bearer " + token, "Content-Length": "0"}
            latencies = run_searches(api, stream, host_side, sim_side, sim_addr, args.runs)
        finally:
            if serve:
                serve.terminate()
                serve.wait(timeout=15)
            sim.terminate()
            sim.wait(timeout=10)
    latencies.sort()
    median = statistics.median(latencies)
    p90 = latencies[int(len(latencies) * 0.9)]
    print(f"search row to event client ({args.modules} simulated modules, answers over {args.jitter} ms, "
          f"{len(latencies)} rows of {args.runs} searches): median {median:.2f} ms, p90 {p90:.2f} ms, "
          f"max {latencies[-1]:.2f} ms (goal median <= {GOAL_MS:.0f} ms): "
          f"{'met' if median <= GOAL_MS else 'MISSED'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
