#!/usr/bin/python3
"""orbtallix serve's transport: HTTPS with --tls-cert/--tls-key, the refusal to
listen off loopback without TLS or a trusted proxy, whose X-Forwarded-*
headers count (--trusted-proxy), and the URLs printed when listening on
0.0.0.0 (in a network namespace of its own, when one can be made).
Certificates are made here with the openssl command; no key is kept.
"""

import argparse
import http.client
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile

ALLOWED = "plant-gw.example"
PROXY = "127.0.0.2"  # a loopback address of its own, so the test can be the proxy or not


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, name, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail))
        if not ok:
            self.failures.append(name)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def make_certificates(d):
    """A self-signed certificate for localhost and 127.0.0.1, its key, a key of
    another certificate, and a key under a passphrase."""
    key, cert = os.path.join(d, "key.pem"), os.path.join(d, "cert.pem")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
            "-out", cert, "-days", "1", "-subj", "/CN=localhost",
            "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1")
    other = os.path.join(d, "other-key.pem")
    openssl("genpkey", "-algorithm", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", other)
    locked = os.path.join(d, "locked-key.pem")
    openssl("pkey", "-in", key, "-out", locked, "-aes256", "-passout", "pass:secret")
    return cert, key, other, locked


class Serve:
    """orbtallix serve started, its first URL read; stopped on leaving."""

    def __init__(self, cmd, *args, prefix=()):
        self.proc = subprocess.Popen([*prefix, *cmd, "serve", *args], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.url = self.proc.stdout.readline().strip()
        rest = self.url.split("://", 1)[-1]
        self.port = int(rest.split("/")[0].rsplit(":", 1)[1]) if ":" in rest.split("/")[0] else 0
        self.token = self.url.split("?token=", 1)[1] if "?token=" in self.url else ""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def request(conn, path, host, headers=None, token=None):
    conn.putrequest("GET", path, skip_host=True, skip_accept_encoding=True)
    conn.putheader("Host", host)
    if token:
        conn.putheader("Authorization", "Bearer " + token)
    for k, v in (headers or {}).items():
        conn.putheader(k, v)
    conn.endheaders()
    resp = conn.getresponse()
    resp.read()
    conn.close()
    return resp.status, [v for k, v in resp.getheaders() if k.lower() == "set-cookie"]


def cookies_secure(c, name, cookies, secure):
    """The page's session cookie (traded for the token in its URL) is Secure
    over HTTPS, and only there: a Secure cookie never comes back over plain
    HTTP."""
    c.check(name, cookies and all(("; secure" in v.lower()) == secure for v in cookies), str(cookies))


def refusal_cases(c, cmd, prefix, tls_built, certs):
    """Each refused start: status 2, nothing on standard output, the words that say why."""
    cert, key, other, locked = certs
    missing = os.path.join(os.path.dirname(cert), "absent.pem")
    cases = [
        # name, arguments, words in the message
        ("0.0.0.0 without TLS or a proxy", ["--listen", "0.0.0.0:0"], ["in the clear", "--trusted-proxy"]),
        ("another address without TLS or a proxy", ["--listen", "10.255.0.1:0"], ["in the clear"]),
        ("a proxy that is no address", ["--trusted-proxy", "proxy.example"], ["--trusted-proxy", "IPv4"]),
    ]
    if tls_built:
        cases += [
            ("a certificate without its key", ["--tls-cert", cert], ["--tls-key"]),
            ("a key without its certificate", ["--tls-key", key], ["--tls-cert"]),
            ("a key given as the certificate", ["--tls-cert", key, "--tls-key", key], ["--tls-cert", key]),
            ("a missing certificate", ["--tls-cert", missing, "--tls-key", key], ["--tls-cert", missing]),
            ("another certificate's key", ["--tls-cert", cert, "--tls-key", other], ["--tls-key", other]),
            # Under a passphrase OpenSSL would ask on the terminal: a service would hang there.
            ("a key under a passphrase", ["--tls-cert", cert, "--tls-key", locked], ["--tls-key", "unencrypted"]),
        ]
    else:
        cases += [("TLS asked of a build without it", ["--tls-cert", cert, "--tls-key", key], ["no TLS", "proxy"])]
    for name, args, words in cases:
        try:
            listen = [] if "--listen" in args else ["--listen", "127.0.0.1:0"]
            done = subprocess.run([*prefix, *cmd, "serve", *listen, *args],
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            c.check(f"refused: {name}", False, "still running after 60 s")
            continue
        c.check(f"refused: {name}", done.returncode == 2 and not done.stdout and all(w in done.stderr for w in words),
                f"status {done.returncode}, stdout {done.stdout!r}, stderr {done.stderr!r}")
    if not tls_built:  # the last case's message, then the first's: neither offers what is not there
        first = subprocess.run([*prefix, *cmd, "serve", "--listen", "0.0.0.0:0"], stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=60)
        c.check("refused: off loopback, a build without TLS offers the proxy only",
                "--tls-cert" not in first.stderr and "--trusted-proxy" in first.stderr, first.stderr)


def tls_cases(c, cmd, certs):
    cert, key, _, _ = certs
    with Serve(cmd, "--listen", "127.0.0.1:0", "--tls-cert", cert, "--tls-key", key) as s:
        c.check("tls: the URL is https:// with the token", s.url.startswith("https://127.0.0.1:") and s.token, s.url)
        if not s.port:
            return
        context = ssl.create_default_context(cafile=cert)
        host = f"127.0.0.1:{s.port}"
        tls = lambda: http.client.HTTPSConnection("127.0.0.1", s.port, timeout=30, context=context)
        for name, headers, token, status in [
            ("the token opens the door", {}, s.token, 200),
            ("no token", {}, None, 401),
            ("the page's own origin is https://", {"Origin": f"https://{host}"}, s.token, 200),
            ("an http:// origin is another site", {"Origin": f"http://{host}"}, s.token, 403),
        ]:
            got, _ = request(tls(), "/api/v1/modules", host, headers, token)
            c.check(f"tls: {name} -> {status}", got == status, str(got))

        # Plain HTTP to the TLS port gets no HTTP answer: the token it carries went nowhere.
        plain = http.client.HTTPConnection("127.0.0.1", s.port, timeout=30)
        try:
            got, _ = request(plain, "/api/v1/modules", host, token=s.token)
            c.check("tls: plain HTTP to the TLS port fails", False, f"answered {got}")
        except (http.client.HTTPException, ConnectionError, socket.timeout) as e:
            c.check("tls: plain HTTP to the TLS port fails", True)
        got, _ = request(tls(), "/api/v1/modules", host, token=s.token)
        c.check("tls: the server still answers over TLS after it", got == 200, str(got))

        _, cookies = request(tls(), "/?token=" + s.token, host)
        cookies_secure(c, "tls: the page's cookie is Secure", cookies, True)


def proxy_cases(c, cmd, prefix):
    with Serve(cmd, "--listen", "127.0.0.1:0", "--trusted-proxy", PROXY, "--allow-host", ALLOWED, prefix=prefix) as s:
        if not s.port:
            c.check("proxy: serve started", False, s.url + s.proc.stderr.read())
            return
        own = f"127.0.0.1:{s.port}"
        cases = [
            # name, from the proxy, Host, headers, status
            ("another peer's X-Forwarded-Host is ignored", False, own, {"X-Forwarded-Host": "evil.example"}, 200),
            ("another peer cannot name an allowed host", False, "evil.example", {"X-Forwarded-Host": ALLOWED}, 421),
            ("another peer's X-Forwarded-Proto is ignored", False, own,
             {"X-Forwarded-Proto": "https", "Origin": f"https://{own}"}, 403),
            ("the proxy's X-Forwarded-Host is the Host checked", True, own, {"X-Forwarded-Host": "evil.example"}, 421),
            ("the proxy forwards an allowed name", True, "upstream:8650", {"X-Forwarded-Host": ALLOWED}, 200),
            ("the proxy's https origin", True, own,
             {"X-Forwarded-Host": ALLOWED, "X-Forwarded-Proto": "https", "Origin": f"https://{ALLOWED}"}, 200),
            ("through the proxy an http origin is another site", True, own,
             {"X-Forwarded-Host": ALLOWED, "X-Forwarded-Proto": "https", "Origin": f"http://{ALLOWED}"}, 403),
            ("of a list the proxy's own element counts", True, own,
             {"X-Forwarded-Host": f"{ALLOWED}, evil.example"}, 421),
            ("the proxy without X-Forwarded-Host: its Host", True, ALLOWED, {}, 200),
        ]
        for name, via_proxy, host, headers, status in cases:
            conn = http.client.HTTPConnection("127.0.0.1", s.port, timeout=30,
                                              source_address=(PROXY, 0) if via_proxy else None)
            got, _ = request(conn, "/api/v1/modules", host, headers, s.token)
            c.check(f"proxy: {name} -> {status}", got == status, str(got))

        for name, via_proxy, proto, secure in [("behind an https proxy", True, "https", True),
                                               ("direct over plain HTTP", False, "https", False)]:
            conn = http.client.HTTPConnection("127.0.0.1", s.port, timeout=30,
                                              source_address=(PROXY, 0) if via_proxy else None)
            _, cookies = request(conn, "/?token=" + s.token, own, {"X-Forwarded-Proto": proto})
            cookies_secure(c, f"proxy: the page's cookie {name} is {'' if secure else 'not '}Secure", cookies, secure)


def namespace_cases(c, cmd, certs):
    """Listening on 0.0.0.0 (with a proxy or TLS, as it must) prints a URL for
    each address of the host, loopback first, never 0.0.0.0: in a network
    namespace holding only lo and a veth pair, one end addressed."""
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
        print("skip 0.0.0.0 URLs: needs root for a network namespace")
        return
    cert, key, _, _ = certs
    setup = "ip link set lo up && ip link add orbv0 type veth peer name orbv1 && ip addr add 10.213.7.9/24 dev orbv0" \
            " && ip link set orbv0 up && ip link set orbv1 up && exec \"$@\""
    for name, args, scheme in [("behind a proxy", ["--trusted-proxy", "10.213.7.1"], "http"),
                               ("with TLS", ["--tls-cert", cert, "--tls-key", key], "https")]:
        proc = subprocess.Popen(["unshare", "--net", "sh", "-c", setup, "sh", *cmd, "serve", "--listen", "0.0.0.0:0",
                                 *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        try:
            urls = [proc.stdout.readline().strip() for _ in range(2)]
        finally:
            proc.terminate()
            _, err = proc.communicate(timeout=10)
        hosts = [u.split("://", 1)[-1].split(":")[0] for u in urls]
        c.check(f"0.0.0.0 {name}: a {scheme} URL for loopback, then the veth's address",
                hosts == ["127.0.0.1", "10.213.7.9"] and all(u.startswith(scheme + "://") and "?token=" in u
                                                             for u in urls), f"{urls} {err!r}")
        c.check(f"0.0.0.0 {name}: a warning names the address", "warning" in err and "0.0.0.0" in err, err)


DIRECT_CLIENT = r"""
import http.client, json, sys
port, token = int(sys.argv[1]), sys.argv[2]
out = []
for source, path, auth in json.loads(sys.argv[3]):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30, source_address=(source, 0))
    conn.request("GET", path, headers={"Authorization": "Bearer " + token} if auth else {})
    resp = conn.getresponse()
    out.append([resp.status, resp.getheader("Set-Cookie"), resp.read().decode()])
    conn.close()
print(json.dumps(out))
"""


def direct_peer_cases(c, cmd):
    """Plain HTTP off loopback behind a proxy: a host that connects directly,
    around the proxy, is refused whatever it sends (its token came in the
    clear); the proxy and this host are answered. In a network namespace
    whose one link holds this host's address, the proxy's and another
    host's, so that the client can come from each."""
    if os.geteuid() != 0 or not all(shutil.which(t) for t in ("unshare", "ip", "nsenter")):
        print("skip direct peers: needs root for a network namespace")
        return
    proxy, other = "10.213.7.1", "10.213.7.5"
    setup = "ip link set lo up && ip link add orbv0 type veth peer name orbv1 && ip addr add 10.213.7.9/24 dev orbv0" \
            f" && ip addr add {proxy}/24 dev orbv0 && ip addr add {other}/24 dev orbv0" \
            " && ip link set orbv0 up && ip link set orbv1 up && exec \"$@\""
    proc = subprocess.Popen(["unshare", "--net", "sh", "-c", setup, "sh", *cmd, "serve", "--listen", "0.0.0.0:0",
                             "--trusted-proxy", proxy], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        url = proc.stdout.readline().strip()
        port, token = int(url.split("://", 1)[-1].split("/")[0].rsplit(":", 1)[1]), url.split("?token=", 1)[1]
        cases = [
            # name, from, path, with the token, status
            ("another host with the token", other, "/api/v1/modules", True, 403),
            ("another host without it", other, "/api/v1/modules", False, 403),
            ("another host trading the token for a cookie", other, "/?token=" + token, False, 403),
            ("the proxy", proxy, "/api/v1/modules", True, 200),
            ("this host", "127.0.0.1", "/api/v1/modules", True, 200),
        ]
        got = subprocess.run(["nsenter", f"--net=/proc/{proc.pid}/ns/net", sys.executable, "-c", DIRECT_CLIENT,
                              str(port), token, json.dumps([[src, path, auth] for _, src, path, auth, _ in cases])],
                             capture_output=True, text=True, timeout=60)
        answers = json.loads(got.stdout) if got.returncode == 0 else []
        for (name, _, _, _, status), answer in zip(cases, answers + [[None, None, ""]] * len(cases)):
            ok = answer[0] == status
            if ok and status == 403:
                error = json.loads(answer[2] or "{}").get("error", {})
                ok = ok and error.get("kind") == "direct" and proxy in error.get("text", "") and not answer[1]
            c.check(f"plain HTTP behind a proxy: {name} -> {status}", ok, f"{answer} {got.stderr[-300:]}")
    finally:
        proc.terminate()
        proc.communicate(timeout=10)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cli", required=True)
    p.add_argument("--wrapper", help="runs the program (scripts/wine-run.sh for orbtallix.exe)")
    args = p.parse_args()
    prefix = [args.wrapper] if args.wrapper else []
    cmd = [os.path.abspath(args.cli)]
    tls_built = not args.cli.endswith(".exe")  # the Windows build has no TLS
    for name in ("ORBTALLIX_TEST_DESTINATION", "ORBTALLIX_TEST_LOCAL_PORT"):
        os.environ.pop(name, None)
    os.environ["ORBTALLIX_ADAPTER"] = "127.0.0.1"  # nothing is sent; no real interface is chosen either
    os.environ["ORBTALLIX_TEST_DESTINATION"] = "127.0.0.1:9"
    c = Checks()
    with tempfile.TemporaryDirectory(prefix="orbserve-tls.") as d:
        certs = make_certificates(d)
        refusal_cases(c, cmd, prefix, tls_built, certs)
        proxy_cases(c, cmd, prefix)
        if tls_built:
            tls_cases(c, cmd, certs)
        if not prefix:  # a network namespace holds a Linux program only
            namespace_cases(c, cmd, certs)
            direct_peer_cases(c, cmd)
    if c.failures:
        print(f"{len(c.failures)} failed: " + "; ".join(c.failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
