#!/usr/bin/python3
"""orbtallix serve --watch end to end, on loopback only (the test hooks, no
root): GET /metrics behind the token and clean for `promtool check metrics`,
the module list marking a silent module, and a real Prometheus (its own
configuration and data in a temporary folder, on a free loopback port)
scraping serve with the token from a file: its query API shows a module going
down when the simulator stops answering for it, and drift when a module is
changed behind the plan's back. No write ever reaches the simulator.
"""

import argparse
import http.client
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

MAC_A = "02:0C:00:00:00:01"   # planned: its name
MAC_B = "02:0C:00:00:00:02"   # planned; a GB18030 name; goes silent
MAC_D = "02:0C:00:00:00:04"   # shares A's address
TOKEN = "5e" * 16
WRITE_COMMANDS = {"01", "03", "05", "06", "07"}  # write all, factory reset, basic, port 1, port 2


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    last = None
    while time.monotonic() < deadline:
        last = condition()
        if last:
            return last
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def block(mac, name_bytes, ip):
    """A current module's 204-byte block: what the simulator holds."""
    b = bytes([7, 2, 42, 3, 9]) + name_bytes + b"\0" * (21 - len(name_bytes))
    b += bytes(int(x, 16) for x in mac.split(":")) + bytes(int(x) for x in ip.split(".")) + bytes([10, 213, 0, 254])
    b += bytes([255, 255, 255, 0]) + bytes([0, 0, 0]) + b"admin\0\0\0" + bytes([1]) + b"pw123456"
    return b + b"\0" * (204 - len(b))


def modules_file(path, modules):
    with open(path, "w") as f:
        json.dump({"modules": [{"generation": "current", "mac": mac, "version": 9,
                                "configHex": block(mac, name, ip).hex()} for mac, name, ip in modules]}, f)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, name, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + str(detail)[:600]))
        if not ok:
            self.failures.append(name)


def get(port, path, headers=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    conn.request("GET", path, headers={"Host": f"127.0.0.1:{port}", **(headers or {})})
    resp = conn.getresponse()
    data = resp.read()
    conn.close()
    return resp.status, dict((k.lower(), v) for k, v in resp.getheaders()), data


def bearer(token=TOKEN):
    return {"Authorization": "Bearer " + token}


class Simulator:
    def __init__(self, modsim, workdir, name, modules, port=0):
        self.log = os.path.join(workdir, name + ".log")
        ready = os.path.join(workdir, name + ".ready")
        path = os.path.join(workdir, name + ".json")
        modules_file(path, modules)
        self.proc = subprocess.Popen([modsim, "--bind", "127.0.0.1", "--port", str(port), "--modules", path,
                                      "--log", self.log, "--reboot", "0", "--ready-file", ready],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(ready) and os.path.getsize(ready) > 0 or self.proc.poll() is not None, 10,
                   "the simulator")
        with open(ready) as f:
            self.port = int(f.read().strip())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=10)

    def commands(self):
        """The command byte of every request it received."""
        with open(self.log) as f:
            return [line.strip()[32:34].lower() for line in f if len(line.strip()) >= 34]


def metric(text, line_start):
    for line in text.splitlines():
        if line.startswith(line_start):
            return float(line.rsplit(" ", 1)[1])
    return None


class Prometheus:
    def __init__(self, prometheus, workdir, target_port, token_file, rules):
        self.port = free_port()
        config = os.path.join(workdir, "prometheus.yml")
        with open(config, "w") as f:
            f.write(f"""global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files: ['{rules}']
scrape_configs:
  - job_name: orbtallix
    authorization:
      credentials_file: '{token_file}'
    static_configs:
      - targets: ['127.0.0.1:{target_port}']
""")
        self.proc = subprocess.Popen([prometheus, f"--config.file={config}",
                                      f"--storage.tsdb.path={os.path.join(workdir, 'tsdb')}",
                                      f"--web.listen-address=127.0.0.1:{self.port}", "--log.level=warn"],
                                     stdout=subprocess.DEVNULL, stderr=open(os.path.join(workdir, "prom.err"), "w"))

    def query(self, expr):
        try:
            status, _, data = get(self.port, "/api/v1/query?query=" + urllib.parse.quote(expr))
        except OSError:
            return None
        if status != 200:
            return None
        return {tuple(sorted(r["metric"].items())): float(r["value"][1]) for r in json.loads(data)["data"]["result"]}

    def value(self, expr):
        result = self.query(expr)
        return next(iter(result.values())) if result and len(result) == 1 else None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=20)


