"""What the serve benchmarks share: the simulator on loopback (the test hooks,
no root) and `orbtallix serve` in front of it, both ended however the
benchmark ends."""

import contextlib
import os
import subprocess
import sys
import tempfile
import time


def wait_for(path, proc, seconds=10):
    """The contents of the file `proc` writes once it is ready."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            with open(path) as f:
                return f.read().strip()
        if proc.poll() is not None:
            break
        time.sleep(0.01)
    sys.exit(f"{os.path.basename(sys.argv[0])}: the simulator did not start")


@contextlib.contextmanager
def simulator(build, *sim_args):
    """The simulator with `sim_args`; yields the environment that points the
    command line at it."""
    modsim = os.path.abspath(os.path.join(build, "sim/orbtallix-modsim"))
    with tempfile.TemporaryDirectory(prefix="orbbench.") as d:
        ready = os.path.join(d, "ready")
        sim = subprocess.Popen([modsim, "--bind", "127.0.0.1", "--port", "0", "--ready-file", ready, *sim_args],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            port = wait_for(ready, sim)
            yield dict(os.environ, ORBTALLIX_TEST_DESTINATION=f"127.0.0.1:{port}", ORBTALLIX_TEST_LOCAL_PORT="0",
                       ORBTALLIX_ADAPTER="127.0.0.1")
        finally:
            sim.terminate()
            sim.wait(timeout=10)


@contextlib.contextmanager
def serve(cli, env, *serve_args):
    """`orbtallix serve` on a free loopback port, with `serve_args`; yields
    (process, port, token)."""
    proc = subprocess.Popen([cli, "serve", "--listen", "127.0.0.1:0", *serve_args], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    try:
        url = proc.stdout.readline().strip()
        yield proc, int(url.split(":")[2].split("/")[0]), url.split("?token=", 1)[1]
    finally:
        proc.terminate()
        proc.wait(timeout=15)
