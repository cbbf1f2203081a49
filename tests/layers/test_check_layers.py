#!/usr/bin/env python3
"""The layer check passes on the tree and fails on each kind of planted
include or link that goes up or sideways, in a scratch copy."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check-layers.py"

# (file to plant in, line appended, text the finding must carry)
PLANTED = [
    ("src/protocol/frame.cpp", '#include "gui/main_window.h"', "src/protocol/frame.cpp"),
    ("src/protocol/mac.h", '#include "net/exchange.h"', "src/net is not below src/protocol"),
    ("src/client/judges.cpp", '#include "fleet/plan.h"', "src/fleet is not below src/client"),
    ("src/serial/probe.cpp", '#include "doctor/doctor.h"', "src/doctor is not below src/serial"),
    ("src/config/fields.cpp", '#include "client/session.h"', "src/client is not below src/config"),
    ("src/doctor/doctor.cpp", '#include "cli/options.h"', "cli is not below src/doctor"),
    ("gui/main_window.cpp", '#include "cli/options.h"', "cli is not below gui"),
    ("cli/program.cpp", '#include "gui/texts.h"', "gui is not below cli"),
    ("sim/simulator.cpp", '#include "client/session.h"', "src/client is not below sim"),
    ("src/net/exchange.cpp", '#include "../client/session.h"', "relative path"),
    ("src/net/CMakeLists.txt", "target_link_libraries(orb_net PUBLIC orb_client)", "links orb_client"),
    ("src/fleet/CMakeLists.txt", "target_link_libraries(orb_fleet PUBLIC orb_serial)", "links orb_serial"),
]


class CheckLayers(unittest.TestCase):
    def run_check(self, root):
        return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)

    def scratch(self):
        tmp = pathlib.Path(tempfile.mkdtemp(prefix="layers-"))
        self.addCleanup(shutil.rmtree, tmp)
        for part in ("src", "gui", "cli", "sim"):
            shutil.copytree(ROOT / part, tmp / part)
        (tmp / "docs").mkdir()
        shutil.copy(ROOT / "docs" / "ARCHITECTURE.md", tmp / "docs")
        return tmp

    def test_tree_passes(self):
        result = self.run_check(ROOT)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_planted_include_or_link_fails(self):
        for file, line, finding in PLANTED:
            with self.subTest(file=file, line=line):
                tmp = self.scratch()
                with open(tmp / file, "a", encoding="utf-8") as f:
                    f.write("\n" + line + "\n")
                result = self.run_check(tmp)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(finding, result.stderr)

    def test_allowed_include_below_passes(self):
        tmp = self.scratch()
        with open(tmp / "src/doctor/doctor.cpp", "a", encoding="utf-8") as f:
            f.write('\n#include "protocol/frame.h"\n#include "net/exchange.h"\n')
        self.assertEqual(self.run_check(tmp).returncode, 0)

    def test_folder_missing_from_table_fails(self):
        tmp = self.scratch()
        (tmp / "src" / "extras").mkdir()
        result = self.run_check(tmp)
        self.assertEqual(result.returncode, 1)
        self.assertIn("src/extras", result.stderr)


if __name__ == "__main__":
    unittest.main()
