#!/usr/bin/python3
"""orbtallix serve --watch over many simulated modules: the watch's CPU use
(median of 5-second windows over a minute, in % of one core) and the time of
a Prometheus scrape of GET /metrics (goal: median at most 50 ms).

    scripts/bench-serve-metrics.py [--build build/default] [--modules 1000] [--watch 5]
                                   [--seconds 60] [--plan]

--plan watches a plan naming every module (one field), so that each round
also reads them all. The simulator runs on loopback through the test hooks
(no root).
"""

import argparse
import http.client
import json
import os
import statistics
import sys
import tempfile
import time

import serve_bench


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build/default")
    p.add_argument("--modules", type=int, default=1000)
    p.add_argument("--watch", type=float, default=5)
    p.add_argument("--seconds", type=int, default=60)
    p.add_argument("--plan", action="store_true")
    args = p.parse_args()
    cli = os.path.abspath(os.path.join(args.build, "cli/orbtallix"))
    with tempfile.TemporaryDirectory(prefix="orbbench.") as d, \
            serve_bench.simulator(args.build, "--current", str(args.modules), "--legacy", "0") as env:
        extra = ["--watch", str(args.watch)]
        if args.plan:
            plan = os.path.join(d, "plan.json")
            with open(plan, "w") as f:
                json.dump({"select": "all", "defaults": {"port1.baudRate": 9600}}, f)
            extra += ["--plan", plan]
        with serve_bench.serve(cli, env, *extra) as (proc, port, token):
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            headers = {"Authorization": "Bearer " + token}

            def scrape():
                start = time.perf_counter()
                conn.request("GET", "/metrics", headers=headers)
                resp = conn.getresponse()
                body = resp.read()
                took = time.perf_counter() - start
                if resp.status != 200:
                    sys.exit(f"bench-serve-metrics: /metrics answered {resp.status}: {body[:200]!r}")
                return took, body.decode()

            deadline = time.monotonic() + 120
            while True:
                _, text = scrape()
                heard = [line for line in text.splitlines() if line.startswith("orbtallix_search_modules ")]
                if heard and float(heard[0].split()[1]) >= args.modules:
                    break
                if time.monotonic() > deadline:
                    sys.exit(f"bench-serve-metrics: no round heard {args.modules} modules in 120 s")
                time.sleep(0.5)

            window = args.watch
            cpu, scrapes, durations = [], [], []
            start = time.monotonic()
            last_cpu, last_t = cpu_seconds(proc.pid), time.monotonic()
            size = 0
            while time.monotonic() - start < args.seconds:
                took, text = scrape()
                scrapes.append(took)
                size = len(text.encode())
                for line in text.splitlines():
                    if line.startswith("orbtallix_search_duration_seconds "):
                        durations.append(float(line.split()[1]))
                time.sleep(1)
                now = time.monotonic()
                if now - last_t >= window:
                    c = cpu_seconds(proc.pid)
                    cpu.append(100 * (c - last_cpu) / (now - last_t))
                    last_cpu, last_t = c, now
            scrapes.sort()
            ms = [s * 1000 for s in scrapes]
            print(f"serve --watch {args.watch:g}{' --plan (every module)' if args.plan else ''} over "
                  f"{args.modules} simulated modules, {args.seconds} s:")
            print(f"  serve's CPU: median {statistics.median(cpu):.1f} % of one core "
                  f"(max {max(cpu):.1f} %, {len(cpu)} windows of {window:g} s; the scrapes' own share included)")
            print(f"  search duration (last round): median {statistics.median(durations):.2f} s")
            print(f"  GET /metrics: {len(ms)} scrapes, {size / 1024:.0f} KiB, median {statistics.median(ms):.2f} ms, "
                  f"p90 {ms[int(len(ms) * 0.9)]:.2f} ms, max {ms[-1]:.2f} ms (goal: median <= 50 ms)")


if __name__ == "__main__":
    main()
