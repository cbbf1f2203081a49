#!/usr/bin/python3
""""Apply to Selected…" walked end to end through the accessibility tree
(AT-SPI, under Xvfb, on a private session bus), inside the test bed with the
modules of apply_walk_modules.json: search, read the source module by
double-click, select every module, open the dialog from the list's context
menu (a right click on a selected row), copy Port 1: the preview's line per
module, the writes, their results, a second preview that reads every module
back unchanged, and the window's own read of a written module.
Usage: atspi_apply_walk.py PROGRAM. Exit 0 passed, 1 failed, 77 skipped."""
import sys

from atspi_walk import LIST, Failed, click, find, nodes, press, run_walk, search, status, wait, x_focus

import pyatspi
from gi.repository import GLib

TITLE = "Orb Tallix Configure"
SOURCE = "Walk-Source"
# What copying the source's Port 1 (9600 baud) does to each module.
PREVIEW = {
    "Walk-Source": ("unchanged", ""),
    "Walk-Same": ("unchanged", ""),
    "Walk-Fast": ("would change", "port1.baudRate: 115200 \u2192 9600"),
    "Walk-Slow": ("would change", "port1.baudRate: 4800 \u2192 9600"),
}


def act(node, names):
    """Does the first of the node's actions named in names."""
    action = node.queryAction()
    offered = [action.getName(i) for i in range(action.nActions)]
    for i, name in enumerate(offered):
        if name in names:
            action.doAction(i)
            return
    raise Failed(f"{node.name!r} offers {offered}, none of {names}")


def showing(node):
    return node is not None and node.getState().contains(pyatspi.STATE_SHOWING)


def enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


def choice_shown(window, label):
    """What the drop-down list named label shows: the combo box's name (its
    edit field carries the label)."""
    for node in nodes(window):
        if node.getRoleName() == "combo box" and find(node, "text", label) is not None:
            return node.name
    raise Failed(f"no drop-down list {label!r}")


def results(dialog):
    """{module name: (result, changes)} as the dialog's table shows them."""
    table = find(dialog, "table", "Apply Results").queryTable()
    cell = lambda r, c: table.getAccessibleAt(r, c).name  # noqa: E731
    return {cell(r, 0): (cell(r, 2), cell(r, 3)) for r in range(table.nRows)}


def finished_with(dialog, summary):
    """Waits until the dialog's status line says summary; then its results."""
    line = find(dialog, "label", "Apply Status")  # what it says is its description
    try:
        wait(lambda: line.description == summary, f"the dialog's summary {summary!r}", 90)
    except Failed:
        print(f"atspi_apply_walk: the status line says {line.description!r}; results {results(dialog)}")
        raise
    return results(dialog)


class Popups:
    """The menus the program shows. A popup menu is no child of the
    application nor of its window in the tree; a screen reader learns of it
    from the event that it shows, and so does this walk."""

    def __init__(self):
        self.shown = []
        pyatspi.Registry.registerEventListener(self._showing, "object:state-changed:showing")

    def _showing(self, event):
        if event.detail1 and event.source is not None and event.source.getRoleName() in ("popup menu", "menu"):
            self.shown.append(event.source)

    def entry(self, name):
        """The item called name of a menu on show, once its event is in."""
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass
        for menu in reversed(self.shown):
            item = find(menu, "menu item", name)
            if showing(item):
                return item
        return None


def open_context_menu(popups, table, row):
    """A right click on the row's first cell, as an operator would; the
    entry "Apply to Selected…" of the list's menu once it shows."""
    x_focus(TITLE)
    click(table.getAccessibleAt(row, 0), "b3c")
    return wait(lambda: popups.entry("Apply to Selected\u2026"), "the list's context menu", 10)


