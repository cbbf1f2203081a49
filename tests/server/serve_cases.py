#!/usr/bin/python3
"""orbtallix serve end to end: its door and its first routes, through Python's
own HTTP client, against the module simulator on loopback (the test hooks, no
root). Every answer of the API is compared with what the command line prints
for the same question, so the two front ends cannot drift apart.
"""

import argparse
import http.client
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

MAC_A = "02:0C:00:00:00:01"   # current
MAC_B = "02:0C:00:00:00:02"   # current, a GB18030 name
MAC_L = "02:0C:00:00:01:01"   # legacy
MAC_ABSENT = "02:0C:00:00:09:09"
ALLOWED = "plant-gw.example"


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError(f"timed out waiting for {what}")


class Run:
    def __init__(self, cli, port, token, sim_log):
        # cli: the command that runs orbtallix, [wrapper,] program
        self.cli, self.port, self.token, self.sim_log = cli, port, token, sim_log
        self.windows = cli[-1].endswith(".exe")
        self.failures = []

    def check(self, name, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail))
        if not ok:
            self.failures.append(name)

    def request(self, method, path, headers=None, body=None, token=True, host=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        conn.putheader("Host", host if host is not None else f"127.0.0.1:{self.port}")
        if token:
            conn.putheader("Authorization", "Bearer " + self.token)
        for k, v in (headers or {}).items():
            conn.putheader(k, v)
        if body is not None:
            conn.putheader("Content-Length", str(len(body)))
        conn.endheaders()
        try:
            if body is not None:
                conn.send(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the server answered and closed before the whole body went
        resp = conn.getresponse()
        data = resp.read()
        conn.close()
        return resp.status, dict((k.lower(), v) for k, v in resp.getheaders()), data

    def api(self, method, path, **kw):
        status, headers, data = self.request(method, path, **kw)
        return status, json.loads(data) if data else None

    def cli_json(self, *args):
        out = subprocess.run([*self.cli, *args, "--json"], capture_output=True, check=True)
        return json.loads(out.stdout)

    def sim_requests(self):
        with open(self.sim_log) as f:
            return sum(1 for _ in f)


def door_cases(r):
    """Each refusal with its status and kind; none of them reaches a module."""
    p = r.port
    big = b"{" + b" " * (2 * 1024 * 1024) + b"}"
    cases = [
        # name, method, path, extra headers, body, send token, Host, status, error kind
        ("no token", "GET", "/api/v1/modules", {}, None, False, None, 401, "token"),
        ("wrong token", "GET", "/api/v1/modules", {"Authorization": "Bearer " + "0" * 32}, None, False, None, 401,
         "token"),
        ("token in the query only", "GET", "/api/v1/modules?token=" + r.token, {}, None, False, None, 401, "token"),
        ("Basic, not Bearer", "GET", "/api/v1/modules", {"Authorization": "Basic " + r.token}, None, False, None,
         401, "token"),
        ("foreign Host (DNS rebinding)", "GET", "/api/v1/modules", {}, None, True, f"evil.example:{p}", 421, "host"),
        ("no Host", "GET", "/api/v1/modules", {}, None, True, "", 421, "host"),
        ("foreign Host without a token", "GET", "/api/v1/modules", {}, None, False, f"evil.example:{p}", 421, "host"),
        ("foreign Origin", "POST", "/api/v1/search", {"Origin": "http://evil.example"}, b"{}", True, None, 403,
         "origin"),
        ("Origin null", "POST", "/api/v1/search", {"Origin": "null"}, b"{}", True, None, 403, "origin"),
        ("Origin of another port", "POST", "/api/v1/search", {"Origin": f"http://127.0.0.1:{p + 1}"}, b"{}", True,
         None, 403, "origin"),
        ("2 MiB body", "POST", "/api/v1/search", {}, big, True, None, 413, "too_large"),
        ("2 MiB body without a token", "POST", "/api/v1/search", {}, big, False, None, 401, "token"),
        ("bad JSON", "POST", "/api/v1/search", {}, b"{\"adapter\":", True, None, 400, "invalid"),
        ("a body not an object", "POST", "/api/v1/search", {}, b"[1]", True, None, 400, "invalid"),
        ("an unknown key", "POST", "/api/v1/search", {}, b"{\"colour\": 1}", True, None, 400, "invalid"),
        ("search on an adapter serve has not", "POST", "/api/v1/search", {}, b'{"adapter": "nope0"}', True, None,
         400, "invalid"),
        ("search expecting 0 modules", "POST", "/api/v1/search", {}, b'{"expect": 0}', True, None, 400, "invalid"),
        ("search waiting 0 s", "POST", "/api/v1/search", {}, b'{"wait": 0}', True, None, 400, "invalid"),
        ("search for a bad MAC", "POST", "/api/v1/search", {}, b'{"mac": ["02:0C"]}', True, None, 400, "invalid"),
        ("search with expect and mac", "POST", "/api/v1/search", {}, b'{"expect": 1, "mac": "02:0C:00:00:00:01"}',
         True, None, 400, "invalid"),
        ("bad MAC", "GET", "/api/v1/modules/02:0C:00:00:00/config", {}, None, True, None, 400, "invalid"),
        ("unknown route", "GET", "/api/v1/nothing", {}, None, True, None, 404, "not_found"),
        ("unknown version", "GET", "/api/v2/modules", {}, None, True, None, 404, "not_found"),
        ("wrong method", "DELETE", "/api/v1/modules", {}, None, True, None, 404, "not_found"),
        ("outside /api/", "GET", "/etc/passwd", {}, None, True, None, 404, "not_found"),
        ("unknown job", "GET", "/api/v1/jobs/999999", {}, None, True, None, 404, "not_found"),
        ("cancel an unknown job", "DELETE", "/api/v1/jobs/999999", {}, None, True, None, 404, "not_found"),
        # Writes refused before anything is sent: the body, the MAC, the rules.
        ("PATCH bad JSON", "PATCH", f"/api/v1/modules/{MAC_A}/config", {}, b'{"name":', True, None, 400, "invalid"),
        ("PATCH a body not an object", "PATCH", f"/api/v1/modules/{MAC_A}/config", {}, b'"x"', True, None, 400,
         "invalid"),
        ("PATCH bad MAC", "PATCH", "/api/v1/modules/02:0C:00:00:00/config", {}, b'{"name": "x"}', True, None, 400,
         "invalid"),
        ("PATCH an IP starting with 0", "PATCH", f"/api/v1/modules/{MAC_A}/config", {}, b'{"ip": "0.1.2.3"}', True,
         None, 400, "invalid"),
        ("PATCH a mask that is no mask", "PATCH", f"/api/v1/modules/{MAC_A}/config", {}, b'{"mask": "255.0.255.0"}',
         True, None, 400, "invalid"),
        ("PATCH a value out of range", "PATCH", f"/api/v1/modules/{MAC_A}/config", {},
         b'{"port1": {"dataBits": 9}}', True, None, 400, "invalid"),
        ("PATCH a name too long", "PATCH", f"/api/v1/modules/{MAC_A}/config", {},
         ('{"name": "' + "x" * 21 + '"}').encode(), True, None, 400, "invalid"),
        ("PATCH an unknown field", "PATCH", f"/api/v1/modules/{MAC_A}/config", {}, b'{"colour": 1}', True, None, 400,
         "invalid"),
        ("PATCH a field outside the scope", "PATCH", f"/api/v1/modules/{MAC_A}/config?scope=basic", {},
         b'{"port1.baudRate": 9600}', True, None, 400, "invalid"),
        ("PATCH an unknown scope", "PATCH", f"/api/v1/modules/{MAC_A}/config?scope=colour", {}, b'{"name": "x"}',
         True, None, 400, "invalid"),
        ("PUT a .cfg of the wrong size", "PUT", f"/api/v1/modules/{MAC_A}/config", {}, b"\0" * 10, True, None, 400,
         "invalid"),
        ("reset bad MAC", "POST", "/api/v1/modules/nothing/reset", {}, b"", True, None, 400, "invalid"),
        ("apply a bad plan", "POST", "/api/v1/apply", {}, b'{"defaults": {"port1.dataBits": 9}}', True, None, 400,
         "invalid"),
        ("apply bad JSON", "POST", "/api/v1/apply", {}, b'{"select"', True, None, 400, "invalid"),
        ("convert without a direction", "POST", "/api/v1/convert", {}, b"", True, None, 400, "invalid"),
        ("convert bytes of no configuration", "POST", "/api/v1/convert?to=json", {}, b"abc", True, None, 400,
         "invalid"),
        ("convert a current block as a legacy module's", "POST", "/api/v1/convert?to=json&generation=legacy", {},
         b"\0" * 204, True, None, 400, "invalid"),
        ("convert for an unknown generation", "POST", "/api/v1/convert?to=json&generation=new", {}, b"\0" * 55, True,
         None, 400, "invalid"),
    ]
    before = r.sim_requests()
    for name, method, path, headers, body, token, host, status, kind in cases:
        got, h, data = r.request(method, path, headers=headers, body=body, token=token, host=host)
        try:
            error = json.loads(data)["error"]
        except (ValueError, KeyError, TypeError):
            error = {}
        r.check(f"door: {name} -> {status} {kind}", got == status and error.get("kind") == kind and error.get("text"),
                f"got {got} {data[:200]!r}")
        r.check(f"door: {name}: headers", h.get("content-security-policy") == "default-src 'self'; frame-ancestors 'none'"
                and h.get("x-content-type-options") == "nosniff"
                and not any(k.startswith("access-control-") for k in h), str(h))
    r.check("door: nothing reached a module", r.sim_requests() == before, f"{r.sim_requests() - before} requests")

    # What the door lets in: loopback names, the address listened on, --allow-host, the server's own Origin.
    for name, host, headers in [
        ("Host localhost", f"localhost:{p}", {}),
        ("Host LOCALHOST without a port", "LOCALHOST", {}),
        ("Host [::1]", f"[::1]:{p}", {}),
        ("Host --allow-host", f"{ALLOWED}:{p}", {}),
        ("own Origin", None, {"Origin": f"http://127.0.0.1:{p}"}),
    ]:
        got, h, data = r.request("GET", "/api/v1/modules", headers=headers, host=host)
        r.check(f"door lets in: {name}", got == 200 and not any(k.startswith("access-control-") for k in h),
                f"got {got} {data[:200]!r}")


class EventStream:
    """GET /api/v1/events read event by event; each as a dict of its fields."""

    def __init__(self, r, last_id=None, headers=None, token=True):
        self.conn = http.client.HTTPConnection("127.0.0.1", r.port, timeout=30)
        h = {"Host": f"127.0.0.1:{r.port}", "Accept": "text/event-stream", **(headers or {})}
        if token:
            h["Authorization"] = "Bearer " + r.token
        if last_id is not None:
            h["Last-Event-ID"] = str(last_id)
        self.conn.request("GET", "/api/v1/events", headers=h)
        self.resp = self.conn.getresponse()
        self.status = self.resp.status
        self.headers = dict((k.lower(), v) for k, v in self.resp.getheaders())

    def next(self):
        """The next event ({"comment": ...} for a comment), or None at the stream's end."""
        event = {}
        while True:
            line = self.resp.readline()
            if not line:
                return None
            line = line.decode().rstrip("\n")
            if not line:
                if event:
                    if "data" in event:
                        event["json"] = json.loads(event["data"])
                    return event
                continue
            if line.startswith(":"):
                event["comment"] = line[1:].strip()
                continue
            field, _, value = line.partition(":")
            value = value[1:] if value.startswith(" ") else value
            event[field] = event[field] + "\n" + value if field == "data" and "data" in event else value

    def until_end(self, job, seen=None):
        """Events up to the end of `job`, calling seen(event) on each."""
        events = []
        while True:
            e = self.next()
            if e is None:
                raise AssertionError("the stream ended before the job")
            if "comment" in e:
                continue
            events.append(e)
            if seen:
                seen(e)
            if e.get("event") == "end" and e["json"]["id"] == job:
                return events

    def close(self):
        self.resp.close()
        self.conn.close()


def rows_of(events, job):
    return [e for e in events if e.get("event") == "row" and e["json"]["job"] == job]


def events_cases(r):
    """Rows on the stream as they come, their job's end, resume, the heartbeat."""
    stream = EventStream(r)
    r.check("events: 200 text/event-stream", stream.status == 200
            and stream.headers.get("content-type", "").startswith("text/event-stream"), str(stream.headers))
    status, started = r.api("POST", "/api/v1/search", body=b"")
    job = started["job"]
    state_at_first_row = []

    def seen(e):
        if e.get("event") == "row" and not state_at_first_row:
            state_at_first_row.append(r.api("GET", f"/api/v1/jobs/{job}")[1]["state"])

    events = stream.until_end(job, seen)
    rows = rows_of(events, job)
    ids = [int(e["id"]) for e in events]
    _, modules = r.api("GET", "/api/v1/modules")
    r.check("events: every row of the search, as GET /api/v1/modules has them",
            sorted(e["json"]["row"]["mac"] for e in rows) == sorted(m["mac"] for m in modules) and len(rows) == 3,
            str(events))
    r.check("events: the first row came while the search still ran", state_at_first_row == ["running"],
            str(state_at_first_row))
    r.check("events: ids rise, the end last", ids == sorted(ids) and len(set(ids)) == len(ids)
            and events[-1]["json"]["state"] == "done" and events[-1]["json"]["name"] == "search", str(events))
    end = stream.next()
    r.check("events: a heartbeat comment when there is nothing to say", end and end.get("comment") == "heartbeat",
            str(end))
    stream.close()

    # A connection dropped after the first row; the client comes back with the last id it had.
    stream = EventStream(r)
    status, started = r.api("POST", "/api/v1/search", body=b"")
    job = started["job"]
    first = stream.next()
    stream.close()
    wait_until(lambda: r.api("GET", f"/api/v1/jobs/{job}")[1]["state"] != "running", 30, "the search's end")
    stream = EventStream(r, last_id=first["id"])
    events = stream.until_end(job)
    stream.close()
    ids = [int(first["id"])] + [int(e["id"]) for e in events]
    r.check("events: resumed by Last-Event-ID, nothing lost nor repeated",
            first.get("event") == "row" and len(rows_of(events, job)) == 2 and not any(
                e.get("event") == "missed" for e in events) and ids == list(range(ids[0], ids[0] + len(ids))),
            f"{first} {events}")


def session_cases(r):
    """The page's token traded for a cookie, which then opens the API; a change needs the CSRF header."""
    status, h, body = r.request("GET", "/?token=" + r.token, token=False)
    cookie = h.get("set-cookie", "")
    parts = [p.strip() for p in cookie.split(";")]
    r.check("session: the token in the URL -> 303 to / and a cookie",
            status == 303 and h.get("location") == "/" and parts[0].startswith("orb_session=")
            and {"HttpOnly", "SameSite=Strict", "Path=/"} <= set(parts[1:]) and "Secure" not in parts
            and r.token not in cookie, f"{status} {h}")
    session = parts[0]
    status, h, body = r.request("GET", "/?token=" + "0" * 32, token=False)
    r.check("session: a wrong token in the URL -> 401, no cookie", status == 401 and "set-cookie" not in h,
            f"{status} {h}")
    csp = "default-src 'self'; frame-ancestors 'none'"
    status, h, body = r.request("GET", "/", headers={"Cookie": session}, token=False)
    scripts = re.findall(rb"<script[^>]*>", body)
    r.check("session: the page, its scripts files of this server (no inline script), under the CSP",
            status == 200 and h.get("content-type", "").startswith("text/html") and scripts
            and all(re.search(rb'src="/web/[a-z_/]+\.js"', t) for t in scripts)
            and b"<script>" not in body and h.get("content-security-policy") == csp, f"{status} {h} {body!r}")
    status, h, body = r.request("GET", "/", token=False)
    r.check("session: without one, the page without script that says to open the printed address",
            status == 200 and b"<script" not in body and b"address printed" in body
            and h.get("content-security-policy") == csp, f"{status} {h} {body!r}")
    for name, path, host, want, kind in [
        ("a script", "/web/app.js", None, 200, "text/javascript"),
        ("the style", "/web/app.css", None, 200, "text/css"),
        ("a file it has not", "/web/nothing.js", None, 404, "application/json"),
        ("a path out of it", "/web/../server.cpp", None, 404, "application/json"),
        ("a script for a foreign Host", "/web/app.js", f"evil.example:{r.port}", 421, "application/json"),
    ]:
        status, h, body = r.request("GET", path, token=False, host=host)
        r.check(f"page files: {name} -> {want} {kind}",
                status == want and h.get("content-type", "").startswith(kind)
                and h.get("x-content-type-options") == "nosniff", f"{status} {h}")
    status, modules = r.api("GET", "/api/v1/modules", headers={"Cookie": session}, token=False)
    r.check("session: the cookie reads the API", status == 200 and isinstance(modules, list), f"{status} {modules}")
    stream = EventStream(r, headers={"Cookie": session}, token=False)
    r.check("session: the cookie opens the event stream", stream.status == 200, str(stream.status))
    stream.close()
    status, got = r.api("GET", "/api/v1/session", headers={"Cookie": session}, token=False)
    csrf = got.get("csrf", "") if status == 200 else ""
    r.check("session: GET /api/v1/session gives the CSRF token", len(csrf) == 32 and got["via"] == "cookie",
            f"{status} {got}")

    own = {"Origin": f"http://127.0.0.1:{r.port}"}
    before = r.sim_requests()
    for name, headers, status, kind in [
        ("no CSRF header", {"Cookie": session, **own}, 403, "csrf"),
        ("a wrong CSRF header", {"Cookie": session, "X-CSRF-Token": "0" * 32, **own}, 403, "csrf"),
        ("the token as CSRF header", {"Cookie": session, "X-CSRF-Token": r.token}, 403, "csrf"),
        ("a session this server never opened", {"Cookie": "orb_session=" + "1" * 32, "X-CSRF-Token": csrf}, 401,
         "token"),
    ]:
        got, error = r.api("POST", "/api/v1/search", headers=headers, body=b"{}", token=False)
        r.check(f"session: a change with {name} -> {status} {kind}",
                got == status and error["error"]["kind"] == kind, f"{got} {error}")
    r.check("session: nothing of those reached a module", r.sim_requests() == before,
            f"{r.sim_requests() - before} requests")
    status, started = r.api("POST", "/api/v1/search", headers={"Cookie": session, "X-CSRF-Token": csrf, **own},
                            body=b"{}", token=False)
    r.check("session: a change with the cookie and its CSRF header -> 202", status == 202, f"{status} {started}")
    if status == 202:
        wait_until(lambda: r.api("GET", f"/api/v1/jobs/{started['job']}")[1]["state"] != "running", 30,
                   "the search's end")


def small_ring_cases(r, serve):
    """A server that keeps 2 events: a too old Last-Event-ID, the cap on streams, its stop."""
    status, started = r.api("POST", "/api/v1/search", body=b"")
    job = started["job"]
    wait_until(lambda: r.api("GET", f"/api/v1/jobs/{job}")[1]["state"] != "running", 30, "the search's end")
    # Four events, 3 and 4 kept.
    for name, last, missed_last in [("too old", 1, 1), ("of an earlier run", 99, 99)]:
        stream = EventStream(r, last_id=last)
        missed, third, fourth = stream.next(), stream.next(), stream.next()
        stream.close()
        r.check(f"ring: a Last-Event-ID {name} gets the missed event first, then what is held",
                missed.get("event") == "missed" and "id" not in missed and missed["json"]["last"] == missed_last
                and missed["json"]["next"] == 3 and missed["json"]["text"]
                and (third.get("id"), fourth.get("id")) == ("3", "4") and fourth["event"] == "end",
                f"{missed} {third} {fourth}")
    stream = EventStream(r, last_id="x1")
    body = stream.resp.read()
    stream.close()
    r.check("ring: a Last-Event-ID that is no id -> 400", stream.status == 400 and b"Last-Event-ID" in body,
            f"{stream.status} {body!r}")

    def reopened():
        s = EventStream(r)
        if s.status == 200:
            return s
        s.resp.read()
        s.close()
        return None

    # One at a time: the places of the streams above are freed once the server sees them gone.
    streams = [wait_until(reopened, 30, "a free place for a stream") for _ in range(8)]
    extra = EventStream(r)
    body = extra.resp.read()
    extra.close()
    r.check("cap: 8 streams open, one more -> 503", all(s.status == 200 for s in streams) and extra.status == 503
            and json.loads(body)["error"]["kind"] == "too_many_streams" and extra.headers.get("retry-after"),
            f"{[s.status for s in streams]} {extra.status} {body!r}")
    status, started = r.api("POST", "/api/v1/search", body=b"")
    end = wait_until(lambda: (lambda s: s if s[1]["state"] != "running" else None)(
        r.api("GET", f"/api/v1/jobs/{started['job']}")), 30, "the search's end")
    r.check("cap: with every stream taken the API answers and a search runs to its end",
            status == 202 and end[1]["state"] == "done", str(end))
    streams.pop().close()
    streams.append(wait_until(reopened, 30, "a place freed by a closed stream"))
    r.check("cap: a stream closed frees its place", True)

    if r.windows:  # under Wine TERM ends the emulator, not the program's own way out
        print("skip stop: TERM under Wine")
        for s in streams:
            s.close()
        return
    # A kept-alive connection waiting for its next request: the stop does not wait out its idle time.
    idle = http.client.HTTPConnection("127.0.0.1", r.port, timeout=30)
    idle.request("GET", "/api/v1/modules", headers={"Authorization": "Bearer " + r.token})
    idle_answered = idle.getresponse()
    idle_answered.read()
    stop_asked = time.monotonic()
    serve.terminate()
    try:
        serve.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass
    stopped_in = time.monotonic() - stop_asked
    try:
        idle_closed = idle.sock.recv(1) == b""
    except OSError:
        idle_closed = True
    idle.close()
    r.check("stop: an idle kept-alive connection is closed at once, not after its 10 s idle time",
            idle_answered.status == 200 and idle_closed and serve.returncode == 0 and stopped_in < 5,
            f"answered {idle_answered.status}, closed {idle_closed}, exit {serve.returncode} in {stopped_in:.1f} s")
    ended = 0
    for s in streams:
        try:
            while s.next() is not None:
                pass
            ended += 1
        except TimeoutError:
            pass  # still open: the stop did not reach it
        except (OSError, http.client.HTTPException):
            ended += 1  # cut rather than ended: still ended
    r.check("stop: TERM ends the server and every open stream", serve.returncode == 0 and ended == 8,
            f"exit {serve.returncode}, {ended} of 8 streams ended")
    for s in streams:
        s.close()


def idle_cases(r):
    """A client that sends nothing, or stops half-way through its headers, is closed."""
    for name, sent in [("silent", b""), ("half a request", b"GET /api/v1/modules HTTP/1.1\r\nHost: 127.0.0.1\r\n")]:
        s = socket.create_connection(("127.0.0.1", r.port))
        s.settimeout(60)
        s.sendall(sent)
        start = time.monotonic()
        closed = False
        try:
            while s.recv(4096):  # an error answer may come first; then the end
                pass
            closed = True
        except ConnectionResetError:
            closed = True
        except socket.timeout:
            pass
        r.check(f"idle: {name} client closed", closed, f"still open after {time.monotonic() - start:.0f} s")
        s.close()
    got, _, _ = r.request("GET", "/api/v1/modules")
    r.check("idle: the server still answers", got == 200, str(got))


CONNECTIONS = 64  # the connections serve holds at once (docs/SERVE.md)


def connection_cases(r):
    """As many kept-alive connections as serve holds, each answered once; one
    more is refused at once (503, Retry-After), before any route: it reaches no
    module. A connection closed frees its place."""
    held = []

    def kept():
        conn = http.client.HTTPConnection("127.0.0.1", r.port, timeout=30)
        conn.request("GET", "/api/v1/modules", headers={"Authorization": "Bearer " + r.token})
        resp = conn.getresponse()
        resp.read()
        if resp.status == 200:
            return conn
        conn.close()  # a place not yet freed by an earlier case's connection
        return None

    try:
        for _ in range(CONNECTIONS):
            held.append(wait_until(kept, 30, "a place for a connection"))
        before = r.sim_requests()
        got, h, data = r.request("POST", f"/api/v1/modules/{MAC_A}/reset", body=b"")
        error = json.loads(data or b"{}").get("error", {})
        r.check(f"connections: {CONNECTIONS} held, one more -> 503 too_many_clients with Retry-After",
                got == 503 and error.get("kind") == "too_many_clients" and error.get("text")
                and h.get("retry-after") and h.get("connection") == "close"
                and h.get("content-security-policy") == "default-src 'self'; frame-ancestors 'none'",
                f"{got} {h} {data[:200]!r}")
        r.check("connections: the one refused reached no module", r.sim_requests() == before,
                f"{r.sim_requests() - before} requests")
        held.pop().close()
        held.append(wait_until(kept, 30, "the place of a closed connection"))
        r.check("connections: a closed connection frees its place", True)
    finally:
        for conn in held:
            conn.close()


def api_cases(r):
    status, adapters = r.api("GET", "/api/v1/adapters")
    r.check("adapters: as `orbtallix adapters --json`", status == 200 and adapters == r.cli_json("adapters"),
            f"{status} {adapters}")

    status, started = r.api("POST", "/api/v1/search", body=b"")
    r.check("search: 202 with a job id", status == 202 and isinstance(started.get("job"), int), f"{status} {started}")
    job = f"/api/v1/jobs/{started['job']}"
    # A second one waits in line for the port: its 202 comes once the first
    # has ended (the first's own wait is shorter than the line's bound).
    status, second = r.api("POST", "/api/v1/search", body=b'{"wait": 1}')
    _, first = r.api("GET", job)
    r.check("search: a second one while the first runs waits in line, then 202",
            status == 202 and first["state"] == "done", f"{status} {second} first: {first}")
    if status == 202:
        wait_until(lambda: (lambda s: s if s[1]["state"] != "running" else None)(
            r.api("GET", f"/api/v1/jobs/{second['job']}")), 30, "the second search's end")
    end = wait_until(lambda: (lambda s: s if s[1]["state"] != "running" else None)(r.api("GET", job)), 30,
                     "the search's end")
    r.check("search: the job ends done", end[0] == 200 and end[1]["state"] == "done" and end[1]["name"] == "search",
            str(end))

    key = lambda row: (row["mac"], row["adapter"])
    status, rows = r.api("GET", "/api/v1/modules")
    expected = r.cli_json("search")
    # Rows carry the window's marks besides what the command line prints.
    unmarked = [{k: v for k, v in row.items() if k != "marks"} for row in rows] if status == 200 else []
    r.check("modules: the rows of `orbtallix search --json`",
            status == 200 and sorted(unmarked, key=key) == sorted(expected, key=key) and len(rows) == 3,
            f"{status}\n api {rows}\n cli {expected}")
    r.check("modules: a GB18030 name decoded", any(row["name"] == "北京-1" for row in rows), str(rows))

    # The page's export: the command line's CSV, of all rows or of those given, in their order.
    cli_csv = subprocess.run([*r.cli, "search", "--csv"], capture_output=True, check=True).stdout
    status, h, body = r.request("GET", "/api/v1/modules?format=csv")
    r.check("modules as CSV: all rows, as `orbtallix search --csv`",
            status == 200 and h.get("content-type", "").startswith("text/csv")
            and sorted(body.splitlines()[1:]) == sorted(cli_csv.splitlines()[1:])
            and body.splitlines()[0] == cli_csv.splitlines()[0], f"{status} {body!r} {cli_csv!r}")
    lines = {line.split(b",")[3].decode(): line for line in cli_csv.splitlines()[1:]}
    chosen = sorted(rows, key=key, reverse=True)[:2]
    wanted = json.dumps({"rows": [{"mac": row["mac"], "adapter": row["adapter"]} for row in chosen]}).encode()
    status, h, body = r.request("POST", "/api/v1/modules/csv", body=wanted)
    r.check("modules as CSV: the rows given, in their order",
            status == 200 and body.splitlines() == [cli_csv.splitlines()[0]] + [lines[row["mac"]] for row in chosen],
            f"{status} {body!r}")
    for name, body, want, kind in [
        ("a row not listed", b'{"rows": [{"mac": "02:0C:00:00:09:09", "adapter": "lo"}]}', 409, "not_listed"),
        ("rows not a list", b'{"rows": {}}', 400, "invalid"),
        ("an unknown key", b'{"colour": 1}', 400, "invalid"),
    ]:
        status, error = r.api("POST", "/api/v1/modules/csv", body=body)
        r.check(f"modules as CSV: {name} -> {want} {kind}", status == want and error["error"]["kind"] == kind,
                f"{status} {error}")
    status, error = r.api("GET", "/api/v1/modules?format=xml")
    r.check("modules: an unknown format -> 400", status == 400 and error["error"]["field"] == "format", str(error))

    status, texts = r.api("GET", "/api/v1/texts")
    r.check("texts: the window's table by key in both languages",
            status == 200 and texts.get("searchFinished") == {"en": "Searching Finished!", "zh": "设备搜索完成!"}
            and texts.get("dhcpLabel") == {"en": "DHCP：", "zh": "DHCP："} and len(texts) > 150, f"{status}")

    for name, mac_text, query, mac in [
        ("current", MAC_A, "", MAC_A),
        ("current, GB18030 name", MAC_B, "", MAC_B),
        ("legacy", MAC_L, "", MAC_L),
        ("lower case with dashes", MAC_A.lower().replace(":", "-"), "", MAC_A),
        ("with secrets", MAC_A, "?with_secrets=1", MAC_A),
    ]:
        status, config = r.api("GET", f"/api/v1/modules/{mac_text}/config{query}")
        cli = r.cli_json("read", mac, *(["--with-secrets"] if query else []))
        r.check(f"read: {name} as `orbtallix read --json`", status == 200 and config == cli,
                f"{status}\n api {config}\n cli {cli}")
    status, config = r.api("GET", f"/api/v1/modules/{MAC_A}/config")
    r.check("read: no password without with_secrets", status == 200 and "pw123456" not in json.dumps(config), "")

    # The command line's search options: an adapter of serve's, the modules wanted.
    status, started = r.api("POST", "/api/v1/search", body=json.dumps({"adapter": "127.0.0.1", "mac": [MAC_B]}).encode())
    end = wait_job(r, started["job"]) if status == 202 else {}
    status, rows = r.api("GET", "/api/v1/modules")
    r.check("search with options: ends once the module wanted is listed",
            end.get("state") == "done" and MAC_B in [row["mac"] for row in rows], f"{end} {rows}")
    status, started = r.api("POST", "/api/v1/search", body=b'{"wait": 0.5}')
    end = wait_job(r, started["job"]) if status == 202 else {}  # the whole list again, for the marks below
    r.check("search with a wait of its own: every module", end.get("end", {}).get("modules") == 3, str(end))

    status, error = r.api("GET", f"/api/v1/modules/{MAC_ABSENT}/config")
    r.check("read: an absent module -> 504 no_answer naming it",
            status == 504 and error["error"]["kind"] == "no_answer" and error["error"]["module"] == MAC_ABSENT,
            f"{status} {error}")


def changes_since(r, mark):
    """Requests that change a module since mark: writes (1, 5, 6, 7) and factory resets (3)."""
    with open(r.sim_log) as f:
        frames = [bytes.fromhex(line.strip()) for line in f if line.strip()][mark:]
    return [f for f in frames if len(f) > 16 and f[16] in (1, 3, 5, 6, 7)]


def one_write(r, mark, command, payload):
    """"" when exactly one change request went out since mark, with this command and payload byte for byte."""
    frames = changes_since(r, mark)
    if len(frames) != 1:
        return f"{len(frames)} change requests"
    f = frames[0]
    if f[16] != command or f[29] != len(payload):
        return f"command {f[16]}, length {f[29]}"
    got = f[30:30 + len(payload)]
    return ", ".join(f"[{i}] {g:02x} want {w:02x}" for i, (g, w) in enumerate(zip(got, payload)) if g != w)


def wait_job(r, job, seconds=60):
    return wait_until(lambda: (lambda s: s[1] if s[0] == 200 and s[1]["state"] not in ("running", "stopping")
                               else None)(r.api("GET", f"/api/v1/jobs/{job}")), seconds, f"job {job}'s end")


def config_cases(r, workdir):
    """Read with its ETag, writes of only the fields sent (checked at the simulator), .cfg both ways."""
    path = f"/api/v1/modules/{MAC_A}/config"
    s1, h1, _ = r.request("GET", path)
    s2, h2, cfg = r.request("GET", path + "?format=cfg")
    cli_cfg = os.path.join(workdir, "a.cfg")
    subprocess.run([*r.cli, "read", MAC_A, "-o", cli_cfg], capture_output=True, check=True)
    with open(cli_cfg, "rb") as f:
        r.check("read: ?format=cfg gives the bytes `read -o FILE.cfg` saves",
                s2 == 200 and cfg == f.read() and h2.get("content-type", "").startswith("application/octet-stream"),
                f"{s2} {len(cfg)} bytes")
    r.check("read: an ETag on every read, the same while the module is unchanged",
            s1 == 200 and h1.get("etag") and h1.get("etag") == h2.get("etag"), f"{h1.get('etag')} {h2.get('etag')}")
    old_tag = h1.get("etag")

    cases = [
        # name, MAC, query, body, the block the simulator must receive
        ("a name", MAC_A, "", {"name": "Line-9"}, block(MAC_A, b"Line-9")),
        ("a GB18030 name", MAC_B, "", {"name": "上海-2"}, block(MAC_B, "上海-2".encode("gb18030"))),
        ("nested, scope basic", MAC_A, "?scope=basic", {"name": "Line-8", "login": {"user": "admin"}},
         block(MAC_A, b"Line-8")),
    ]
    for name, mac, query, body, payload in cases:
        mark = r.sim_requests()
        status, headers, data = r.request("PATCH", f"/api/v1/modules/{mac}/config{query}",
                                          body=json.dumps(body).encode())
        answer = json.loads(data)
        command = 5 if "basic" in query else 1
        r.check(f"PATCH {name}: written, the diff answered",
                status == 200 and answer["written"] and [c["field"] for c in answer["changes"]] == ["name"],
                f"{status} {answer}")
        problem = one_write(r, mark, command, payload)
        r.check(f"PATCH {name}: only the fields sent, at the simulator byte for byte", problem == "", problem)
        status, read = r.api("GET", f"/api/v1/modules/{mac}/config")
        want = body["name"]
        r.check(f"PATCH {name}: read back", status == 200 and read["name"] == want, str(read))

    mark = r.sim_requests()
    status, answer = r.api("PATCH", path + "?dry_run=1", body=b'{"name": "Dry"}')
    r.check("PATCH dry_run: the diff, nothing written",
            status == 200 and not answer["written"] and answer["changes"][0]["after"] == '"Dry"'
            and not changes_since(r, mark), f"{status} {answer}")

    # Stale If-Match: the tag read before the writes above no longer matches.
    mark = r.sim_requests()
    status, headers, data = r.request("PATCH", path, headers={"If-Match": old_tag}, body=b'{"name": "Late"}')
    answer = json.loads(data)
    r.check("PATCH with a stale If-Match: 412, the current differences, nothing written",
            status == 412 and answer["error"]["kind"] == "stale" and answer["changes"][0]["field"] == "name"
            and answer["current"]["name"] == "Line-8" and headers.get("etag") == answer["etag"]
            and not changes_since(r, mark), f"{status} {answer}")
    status, headers, data = r.request("PATCH", path, headers={"If-Match": answer["etag"]}, body=b'{"name": "On-Time"}')
    r.check("PATCH with the current If-Match: written", status == 200 and json.loads(data)["written"], str(data))

    # A write outside the rules that needs the module (the mask makes the IP the subnet's broadcast): refused
    # after the read, no write sent, the reason named in both languages.
    mark = r.sim_requests()
    status, answer = r.api("PATCH", path, body=b'{"ip": "10.213.0.255", "mask": "255.255.255.0"}')
    err = answer["error"] if answer else {}
    r.check("PATCH outside the rules: 400 naming the field, kind and why, in both languages",
            status == 400 and err.get("field") == "ip" and err.get("reason") == "address" and "broadcast" in
            err.get("text", "") and any(ord(c) > 0x2e80 for c in err.get("text_zh", "")) and not changes_since(r, mark),
            f"{status} {answer}")
    status, answer = r.api("PATCH", path, body=('{"name": "' + "x" * 21 + '"}').encode())
    err = answer["error"] if answer else {}
    r.check("PATCH a name too long: the window's words for it", status == 400 and err.get("reason") == "too_long"
            and "20" in err.get("text_zh", "") and "设备名" in err.get("text_zh", ""), f"{status} {answer}")

    # PUT a .cfg whole: the bytes with the password, a new name, written as they are.
    status, _, whole = r.request("GET", path + "?format=cfg&with_secrets=1")
    new = bytearray(whole)
    new[5:26] = b"Put-1".ljust(21, b"\0")
    mark = r.sim_requests()
    status, answer = r.api("PUT", path, body=bytes(new))
    problem = one_write(r, mark, 1, bytes(new))
    r.check("PUT .cfg: written whole, at the simulator byte for byte", status == 200 and problem == "",
            f"{status} {answer} {problem}")

    # Convert both ways, touching no module.
    before = r.sim_requests()
    status, read = r.api("GET", path)
    before = r.sim_requests()
    status, as_json = r.api("POST", "/api/v1/convert?to=json", body=bytes(new))
    r.check(".cfg to JSON: as a read shows it", status == 200 and as_json == read, f"{status} {as_json}")
    status, _, back = r.request("POST", "/api/v1/convert?to=cfg&with_secrets=1",
                                body=json.dumps(r.api("POST", "/api/v1/convert?to=json&with_secrets=1",
                                                      body=bytes(new))[1]).encode())
    r.check("JSON to .cfg: the same bytes back", status == 200 and back == bytes(new), f"{status} {back[:40]!r}")
    r.check("convert: nothing sent to a module", r.sim_requests() == before, "")


def job_cases(r):
    """Reset; apply dry run, run and cancel; doctor; the field table; module marks."""
    plan = json.dumps({"select": [MAC_A], "defaults": {"port1.baudRate": 9600}}).encode()
    mark = r.sim_requests()
    status, started = r.api("POST", "/api/v1/apply?dry_run=1", body=plan)
    end = wait_job(r, started["job"]) if status == 202 else {}
    r.check("apply dry run: a job, would change, nothing written",
            status == 202 and end.get("state") == "done" and end["end"]["summary"]["wouldChange"] == 1
            and end["end"]["modules"][0]["changes"][0]["field"] == "port1.baudRate" and not changes_since(r, mark),
            f"{status} {end}")
    status, started = r.api("POST", "/api/v1/apply?reboot_wait=0", body=plan)
    end = wait_job(r, started["job"]) if status == 202 else {}
    r.check("apply: changed, one write, progress kept",
            status == 202 and end.get("state") == "done" and end["end"]["summary"]["changed"] == 1
            and len(changes_since(r, mark)) == 1 and end["progress"], f"{status} {end}")
    status, read = r.api("GET", f"/api/v1/modules/{MAC_A}/config")
    r.check("apply: read back", read["port1"]["baudRate"] == 9600, str(read))

    # Cancel mid-apply: the reboot wait is long, the cancel ends it; the end says what was written.
    plan2 = json.dumps({"select": [MAC_A], "defaults": {"port1.baudRate": 19200}}).encode()
    status, started = r.api("POST", "/api/v1/apply?reboot_wait=60", body=plan2)
    job = started.get("job") if started else None
    wait_until(lambda: len(changes_since(r, mark)) == 2, 30, "the apply's write")
    status, stopping = r.api("DELETE", f"/api/v1/jobs/{job}")
    end = wait_job(r, job, 30)
    module = end["end"]["modules"][0] if end.get("end") else {}
    r.check("apply cancelled between steps: stopped, the end says what was written",
            status == 202 and end["state"] == "stopped" and module.get("outcome") == "interrupted"
            and module.get("reason", "").startswith("written"), f"{status} {end}")
    status, again = r.api("DELETE", f"/api/v1/jobs/{job}")
    r.check("cancel of an ended job: its state", status == 200 and again["state"] == "stopped", str(again))

    status, started = r.api("GET", "/api/v1/doctor")
    end = wait_job(r, started["job"]) if status == 202 else {}
    report = end.get("end", {})
    r.check("doctor: a job with findings (merged over serve's adapters) and the one to show",
            status == 202 and end.get("state") == "done" and "findings" in report.get("report", {})
            and "show" in report, f"{status} {end}")

    status, fields = r.api("GET", "/api/v1/fields")
    by_name = {f["name"]: f for f in fields.get("current", [])} if status == 200 else {}
    parity = by_name.get("port1.parity", {})
    r.check("fields: labels, help, choices and ranges in both languages",
            status == 200 and by_name["name"]["label"]["zh"] and by_name["name"]["label"]["en"]
            and by_name["name"]["room"] == 20 and parity.get("choices") and len(parity.get("choiceWords", [])) == 5
            and by_name["port1.dataBits"]["min"] == 5 and by_name["ip"].get("help", {}).get("zh"),
            str(by_name.get("name")))

    status, rows = r.api("GET", "/api/v1/modules")
    marked = {row["mac"]: [m["kind"] for m in row["marks"]] for row in rows} if status == 200 else {}
    r.check("modules: A and B share an address, marked with the window's words and the doctor's reason",
            "duplicate-ip" in marked.get(MAC_A, []) and "duplicate-ip" in marked.get(MAC_B, [])
            and all(m["label"]["zh"] and m["finding"]["text"] for row in rows for m in row["marks"]), str(rows))

    mark = r.sim_requests()
    status, answer = r.api("POST", f"/api/v1/modules/{MAC_A}/reset", body=b"")
    frames = changes_since(r, mark)
    r.check("reset: acknowledged, one reset request sent", status == 200 and len(frames) == 1 and frames[0][16] == 3,
            f"{status} {answer} {len(frames)}")


def token_file_cases(r, workdir):
    """--token-file: only a file its owner alone can read, holding a long enough token."""
    good = "f" * 20 + "0123456789"
    cases = [
        ("mode 0644 refused", 0o644, good, False, ["0644", "chmod 600"]),
        ("mode 0640 refused", 0o640, good, False, ["0640", "chmod 600"]),
        ("a short token refused", 0o600, "short", False, ["16 or more"]),
        ("mode 0600 taken", 0o600, good + "\n", True, []),
    ]
    if r.windows:  # Windows keeps access in ACLs: the mode bits say nothing there
        cases = [c for c in cases if c[1] == 0o600]
    for name, mode, content, ok, words in cases:
        path = os.path.join(workdir, "token")
        with open(path, "w") as f:
            f.write(content)
        os.chmod(path, mode)
        serve = subprocess.Popen([*r.cli, "serve", "--listen", "127.0.0.1:0", "--token-file", path],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            if not ok:
                out, err = serve.communicate(timeout=30)
                r.check(f"token file: {name}", serve.returncode == 2 and not out and all(w in err for w in words),
                        f"status {serve.returncode}, stderr {err!r}")
                continue
            url = serve.stdout.readline().strip()
            port = int(url.split(":")[2].split("/")[0]) if url.startswith("http://127.0.0.1:") else 0
            r.check(f"token file: {name}, the URL carries no token", port and "token" not in url, url)
            if port:
                theirs = Run(r.cli, port, good, r.sim_log)
                got, _, _ = theirs.request("GET", "/api/v1/modules")
                r.check(f"token file: {name}, its token opens the door", got == 200, str(got))
        finally:
            serve.terminate()
            serve.wait(timeout=10)


def block(mac, name_bytes, password=b"pw123456"):
    """A current module's 204-byte block: what the simulator holds."""
    b = bytes([7, 2, 42, 3, 9]) + name_bytes + b"\0" * (21 - len(name_bytes))
    b += bytes(int(x, 16) for x in mac.split(":")) + bytes([10, 213, 0, 31]) + bytes([10, 213, 0, 254])
    b += bytes([255, 255, 255, 0]) + bytes([0, 0, 0]) + b"admin\0\0\0" + bytes([1]) + password
    return b + b"\0" * (204 - len(b))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cli", required=True)
    p.add_argument("--modsim", required=True)
    p.add_argument("--wrapper", help="runs --cli (scripts/wine-run.sh for orbtallix.exe)")
    args = p.parse_args()
    cli = ([args.wrapper] if args.wrapper else []) + [os.path.abspath(args.cli)]
    for name in ("ORBTALLIX_ADAPTER", "ORBTALLIX_TEST_DESTINATION", "ORBTALLIX_TEST_LOCAL_PORT"):
        os.environ.pop(name, None)
    with tempfile.TemporaryDirectory(prefix="orbserve.") as workdir:
        modules = os.path.join(workdir, "modules.json")
        with open(modules, "w") as f:
            json.dump({"modules": [
                {"generation": "current", "mac": MAC_A, "version": 9,
                 "configHex": block(MAC_A, b"Plain-A").hex()},
                {"generation": "current", "mac": MAC_B, "version": 5,
                 "configHex": block(MAC_B, "北京-1".encode("gb18030")).hex()},
                {"generation": "legacy", "mac": MAC_L},
            ]}, f)
        ready, log = os.path.join(workdir, "ready"), os.path.join(workdir, "sim.log")
        sim = subprocess.Popen([args.modsim, "--bind", "127.0.0.1", "--port", "0", "--modules", modules, "--log", log,
                                "--reboot", "0", "--ready-file", ready], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
        serve = None
        try:
            wait_until(lambda: os.path.exists(ready) and os.path.getsize(ready) > 0 or sim.poll() is not None, 10,
                       "the simulator")
            with open(ready) as f:
                port = f.read().strip()
            # Only loopback: every request goes to the simulator, never to a real network.
            os.environ["ORBTALLIX_TEST_DESTINATION"] = f"127.0.0.1:{port}"
            os.environ["ORBTALLIX_TEST_LOCAL_PORT"] = "0"
            os.environ["ORBTALLIX_ADAPTER"] = "127.0.0.1"
            serve = subprocess.Popen([*cli, "serve", "--listen", "127.0.0.1:0", "--allow-host", ALLOWED],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            url = serve.stdout.readline().strip()
            prefix = "http://127.0.0.1:"
            if not url.startswith(prefix) or "/?token=" not in url:
                print("serve printed no URL first:", url, serve.stderr.read() if serve.poll() is not None else "")
                return 1
            http_port = int(url[len(prefix):url.index("/", len(prefix))])
            token = url.split("?token=", 1)[1]
            r = Run(cli, http_port, token, log)
            r.check("the token is 32 hex digits", len(token) == 32 and all(c in "0123456789abcdef" for c in token),
                    token)
            door_cases(r)
            api_cases(r)
            events_cases(r)
            session_cases(r)
            config_cases(r, workdir)
            job_cases(r)
            idle_cases(r)
            connection_cases(r)
            token_file_cases(r, workdir)
            small = subprocess.Popen([*cli, "serve", "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True,
                                     env={**os.environ, "ORBTALLIX_TEST_EVENT_RING": "2"})
            try:
                url = small.stdout.readline().strip()
                small_port = int(url[len(prefix):url.index("/", len(prefix))])
                small_r = Run(cli, small_port, url.split("?token=", 1)[1], log)
                small_r.failures = r.failures
                small_ring_cases(small_r, small)
            finally:
                if small.poll() is None:
                    small.kill()
                small.wait()
        finally:
            if serve:
                serve.terminate()
                serve.wait(timeout=10)
            sim.terminate()
            sim.wait(timeout=10)
        # Under Wine TERM ends the emulator, not the program's own way out.
        if serve.returncode != 0 and not r.windows:
            r.check("serve ends with 0 on TERM", False, str(serve.returncode))
    if r.failures:
        print(f"{len(r.failures)} failed: " + "; ".join(r.failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
