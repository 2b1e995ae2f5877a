#!/usr/bin/python3
"""Smoke test of tools/trace: two sets on two programs over a small file give
a PNG per file and an HTML page naming the runs; a set one program refuses
is left out for it, and named with the program's reason."""

import os
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get("BITLEX_BIN_DIR", os.path.join(ROOT, "build", "release"))


class TraceTool(unittest.TestCase):
    def test_plots_and_page(self):
        with tempfile.TemporaryDirectory() as tmp:
            data = os.path.join(tmp, "design.md")
            with open(os.path.join(ROOT, "docs", "design.md"), "rb") as f, open(data, "wb") as g:
                g.write(f.read() * 3)
            out = os.path.join(tmp, "out")
            r = subprocess.run([os.path.join(ROOT, "tools", "trace"), "--out", out, "--build", BIN,
                                "--programs", "bitlex-r1,bitlex-r3", "--block", "4096",
                                "--options", "--reset -w 10",
                                "--options", "--lit 7 --stale 9 --reset -w 10", data],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(out, "design.md.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            with open(os.path.join(out, "index.html")) as f:
                page = f.read()
            for label in ("bitlex-r1 --reset -w 10", "bitlex-r3 --reset -w 10",
                          "bitlex-r3 --lit 7 --stale 9 --reset -w 10"):
                self.assertIn(label, page)
            self.assertNotIn("bitlex-r1 --lit 7 --stale", page)
            # The set left out is named, with the program's reason.
            self.assertIn("left out bitlex-r1 --lit 7 --stale 9 --reset -w 10: "
                          "bitlex: --stale needs round 3 or later", r.stderr)


if __name__ == "__main__":
    unittest.main()
