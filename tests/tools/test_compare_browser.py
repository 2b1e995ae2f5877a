#!/usr/bin/python3
"""report.html in a real browser: Debian's headless Chromium, driven by
Selenium through /usr/bin/chromedriver. A small comparison writes the page;
the test checks that every image loads, that a click on a column heading
sorts the table by it (both ways), that the filter box hides rows, that the
header stays in view when the table scrolls, and that the console shows no
error."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get("BITLEX_BIN_DIR", os.path.join(ROOT, "build", "release"))
COMPARE = os.path.join(ROOT, "tools", "compare")
CHROMIUM, DRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    webdriver = None


def browser(profile):
    opts = webdriver.ChromeOptions()
    opts.binary_location = CHROMIUM
    # Headless as root, and nothing that reaches for the network.
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", f"--user-data-dir={profile}", "--window-size=1400,1000"]:
        opts.add_argument(flag)
    opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(executable_path=DRIVER), options=opts)


@unittest.skipIf(webdriver is None or not os.path.exists(CHROMIUM) or not os.path.exists(DRIVER),
                 "needs chromium, chromium-driver and python3-selenium (tools/setup.sh installs them)")
class report_in_browser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        text = os.path.join(cls.tmp, "text.txt")
        with open(text, "wb") as f:
            f.write(b"".join(b"row %d of a small table, " % (i % 50) for i in range(4000)))
        cls.out = os.path.join(cls.tmp, "out")
        r = subprocess.run([COMPARE, "--out", cls.out, "--runs", "2", "--max-runs", "2", "--build", BIN,
                            "--options", "-w 9..11", "--peers", "zstd -3", text],
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise AssertionError(r.stderr)
        cls.driver = browser(os.path.join(cls.tmp, "profile"))
        cls.driver.get("file://" + os.path.join(cls.out, "report.html"))

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def column(self, table_id, col):
        return self.driver.execute_script(
            "return Array.from(document.getElementById(arguments[0]).tBodies[0].rows)"
            ".filter(r => r.style.display !== 'none').map(r => r.cells[arguments[1]].textContent)",
            table_id, col)

    def test_every_image_loads(self):
        images = self.driver.find_elements(By.TAG_NAME, "img")
        self.assertGreaterEqual(len(images), 3)
        for img in images:
            with self.subTest(image=img.get_attribute("alt")):
                self.assertTrue(self.driver.execute_script(
                    "return arguments[0].complete && arguments[0].naturalWidth > 0", img))

    def test_clicking_a_heading_sorts_both_ways(self):
        heading = self.driver.find_elements(By.CSS_SELECTOR, "#t-rank th")[2]   # the ratio
        heading.click()
        up = [float(x) for x in self.column("t-rank", 2)]
        self.assertEqual(up, sorted(up))
        heading.click()
        down = [float(x) for x in self.column("t-rank", 2)]
        self.assertEqual(down, sorted(up, reverse=True))
        self.assertGreater(len(set(up)), 2)
        name = self.driver.find_elements(By.CSS_SELECTOR, "#t-rank th")[1]
        name.click()
        names = self.column("t-rank", 1)
        self.assertEqual(names, sorted(names, key=str.lower))

    def test_filter_keeps_matching_rows(self):
        box = self.driver.find_element(By.CSS_SELECTOR, "input[data-table='t-file']")
        box.send_keys("zstd")
        self.assertEqual(self.column("t-file", 1), ["zstd -3"])
        box.clear()
        self.driver.execute_script("arguments[0].dispatchEvent(new Event('input'))", box)
        self.assertGreater(len(self.column("t-file", 1)), 3)

    def test_header_is_sticky(self):
        position = self.driver.execute_script(
            "return getComputedStyle(document.querySelector('#t-file th')).position")
        self.assertEqual(position, "sticky")

    def test_console_shows_no_error(self):
        errors = [e for e in self.driver.get_log("browser") if e["level"] in ("SEVERE", "ERROR")]
        self.assertEqual(errors, [])


if __name__ == "__main__":
    sys.exit(unittest.main())
