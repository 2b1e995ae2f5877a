#!/usr/bin/python3
"""The progress line on a large input: drawn on standard error when that is a
terminal (a pseudo-terminal here) and cleared before anything else is
written; without a terminal the run writes exactly what it always wrote (the
note line after -c, nothing after -d) and the same output file."""

import os
import pty
import re
import subprocess
import tempfile
import tty
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.environ.get("BITLEX_BIN_DIR", os.path.join(ROOT, "build", "release"))
PROGRAM = os.path.join(BIN, "bitlex-r4f")

SIZE = 17 << 20  # above the 16 MiB from which the line is shown

TEXT = re.compile(rb"bitlex: (pass [1-4]/4 )?(compress|decompress) +\d{1,2}%  +\d+\.\d MB/s  "
                  rb"(\d+:\d\d(:\d\d)?|--:--) left")


def make_input(path):
    """A few kilobytes of words, the same on every run, repeated: quick to
    compress, so that the runs stay short."""
    state = 12345
    words = []
    for _ in range(3000):
        word = bytearray()
        state = (state * 1103515245 + 12345) % 2**31
        for _ in range(2 + state % 8):
            state = (state * 1103515245 + 12345) % 2**31
            word.append(97 + (state >> 8) % 16)
        words.append(bytes(word))
    picks = []
    for _ in range(500):
        state = (state * 1103515245 + 12345) % 2**31
        picks.append(words[(state >> 4) % len(words)])
    block = b" ".join(picks) + b"\n"
    with open(path, "wb") as f:
        f.write((block * (SIZE // len(block) + 1))[:SIZE])


def run_plain(args):
    """Standard error to a file, as a script sees it."""
    with tempfile.TemporaryFile() as err:
        r = subprocess.run([PROGRAM] + args, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=err)
        err.seek(0)
        return r.returncode, r.stdout, err.read()


def run_terminal(args):
    """Standard error, and standard output, on a raw pseudo-terminal (no
    newline translation); returns everything the terminal received."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    try:
        p = subprocess.Popen([PROGRAM] + args, stdin=subprocess.DEVNULL, stdout=slave,
                             stderr=slave)
    finally:
        os.close(slave)
    seen = bytearray()
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # every writer has closed the terminal
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    return p.wait(), bytes(seen)


def split_progress(seen):
    """The texts drawn, and what the terminal received after the line was
    cleared; fails unless the stream is drawings, then one clearing that
    covers the widest of them, then the rest."""
    m = re.match(rb"((?:\r[^\r]*)+)\r( +)\r", seen)
    assert m, seen[:200]
    drawings = re.findall(rb"\r([^\r]*)", m.group(1))
    assert len(m.group(2)) >= max(len(d) for d in drawings), seen[:200]
    return [d.rstrip(b" ") for d in drawings], seen[m.end():]


class progress_line(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.input = os.path.join(cls.tmp.name, "input")
        make_input(cls.input)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def test_compress_and_decompress(self):
        for option in ["--huff", "--ans", "--legacy"]:
            with self.subTest(option=option):
                plain, shown = self.path("plain" + option), self.path("shown" + option)
                code, out, err = run_plain([option, "-c", self.input, plain])
                self.assertEqual((code, out), (0, b""))
                if option == "--legacy":
                    self.assertEqual(err, b"")
                else:
                    self.assertRegex(err, rb"\Abitlex: (huff|ans) table_bytes=\d+ distinct=\d+ "
                                          rb"entropy=\d+\.\d{4}\n\Z")
                code, seen = run_terminal([option, "-c", self.input, shown])
                self.assertEqual(code, 0)
                texts, rest = split_progress(seen)
                self.assertEqual(rest, err)
                self.assertTrue(texts and all(TEXT.fullmatch(t) for t in texts), texts)
                self.assertTrue(all(t.startswith(b"bitlex: compress ") for t in texts), texts)
                with open(plain, "rb") as a, open(shown, "rb") as b:
                    self.assertTrue(a.read() == b.read(), "the containers differ")

                back_plain, back_shown = plain + ".back", shown + ".back"
                self.assertEqual(run_plain(["-d", plain, back_plain]), (0, b"", b""))
                code, seen = run_terminal(["-d", plain, back_shown])
                self.assertEqual(code, 0)
                texts, rest = split_progress(seen)
                self.assertEqual(rest, b"")
                self.assertTrue(texts and all(TEXT.fullmatch(t) for t in texts), texts)
                self.assertTrue(all(t.startswith(b"bitlex: decompress ") for t in texts), texts)
                with open(self.input, "rb") as a, open(back_plain, "rb") as b, \
                        open(back_shown, "rb") as c:
                    original = a.read()
                    self.assertTrue(b.read() == original and c.read() == original,
                                    "a decompression differs from the input")

    def test_bench_clears_the_line_before_its_report(self):
        code, seen = run_terminal(["--bench", self.input])
        self.assertEqual(code, 0)
        texts, report = split_progress(seen)
        self.assertTrue(texts and all(TEXT.fullmatch(t) for t in texts), texts)
        passes = [int(TEXT.fullmatch(t).group(1)[5:6]) for t in texts]
        self.assertEqual(passes[0], 1)
        self.assertEqual(passes, sorted(passes))
        self.assertTrue(report.startswith(b"file: " + self.input.encode() + b"\n"), report[:80])
        self.assertNotIn(b"\r", report)
        self.assertIn(b"\nroundtrip: PASS\n", report)


if __name__ == "__main__":
    unittest.main()
