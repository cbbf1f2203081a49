#!/usr/bin/python3
"""The window walked as an operator would, through the accessibility tree
(AT-SPI, under Xvfb, on a private session bus), inside the test bed with two
adapters ("All adapters"): search, read a module by double-click; then a
firewall rule planted in this namespace, a search that hears nothing, and
the "Search Diagnosis" line read.
Without a window manager, a click is an X event at the cell's extents
(pyatspi.Registry.generateMouseEvent) once the window has the X focus.
Usage: atspi_walk.py PROGRAM. Exit 0 passed, 1 failed, 77 skipped."""
import os
import re
import subprocess
import sys
import time

try:
    import pyatspi
except ImportError:
    print("atspi_walk: pyatspi missing, skipped")
    sys.exit(77)

LIST = "Module List(Double Click to get configuration)"
RULES = ("table inet orbwalk {\n  chain input {\n    type filter hook input priority 0; policy accept;\n"
         "    udp dport 60000 drop\n  }\n}\n")


class Failed(Exception):
    pass


def wait(probe, what, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            value = probe()
            if value:
                return value
        except Exception:  # a node gone while the tree changes: ask again
            pass
        time.sleep(0.1)
    raise Failed(f"timed out: {what}")


def nodes(root):
    for child in root:
        if child is None:
            continue
        yield child
        yield from nodes(child)


def find(root, role, name=None, match=None):
    for n in nodes(root):
        if n.getRoleName() == role and (name is None or n.name == name) and (match is None or match(n)):
            return n
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    raise Failed(f"no press action on {node.name!r}")


def x_focus(title):
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True, text=True).stdout
    for wid in ids.split():
        if subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True).stdout.strip() == title:
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)
            return wid
    raise Failed(f"no X window {title!r}")


def click(cell, how):
    try:
        cell.queryComponent().scrollTo(pyatspi.SCROLL_ANYWHERE)
    except Exception:  # not offered: the rows asked for are in view
        pass
    x, y, w, h = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, how)


def status(window):
    label = find(window, "label", match=lambda n: n.name.startswith("Operation Status:"))
    return label.name[len("Operation Status:"):] if label else None


def search(window):
    press(find(window, "push button", "Search"))
    wait(lambda: status(window) == "Searching Device.....", "the search starts", 10)
    wait(lambda: status(window) == "Searching Finished!", "the search ends")


def walk(app, checks):
    title = "Orb Tallix Configure"
    window = wait(lambda: find(app, "dialog", title) or find(app, "frame", title), "the main window")
    wait(lambda: status(window) is not None, "the status line")
    combo = find(window, "combo box")
    checks.append(("the selector offers every adapter", combo is not None and combo.name == "All adapters"))
    search(window)
    table = wait(lambda: find(window, "table", LIST), "the module list").queryTable()
    wait(lambda: table.nRows >= 4, "the modules of both segments listed")
    checks.append((f"modules listed: {table.nRows}", table.nRows >= 4))

    x_focus(title)
    click(table.getAccessibleAt(0, 0), "b1d")  # read the first module
    wait(lambda: status(window).startswith("Get Config Success!"), "the read of the first row")
    list_node = find(window, "table", LIST)
    wait(lambda: list_node.getState().contains(pyatspi.STATE_ENABLED), "the list usable again after the read", 10)
    subprocess.run(["nft", "-f", "-"], input=RULES, text=True, check=True)
    listed = subprocess.run(["nft", "-a", "list", "chain", "inet", "orbwalk", "input"], capture_output=True,
                            text=True).stdout
    handle = re.search(r"udp dport 60000 drop # handle (\d+)", listed).group(1)
    search(window)
    line = find(window, "label", "Search Diagnosis")

    def said():
        shown = line.getState().contains(pyatspi.STATE_SHOWING)
        return shown and (line.description or line.queryText().getText(0, -1))
    try:
        text = wait(said, "the diagnosis line", 90)
    except Failed:
        print("atspi_walk: the line as the tree shows it:", line.getState().getStates(), repr(line.description), repr(line.queryText().getText(0, -1)),
              status(window))
        raise
    checks.append(("the diagnosis names the rule", "udp dport 60000 drop" in text))
    checks.append(("its fix deletes that rule", f"nft delete rule inet orbwalk input handle {handle}" in text))
    checks.append(("the host's rule is said once, under no adapter", text.count("udp dport 60000 drop") == 1
                   and not re.match(r"^\S+: ", text)))
    print(f"atspi_walk: diagnosis: {text!r}")


def run_walk(program, walk_fn):
    """Starts the window with accessibility on, walks it with walk_fn(app, checks)
    and prints each check; 0 when every one held."""
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb", LC_ALL="en_US.UTF-8",
               LANG="en_US.UTF-8")
    proc = subprocess.Popen([program], env=env, stderr=subprocess.DEVNULL)
    checks = []
    try:
        app = wait(lambda: next((a for a in pyatspi.Registry.getDesktop(0) if a is not None
                                 and a.name == "OrbTallixConfig"), None), "the program on the bus")
        walk_fn(app, checks)
    except Failed as e:
        checks.append((str(e), False))
    finally:
        proc.kill()
        proc.wait()
    for what, ok in checks:
        print(f"{'ok' if ok else 'FAIL'}: {what}")
    return 0 if checks and all(ok for _, ok in checks) else 1


def main():
    if subprocess.run(["nft", "--version"], capture_output=True).returncode != 0:
        print("atspi_walk: nft missing, skipped")
        return 77
    return run_walk(sys.argv[1], walk)


if __name__ == "__main__":
    sys.exit(main())
