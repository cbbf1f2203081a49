#!/usr/bin/python3
"""One module's read through orbtallix serve's API on a kept-alive connection
against `orbtallix read --json` of the same module (a process each, as a
script runs it), both against the simulator on loopback (the test hooks, no
root). Prints the medians, the 90th percentiles, what the HTTP layer alone
costs (a request that reaches no module) and the ratio against its goal (the
API's read costs at most 1.1 times the command line's).

    scripts/bench-serve.py [--build build/default] [--runs 50] [--delay MS]

--delay: the simulated module's answer delay (default 0: the HTTP layer's
share is then the largest it can be).
"""

import argparse
import http.client
import json
import os
import statistics
import subprocess
import sys
import time

import serve_bench


def figures(times):
    times = sorted(times)
    return statistics.median(times), times[int(0.9 * (len(times) - 1))]


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build/default")
    p.add_argument("--runs", type=int, default=50)
    p.add_argument("--delay", type=int, default=0)
    args = p.parse_args()
    cli = os.path.abspath(os.path.join(args.build, "cli/orbtallix"))
    sim_args = ["--current", "1", "--legacy", "0", "--seed", "7", "--delay", str(args.delay), "--reboot", "0"]
    with serve_bench.simulator(args.build, *sim_args) as env:
        rows = json.loads(subprocess.run([cli, "search", "--json", "--expect", "1"], env=env, check=True,
                                         capture_output=True).stdout)
        mac = rows[0]["mac"]
        with serve_bench.serve(cli, env) as (_, http_port, token):
            conn = http.client.HTTPConnection("127.0.0.1", http_port, timeout=30)
            headers = {"Authorization": "Bearer " + token}
            path = f"/api/v1/modules/{mac}/config"

            def api_read():
                conn.request("GET", path, headers=headers)
                resp = conn.getresponse()
                body = resp.read()
                if resp.status != 200:
                    sys.exit(f"bench-serve: the API answered {resp.status}: {body[:200]!r}")
                return body

            def cli_read():
                return subprocess.run([cli, "read", mac, "--json"], env=env, check=True, capture_output=True).stdout

            if json.loads(api_read()) != json.loads(cli_read()):
                sys.exit("bench-serve: the API and the command line read different configurations")
            api, cmd = [], []
            for _ in range(args.runs):  # interleaved, so that a busy moment of the machine hits both
                s = time.perf_counter()
                api_read()
                api.append(time.perf_counter() - s)
                s = time.perf_counter()
                cli_read()
                cmd.append(time.perf_counter() - s)
            # The HTTP layer alone: a request that reaches no module.
            layer = []
            for _ in range(args.runs * 10):
                s = time.perf_counter()
                conn.request("GET", "/api/v1/modules", headers=headers)
                conn.getresponse().read()
                layer.append(time.perf_counter() - s)
            conn.close()

    (am, a90), (cm, c90) = figures(api), figures(cmd)
    ratio = am / cm
    lm, l90 = figures(layer)
    print(f"module {mac}, simulator on loopback answering after {args.delay} ms, {args.runs} reads each")
    print(f"{'read through the API, one kept-alive connection':52} median {am * 1e3:7.2f} ms, p90 {a90 * 1e3:7.2f} ms")
    print(f"{'orbtallix read --json, a process each':52} median {cm * 1e3:7.2f} ms, p90 {c90 * 1e3:7.2f} ms")
    print(f"{'the HTTP layer alone (GET /api/v1/modules)':52} median {lm * 1e3:7.2f} ms, p90 {l90 * 1e3:7.2f} ms")
    print(f"{'API / command line (medians)':52} {ratio:.2f}x (goal <= 1.1x): {'met' if ratio <= 1.1 else 'MISSED'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
