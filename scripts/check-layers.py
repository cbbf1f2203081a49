#!/usr/bin/env python3
"""Fails when an include or a CMake link goes up or sideways between layers.

The layers and what each may use are the table under "## Layers" in
docs/ARCHITECTURE.md; a layer may use what it lists and, through those,
everything they may use. Usage: check-layers.py [ROOT]  (exit 1 on a finding).
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
LINK = re.compile(r"target_link_libraries\s*\(([^)]*)\)", re.S)
TARGETS = {"orbgui": "gui", "orbcli": "cli", "orbserver": "server", "orbsim": "sim"}


def read_table(root):
    text = (root / "docs" / "ARCHITECTURE.md").read_text(encoding="utf-8")
    section = text.split("## Layers", 1)
    if len(section) < 2:
        sys.exit("check-layers: docs/ARCHITECTURE.md has no '## Layers' table")
    uses = {}
    rows = []
    for line in section[1].splitlines():
        if line.startswith("|"):
            rows.append(line)
        elif rows:
            break
    for row in rows[2:]:  # after the heading and its rule
        cells = [c.strip() for c in row.strip().strip("|").split("|")]
        names = lambda cell: [w.strip("`") for w in cell.split() if w.strip("`") not in ("", "-", "—")]
        uses[names(cells[0])[0]] = names(cells[1]) if len(cells) > 1 else []
    return uses


def closure(uses):
    allowed = {}

    def visit(layer, seen):
        for used in uses.get(layer, []):
            if used not in uses:
                sys.exit(f"check-layers: {layer} uses {used}, which is not in the table")
            if used not in seen:
                seen.add(used)
                visit(used, seen)
        return seen

    for layer in uses:
        allowed[layer] = visit(layer, set()) | {layer}
    return allowed


def layer_of_include(path, layers):
    head = path.split("/", 1)[0]
    for candidate in (f"src/{head}", head):
        if candidate in layers:
            return candidate
    return None


def layer_of_target(name, layers):
    if name in TARGETS:
        return TARGETS[name]
    if name.startswith("orb_") and f"src/{name[4:]}" in layers:
        return f"src/{name[4:]}"
    return None


def check(root):
    uses = read_table(root)
    allowed = closure(uses)
    problems = []
    for folder in sorted((root / "src").iterdir()):
        rel = f"src/{folder.name}"
        if folder.is_dir() and rel not in uses:
            problems.append(f"{rel}: a folder of src/ that the layer table does not name")
    for layer in uses:
        base = root / layer
        for path in sorted(base.rglob("*")):
            rel = path.relative_to(root).as_posix()
            if path.suffix in (".h", ".cpp"):
                lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
                for number, line in enumerate(lines, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    included = match.group(1)
                    if ".." in included.split("/"):
                        problems.append(f"{rel}:{number}: includes {included} by a relative path")
                        continue
                    target = layer_of_include(included, uses)
                    if target and target not in allowed[layer]:
                        problems.append(f"{rel}:{number}: includes {included} ({target} is not below {layer})")
            elif path.name == "CMakeLists.txt":
                text = path.read_text(encoding="utf-8")
                for match in LINK.finditer(text):
                    for name in match.group(1).split()[1:]:
                        target = layer_of_target(name, uses)
                        if target and target not in allowed[layer]:
                            problems.append(f"{rel}: links {name} ({target} is not below {layer})")
    return problems


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = check(root)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check-layers: {len(problems)} include(s) or link(s) against the layer table", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
