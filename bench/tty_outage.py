#!/usr/bin/python3
"""orbtallix tty: the time from the module answering again after an outage to data flowing.

A simulated module on loopback restarts (a full write, 1 s of silence) under a running bridge; a byte
written once the drop is seen is held. Timed from the bridge's "connected again" (the module accepts the connection)
to the byte's echo on the terminal: the port read again and, when it differs, written, then the data.
Half the rounds come back at another rate, so the bridge writes the program's settings again.
  tty_outage.py --cli PATH --modsim PATH [--rounds N]
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "serial"))
import tty_cases as t  # noqa: E402
import serial  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cli", required=True)
    p.add_argument("--modsim", required=True)
    p.add_argument("--rounds", type=int, default=9)
    args = p.parse_args()
    base = 20000 + os.getpid() % 20000
    with tempfile.TemporaryDirectory() as work:
        modules = os.path.join(work, "modules.json")
        t.modules_file(modules, base)
        sim, _, destination = t.start_sim(args.modsim, work, "sim", modules)
        os.environ.update(ORBTALLIX_TEST_DESTINATION=destination, ORBTALLIX_TEST_LOCAL_PORT="0",
                          ORBTALLIX_ADAPTER="127.0.0.1")
        b = t.Bridge(args.cli, t.MAC_OUTAGE)
        tty = serial.Serial(b.first, 115200, timeout=0.5)
        same, mended = [], []
        try:
            for i in range(args.rounds):
                mark = len(b.lines)
                other = i % 2 == 1
                t.full_write(args.cli, t.MAC_OUTAGE, baud=57600 if other else None)
                if b.wait_line("reconnecting", after=mark, seconds=15) is None:
                    raise RuntimeError("no drop")
                tty.write(b"%d" % (i % 10))  # held: the module is away
                if b.wait_line("connected again", after=mark, seconds=15) is None:
                    raise RuntimeError("no reconnect")
                answered = time.monotonic()  # the collector saw the line: a little after the connect
                got = t.read_exactly(tty, 1)
                flowing = time.monotonic()
                if got != b"%d" % (i % 10):
                    raise RuntimeError("byte lost in round %d: %r\n%s" % (i, got, "\n".join(b.lines[mark:])))
                (mended if other else same).append((flowing - answered) * 1000)
        finally:
            tty.close()
            b.stop()
            sim.terminate()
            sim.wait(timeout=10)
    print("module answering again -> data flowing, median of %d: %.1f ms (port as the program left it), "
          "%.1f ms (back at another rate, written again)" % (args.rounds, statistics.median(same),
                                                               statistics.median(mended)))


if __name__ == "__main__":
    main()
