"""Where a figure comes from: the build of the programs and the machine.

A build folder made by CMake names its source folder and build type in its
CMakeCache.txt; the source folder's git tells the commit ("uncommitted"
when tracked files differ from it). The compiler is the one the programs
name in their .comment section. A folder of bare programs has only that:
its commit and build type are "unknown".

    build_info(dir, program) -> {"commit", "build_type", "compiler"}
    version(codec)           -> the first line of --version
    host()                   -> {"host", "cpu", "cores"}
    load()                   -> "0.52 0.61 0.70" (1, 5, 15 minutes)
    busy_meter()             the busy CPUs while one command runs
"""

import os
import platform
import subprocess
import time


def _cache(build_dir):
    values = {}
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
            for line in f:
                key, sep, value = line.rstrip("\n").partition("=")
                if sep and ":" in key:
                    values[key.split(":", 1)[0]] = value
    except OSError:
        pass
    return values


def _git(src, *args):
    r = subprocess.run(["git", "-C", src, *args], capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else None


def _compiler(program):
    """The compiler named in an ELF file's .comment section."""
    try:
        with open(program, "rb") as f:
            data = f.read()
    except OSError:
        return "unknown"
    for marker in (b"GCC: ", b"clang version "):
        i = data.find(marker)
        if i >= 0:
            end = data.find(b"\0", i)
            return data[i:end].decode("ascii", "replace").strip()
    return "unknown"


def build_info(build_dir, program):
    cache = _cache(build_dir)
    src = cache.get("CMAKE_HOME_DIRECTORY")
    commit = "unknown"
    if src:
        head = _git(src, "rev-parse", "--short=7", "HEAD")
        if head:
            dirty = _git(src, "status", "--porcelain", "--untracked-files=no")
            commit = "uncommitted" if dirty else head
    return {"commit": commit, "build_type": cache.get("CMAKE_BUILD_TYPE") or "unknown",
            "compiler": _compiler(program)}


def version(c):
    """The codec's own version line (bitlex: --version; peers: --version or -V)."""
    for flag in (["--version"], ["-V"]):
        try:
            r = subprocess.run([c.path, *flag], capture_output=True, text=True, timeout=10,
                               stdin=subprocess.DEVNULL)
        except (OSError, subprocess.TimeoutExpired):
            continue
        text = (r.stdout or r.stderr).strip()
        if text:
            return text.splitlines()[0].strip()
    return "unknown"


def host():
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return {"host": platform.node(), "cpu": cpu, "cores": os.cpu_count()}


def load():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


class busy_meter:
    """The machine's load while a command runs: the number of busy CPUs
    (user, nice, system, irq, softirq and steal time of all CPUs over the
    time between two readings of /proc/stat, the command's own CPU
    included). A reading less than `least` seconds after the one before is
    measured from the latest reading at least that old, so that a run of a
    few milliseconds is not judged by a tick or two. None where /proc/stat
    is missing."""

    def __init__(self, least=0.1):
        self.least, self.cores = least, os.cpu_count() or 1
        self.recent = []

    @staticmethod
    def _stat():
        try:
            with open("/proc/stat") as f:
                fields = [int(x) for x in f.readline().split()[1:]]
        except (OSError, ValueError):
            return None
        busy = sum(fields[i] for i in (0, 1, 2, 5, 6, 7) if i < len(fields))
        return busy, busy + sum(fields[i] for i in (3, 4) if i < len(fields))

    def start(self):
        now, stat = time.monotonic(), self._stat()
        if stat is not None:
            self.recent = [s for s in self.recent if now - s[0] < 10 * self.least] + [(now, *stat)]

    def stop(self):
        """The busy CPUs since the last start (or the window that covers
        `least` seconds), or None."""
        now, stat = time.monotonic(), self._stat()
        if stat is None or not self.recent:
            return None
        old = [s for s in self.recent if now - s[0] >= self.least]
        t0, busy0, total0 = old[-1] if old else self.recent[0]
        self.recent.append((now, *stat))
        dt = stat[1] - total0
        return (stat[0] - busy0) / dt * self.cores if dt > 0 else None
