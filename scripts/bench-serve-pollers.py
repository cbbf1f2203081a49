#!/usr/bin/python3
"""An apply to many simulated modules through orbtallix serve's API, alone and
with many clients polling GET /api/v1/modules all the while. Prints the
apply's time both ways and their ratio (goal: at most 1.05), the polls'
median and 99th percentile (goal: p99 at most 50 ms), and serve's resident
memory before, during and after (flat: no growth per poll).

    scripts/bench-serve-pollers.py [--build build/default] [--modules 1000] [--pollers 50]
                                   [--etag] [--interval S]

--etag: each poller sends the list's last ETag in If-None-Match, as a page
that keeps it does (304 while the rows are unchanged); without it every
poll takes the whole list. --interval: seconds a poller waits between its
polls (default 0: back to back).

The simulator runs on loopback through the test hooks (no root). Each apply
writes a field that differs from what the modules hold (the two runs set
different rates), with no reboot wait.
"""

import argparse
import http.client
import json
import os
import statistics
import sys
import threading
import time

import serve_bench


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Api:
    def __init__(self, port, token):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        self.headers = {"Authorization": "Bearer " + token}

    def call(self, method, path, body=None, extra=None):
        headers = dict(self.headers, **(extra or {}))
        if method != "GET":
            headers["Content-Length"] = str(len(body or b""))
        self.conn.request(method, path, body=body, headers=headers)
        resp = self.conn.getresponse()
        data = resp.read()
        self.etag = resp.getheader("ETag")
        return resp.status, data


def run_job(api, method, path, body=None, seconds=600):
    status, data = api.call(method, path, body)
    if status != 202:
        sys.exit(f"bench-serve-pollers: {path} answered {status}: {data[:200]!r}")
    job = json.loads(data)["job"]
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        status, data = api.call("GET", f"/api/v1/jobs/{job}")
        state = json.loads(data)
        if state["state"] not in ("running", "stopping"):
            return state
        time.sleep(0.05)
    sys.exit(f"bench-serve-pollers: job {job} did not end in {seconds} s")


def timed_apply(api, rate):
    plan = json.dumps({"select": "all", "defaults": {"port1.baudRate": rate}}).encode()
    start = time.perf_counter()
    end = run_job(api, "POST", "/api/v1/apply?reboot_wait=0", plan)
    took = time.perf_counter() - start
    if end["state"] != "done":
        sys.exit(f"bench-serve-pollers: the apply ended {end['state']}: {json.dumps(end)[:300]}")
    return took, end["end"]["summary"]


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build/default")
    p.add_argument("--modules", type=int, default=1000)
    p.add_argument("--pollers", type=int, default=50)
    p.add_argument("--etag", action="store_true")
    p.add_argument("--interval", type=float, default=0)
    args = p.parse_args()
    cli = os.path.abspath(os.path.join(args.build, "cli/orbtallix"))
    sim_args = ["--current", str(args.modules), "--legacy", "0", "--seed", "7", "--reboot", "0"]
    with serve_bench.simulator(args.build, *sim_args) as env, serve_bench.serve(cli, env) as (serve, http_port, token):
        api = Api(http_port, token)
        body = json.dumps({"expect": args.modules}).encode()
        run_job(api, "POST", "/api/v1/search", body)
        status, rows = api.call("GET", "/api/v1/modules")
        found = len(json.loads(rows))
        if found != args.modules:
            sys.exit(f"bench-serve-pollers: the search listed {found} of {args.modules} modules")

        mem_before = rss_kib(serve.pid)
        alone, summary = timed_apply(api, 19200)

        stop = threading.Event()
        polls = []
        lock = threading.Lock()
        errors = []

        def poller():
            mine = Api(http_port, token)
            times = []
            tag = None
            while not stop.is_set():
                s = time.perf_counter()
                status, _ = mine.call("GET", "/api/v1/modules", extra={"If-None-Match": tag} if tag else None)
                times.append(time.perf_counter() - s)
                if status not in (200, 304):
                    errors.append(status)
                if args.etag:
                    tag = mine.etag
                if args.interval:
                    stop.wait(args.interval)
            with lock:
                polls.extend(times)

        threads = [threading.Thread(target=poller) for _ in range(args.pollers)]
        for t in threads:
            t.start()
        mem_samples = []
        sampler_stop = threading.Event()

        def sampler():
            while not sampler_stop.is_set():
                mem_samples.append(rss_kib(serve.pid))
                sampler_stop.wait(0.2)

        sampling = threading.Thread(target=sampler)
        sampling.start()
        polled, summary2 = timed_apply(api, 38400)
        stop.set()
        for t in threads:
            t.join()
        sampler_stop.set()
        sampling.join()
        mem_after = rss_kib(serve.pid)

    polls.sort()
    p99 = polls[int(0.99 * (len(polls) - 1))] if polls else float("nan")
    print(f"apply to {args.modules} modules alone:            {alone:8.2f} s  ({summary})")
    how = (" with If-None-Match" if args.etag else "") + (f" every {args.interval} s" if args.interval else "")
    print(f"apply with {args.pollers} clients polling the modules{how}: {polled:8.2f} s  ({summary2})")
    print(f"ratio: {polled / alone:.3f}x (goal <= 1.05x)")
    print(f"polls: {len(polls)}, median {statistics.median(polls) * 1000:.2f} ms, p99 {p99 * 1000:.2f} ms "
          f"(goal <= 50 ms), errors {len(errors)}")
    print(f"serve's memory: {mem_before} KiB before, {max(mem_samples or [0])} KiB at most while polled, "
          f"{mem_after} KiB after")
    return 0


if __name__ == "__main__":
    sys.exit(main())