def refusal_cases(c, cli, workdir):
    plan_with_targets = os.path.join(workdir, "targets.json")
    with open(plan_with_targets, "w") as f:
        json.dump({"select": "all", "defaults": {"dhcp": False}, "targets": ["10.20.0.7"]}, f)
    for name, args, code in [
        ("--plan without --watch", ["--plan", plan_with_targets], 2),
        ("--watch 0", ["--watch", "0"], 2),
        ("--watch not a number", ["--watch", "soon"], 2),
        ("--plan that is missing", ["--watch", "1", "--plan", os.path.join(workdir, "none.json")], 2),
        ("--plan with targets", ["--watch", "1", "--plan", plan_with_targets], 2),
    ]:
        r = subprocess.run([cli, "serve", "--listen", "127.0.0.1:0", *args], capture_output=True, text=True,
                           timeout=20)
        c.check(f"refused: {name} -> {code}", r.returncode == code and r.stderr.strip(), (r.returncode, r.stderr))
    out = subprocess.run([cli, "serve", "--help"], capture_output=True, text=True).stdout
    c.check("serve --help describes --watch and --plan", "--watch SECONDS" in out and "--plan PLAN.json" in out, out)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cli", required=True)
    p.add_argument("--modsim", required=True)
    p.add_argument("--prometheus", default="/usr/bin/prometheus")
    p.add_argument("--promtool", default="/usr/bin/promtool")
    p.add_argument("--rules", required=True)
    args = p.parse_args()
    cli = os.path.abspath(args.cli)
    for name in ("ORBTALLIX_ADAPTER", "ORBTALLIX_TEST_DESTINATION", "ORBTALLIX_TEST_LOCAL_PORT"):
        os.environ.pop(name, None)
    c = Checks()
    with tempfile.TemporaryDirectory(prefix="orbmetrics.") as workdir:
        refusal_cases(c, cli, workdir)
        token_file = os.path.join(workdir, "token")
        with open(os.open(token_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(TOKEN + "\n")
        plan = os.path.join(workdir, "plan.json")
        with open(plan, "w") as f:
            json.dump({"modules": {MAC_A: {"name": "Plain-A"}, MAC_B: {"name": "北京-1"}}}, f, ensure_ascii=False)
        a, b, d = ((MAC_A, b"Plain-A", "10.213.0.31"), (MAC_B, "北京-1".encode("gb18030"), "10.213.0.32"),
                   (MAC_D, b'Quote"D\\', "10.213.0.31"))
        sims = [Simulator(args.modsim, workdir, "sim1", [a, b, d])]
        serve = prom = None
        try:
            # Only loopback: every request goes to the simulator, never to a real network.
            os.environ.update(ORBTALLIX_TEST_DESTINATION=f"127.0.0.1:{sims[0].port}", ORBTALLIX_TEST_LOCAL_PORT="0",
                              ORBTALLIX_ADAPTER="127.0.0.1")
            serve = subprocess.Popen([cli, "serve", "--listen", "127.0.0.1:0", "--token-file", token_file,
                                      "--watch", "1", "--plan", plan], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
            url = serve.stdout.readline().strip()
            port = int(url.split(":")[2].split("/")[0])

            # The door: /metrics needs the token as the API does.
            for name, headers in [("no token", {}), ("a wrong token", bearer("0" * 32))]:
                status, _, _ = get(port, "/metrics", headers)
                c.check(f"/metrics with {name} -> 401", status == 401, status)

            def scraped():
                status, h, data = get(port, "/metrics", bearer())
                text = data.decode()
                return (h, text) if status == 200 and metric(text, "orbtallix_search_modules ") == 3 else None
            headers, text = wait_until(scraped, 60, "a watch round that heard the three modules")
            c.check("/metrics: text format 0.0.4",
                    headers.get("content-type") == "text/plain; version=0.0.4; charset=utf-8", headers)
            lint = subprocess.run([args.promtool, "check", "metrics"], input=text, capture_output=True, text=True)
            c.check("promtool check metrics", lint.returncode == 0, lint.stdout + lint.stderr + text)
            for line, value in [
                (f'orbtallix_module_up{{mac="{MAC_B}",adapter="lo"}} ', 1),
                (f'orbtallix_module_info{{mac="{MAC_B}",adapter="lo",generation="current",name="北京-1",'
                 'ip="10.213.0.32",version="9"} ', 1),
                (f'orbtallix_module_info{{mac="{MAC_D}",adapter="lo",generation="current",name="Quote\\"D\\\\",'
                 'ip="10.213.0.31",version="9"} ', 1),
                (f'orbtallix_module_drift{{mac="{MAC_A}"}} ', 0),
                (f'orbtallix_module_drift{{mac="{MAC_B}"}} ', 0),
                ('orbtallix_duplicate_ip{ip="10.213.0.31"} ', 2),
                ('orbtallix_watch_errors_total{kind="read"} ', 0),
            ]:
                c.check(f"/metrics: {line.strip()} {value}", metric(text, line) == value, text)
            c.check("/metrics: no drift for a module the plan does not name",
                    metric(text, f'orbtallix_module_drift{{mac="{MAC_D}"}}') is None, text)

            prom = Prometheus(args.prometheus, workdir, port, token_file, os.path.abspath(args.rules))
            wait_until(lambda: prom.value('up{job="orbtallix"}') == 1, 60, "Prometheus scraping serve with the token")
            wait_until(lambda: prom.value(f'orbtallix_module_up{{mac="{MAC_B}"}}') == 1, 60, "B up in Prometheus")
            c.check("Prometheus: B up, A without drift",
                    prom.value(f'orbtallix_module_drift{{mac="{MAC_A}"}}') == 0)

            # The simulator stops answering for B, and A's name is changed behind the plan's back.
            sims[0].stop()
            sims.append(Simulator(args.modsim, workdir, "sim2", [(MAC_A, b"Changed-A", "10.213.0.31"), d],
                                  port=sims[0].port))
            c.check("Prometheus: B down",
                    wait_until(lambda: prom.value(f'orbtallix_module_up{{mac="{MAC_B}"}}') == 0, 60, "B down"))
            c.check("Prometheus: A drifts by one field",
                    wait_until(lambda: prom.value(f'orbtallix_module_drift{{mac="{MAC_A}"}}') == 1, 60, "A's drift"))
            c.check("Prometheus: B's last seen stays in the past",
                    prom.value(f'time() - orbtallix_module_last_seen_timestamp_seconds{{mac="{MAC_B}"}}') > 0)

            status, _, data = get(port, "/api/v1/modules", bearer())
            rows = {r["mac"]: r for r in json.loads(data)}
            c.check("/api/v1/modules: B kept, up false, with its last seen",
                    status == 200 and rows.get(MAC_B, {}).get("up") is False
                    and isinstance(rows[MAC_B].get("last_seen"), int), rows.get(MAC_B))
            c.check("/api/v1/modules: A up, its drift named",
                    rows.get(MAC_A, {}).get("up") is True and rows[MAC_A].get("drift") == ["name"], rows.get(MAC_A))
        finally:
            for proc in (prom, ):
                if proc:
                    proc.stop()
            if serve:
                serve.terminate()
                serve.wait(timeout=15)
            for s in sims:
                s.stop()
        commands = [cmd for s in sims for cmd in s.commands()]
        c.check("the plan's dry run read the modules", "02" in commands, sorted(set(commands)))
        c.check("no write reached the simulator", not WRITE_COMMANDS & set(commands), sorted(set(commands)))
        c.check("serve ends with 0 on TERM", serve.returncode == 0, serve.returncode)
    if c.failures:
        print(f"{len(c.failures)} failed: " + "; ".join(c.failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