def walk(app, checks):
    popups = Popups()  # listening before anything shows
    window = wait(lambda: find(app, "dialog", TITLE) or find(app, "frame", TITLE), "the main window")
    wait(lambda: status(window) is not None, "the status line")
    search(window)
    list_node = wait(lambda: find(window, "table", LIST), "the module list")
    table = list_node.queryTable()
    wait(lambda: table.nRows == len(PREVIEW), "every module listed")
    names = [table.getAccessibleAt(r, 0).name for r in range(table.nRows)]
    checks.append((f"the modules listed: {sorted(names)}", sorted(names) == sorted(PREVIEW)))

    # The source's settings on screen: a read by double-click.
    x_focus(TITLE)
    source = names.index(SOURCE)
    click(table.getAccessibleAt(source, 0), "b1d")
    wait(lambda: status(window).startswith("Get Config Success!"), "the read of the source module")
    wait(lambda: enabled(list_node), "the list usable again after the read", 10)

    # Every module selected, as a screen reader selects rows.
    for r in range(table.nRows):
        table.addRowSelection(r)
    wait(lambda: table.nSelectedRows == len(names), "every row selected", 10)

    item = open_context_menu(popups, table, source)
    checks.append(("the menu's entry is enabled with rows selected", enabled(item)))
    click(item, "b1c")
    dialog = wait(lambda: find(app, "dialog", "Apply to Selected Modules"), "the apply dialog", 10)
    checks.append(("the dialog lists the selected modules", sorted(results(dialog)) == sorted(PREVIEW)))

    port1 = find(dialog, "check box", "Port 1")
    preview = find(dialog, "push button", "Preview")
    apply = find(dialog, "push button", "Apply")
    checks.append(("Preview waits for a part to be chosen", not enabled(preview)))
    act(port1, ("Toggle", "Press", "press", "click"))
    wait(lambda: enabled(preview), "Preview enabled by Port 1", 10)
    checks.append(("Apply waits for a preview", not enabled(apply)))

    would = sum(1 for r, _ in PREVIEW.values() if r == "would change")
    press(preview)
    shown = finished_with(dialog, f"changed 0, unchanged {len(PREVIEW) - would}, failed 0, would change {would}")
    for name, expected in PREVIEW.items():
        checks.append((f"preview of {name}: {shown.get(name)}", shown.get(name) == expected))
    wait(lambda: enabled(apply), "Apply enabled by the preview", 10)

    press(apply)
    written = finished_with(dialog, f"changed {would}, unchanged {len(PREVIEW) - would}, failed 0, would change 0")
    for name, (result, changes) in PREVIEW.items():
        expected = ("changed", changes) if result == "would change" else (result, changes)
        checks.append((f"result of {name}: {written.get(name)}", written.get(name) == expected))

    # Each module read back: the writes hold, nothing is left to change.
    press(preview)
    again = finished_with(dialog, f"changed 0, unchanged {len(PREVIEW)}, failed 0, would change 0")
    checks.append(("every module reads back with the source's Port 1",
                   all(again.get(name) == ("unchanged", "") for name in PREVIEW)))
    checks.append(("Apply waits for a new preview", not enabled(apply)))

    press(find(dialog, "push button", "Close"))
    wait(lambda: find(app, "dialog", "Apply to Selected Modules") is None, "the dialog closed", 10)
    print(f"atspi_apply_walk: results after Apply: {written}")

    # The window's own read of a written module shows the new rate.
    row = names.index("Walk-Slow")
    wait(lambda: enabled(list_node), "the list usable once the dialog is closed", 10)
    x_focus(TITLE)
    click(table.getAccessibleAt(row, 0), "b1d")
    name = find(window, "text", "Name:")
    wait(lambda: name.queryText().getText(0, -1) == "Walk-Slow", "the read of Walk-Slow")
    rate = choice_shown(window, "Baud:")
    checks.append((f"the window reads Walk-Slow back at {rate} baud", rate == "9600"))


def main():
    return run_walk(sys.argv[1], walk)


if __name__ == "__main__":
    sys.exit(main())
