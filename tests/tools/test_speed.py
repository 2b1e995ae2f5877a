#!/usr/bin/python3
"""Smoke tests of tools/speed and its corpus builder: the tables it prints on
a tiny corpus, and the faults it must refuse to hide (a round trip that
differs, bitlex-r4 and bitlex-r4f writing different containers, a corpus file
changed behind the builder's back). No timing is asserted."""

import os
import re
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get("BITLEX_BIN_DIR", os.path.join(ROOT, "build", "release"))
SPEED = os.path.join(ROOT, "tools", "speed")
sys.path.insert(0, os.path.join(ROOT, "tools"))

from benchlib import corpus  # noqa: E402

CODECS = [f"{p}{o}" for o in ["", " --ans", " --legacy", " --lit 16 --minrun 8 --learn 1"]
          for p in ["bitlex-r4", "bitlex-r4f"]] + ["gzip -6", "zstd -3"]


def table_rows(text, heading):
    """The rows (lists of cells) of the first table after a heading."""
    lines = text.split(heading, 1)[1].splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith("|"))
    end = next((i for i in range(start, len(lines)) if not lines[i].startswith("|")), len(lines))
    rows = [[c.strip() for c in l.strip("|").split("|")] for l in lines[start:end]]
    return rows[0], rows[2:]


def contents(paths):
    out = []
    for p in paths:
        with open(p, "rb") as f:
            out.append(f.read())
    return out


def number(cell):
    return float(cell.rstrip("×"))


class speed_script(unittest.TestCase):
    def test_quick_run_prints_both_tables(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = subprocess.run([SPEED, "--quick", "--build", BIN, "--corpus", tmp],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            sizes = {n: os.path.getsize(os.path.join(tmp, n)) for n in corpus.NAMES}
        out = r.stdout
        self.assertEqual(set(sizes.values()), {corpus.QUICK_SIZE})
        head, rows = table_rows(out, "## Compression (-c)")
        self.assertEqual(head, ["file", "codec", "ratio", "CPU MB/s", "wall MB/s", "× gzip",
                                "peak RSS MiB", "--bench MB/s"])
        self.assertEqual([(r[0], r[1]) for r in rows], [(n, c) for n in corpus.NAMES for c in CODECS])
        for row in rows:
            for cell in row[2:7]:
                self.assertGreater(number(cell), 0, row)
            self.assertEqual(row[7] == "-", not row[1].startswith("bitlex"), row)
            if row[1] == "gzip -6":
                self.assertEqual(row[5], "1.00×")
        head, rows = table_rows(out, "## Decompression (-d)")
        self.assertEqual(head, ["file", "codec", "CPU MB/s", "wall MB/s", "× gzip",
                                "peak RSS MiB", "--bench MB/s"])
        self.assertEqual(len(rows), len(corpus.NAMES) * len(CODECS))
        self.assertIn("Every round trip is byte-identical", out)
        self.assertRegex(out, re.compile(r"^- what else ran .* not known", re.M))
        # The thread table: bitlex-r4f's two sets and the two peers, at one
        # thread and at the default count (4, or the processors there are).
        head, rows = table_rows(out, "## Threads")
        self.assertEqual(head[:4], ["file", "codec", "threads", "-c CPU ms"])
        counts = ["1"] + ([str(min(4, len(os.sched_getaffinity(0))))]
                          if len(os.sched_getaffinity(0)) > 1 else [])
        bases = ["bitlex-r4f", "bitlex-r4f --ans", "zstd -3", "xz -6"]
        self.assertEqual([(r[0], r[1], r[2]) for r in rows],
                         [(n, b, t) for n in corpus.NAMES for b in bases for t in counts])
        for row in rows:
            if row[2] == "1":
                self.assertEqual((row[6], row[10]), ("1.00×", "1.00×"), row)


FAKE = """#!/bin/sh
# A stand-in bitlex program: copies its input ({fault}).
for last; do :; done
case " $* " in
  *" --bench "*) printf 'encode_MBps: 1.00\\ndecode_MBps: 1.00\\n'; exit 0 ;;
  *" -c "*) eval in=\\${{$(($# - 1))}}; cp "$in" "$last"; {on_c} ;;
  *" -d "*) eval in=\\${{$(($# - 1))}}; cp "$in" "$last"; {on_d} ;;
esac
"""


class speed_faults(unittest.TestCase):
    # (what goes wrong, extra step of r4f after -c, after -d, message expected)
    CASES = [
        ("round trip differs", ":", "printf x >> \"$last\"", "round trip differs from the input"),
        ("containers differ", "printf x >> \"$last\"", "truncate -s -1 \"$last\"",
         "containers differ"),
        ("-T N writes another container",
         "case \" $* \" in *\" -T \"*) printf x >> \"$last\" ;; esac",
         "case \" $* \" in *\" -T \"*) truncate -s -1 \"$last\" ;; esac",
         "wrote another container than"),
    ]

    def test_faults_fail_the_run(self):
        for fault, on_c, on_d, message in self.CASES:
            with self.subTest(fault=fault), tempfile.TemporaryDirectory() as tmp:
                for prog, c, d in [("bitlex-r4", ":", ":"), ("bitlex-r4f", on_c, on_d)]:
                    path = os.path.join(tmp, prog)
                    with open(path, "w") as f:
                        f.write(FAKE.format(fault=fault, on_c=c, on_d=d))
                    os.chmod(path, stat.S_IRWXU)
                data = os.path.join(tmp, "data.txt")
                with open(data, "w") as f:
                    f.write("abcabcabc" * 100)
                r = subprocess.run([SPEED, "--build", tmp, "--runs", "1", data],
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(message, r.stderr)
                self.assertEqual(r.stdout, "")


class corpus_builder(unittest.TestCase):
    def test_rebuilds_a_changed_file_and_keeps_the_rest(self):
        with tempfile.TemporaryDirectory() as tmp:
            paths = corpus.build(tmp, 1000)
            with open(os.path.join(tmp, "MANIFEST")) as f:
                manifest = f.read()
            before = contents(paths)
            with open(paths[2], "r+b") as f:
                f.write(b"#")
            built = []
            corpus.build(tmp, 1000, built.append)
            self.assertTrue(built)
            self.assertEqual(contents(paths), before)
            with open(os.path.join(tmp, "MANIFEST")) as f:
                self.assertEqual(f.read(), manifest)
            built.clear()
            corpus.build(tmp, 1000, built.append)
            self.assertEqual(built, [])


if __name__ == "__main__":
    unittest.main()
