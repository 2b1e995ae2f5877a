"""The standard benchmark corpus: five files of one fixed size, built only
from what named Debian packages install, so that two machines with the same
package versions build the same bytes.

    prose.txt       text of the Linux man pages (manpages, manpages-dev),
                    page by page in path order, roff requests reduced to
                    their words
    xml.xml         the shared MIME database and the ISO code lists
                    (shared-mime-info, iso-codes), file by file in path order
    source.py       the Python standard library's .py files
                    (libpython3.X-stdlib), file by file in path order
    executable.bin  the start of the cmake program (cmake)
    random.bin      SHAKE-256 output for a fixed seed

Each file is the first `size` bytes of its concatenation. The folder's
MANIFEST records, per file, its size, SHA-256, the packages and versions it
came from and how many source files it used; a folder whose MANIFEST matches
the installed versions and whose files match their hashes is kept as it is.
"""

import gzip
import hashlib
import os
import re
import subprocess

from .digest import file_sha256

STANDARD_SIZE = 3_000_000
QUICK_SIZE = 20_000
BUILDER_VERSION = 1
_RANDOM_SEED = b"bitlex benchmark corpus, random bytes"


class CorpusError(Exception):
    pass


def _dpkg_version(pkg):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Status}\t${Version}", pkg],
                       capture_output=True, text=True)
    if r.returncode != 0 or not r.stdout.startswith("install ok installed"):
        raise CorpusError(f"package {pkg} is not installed (run tools/setup.sh)")
    return r.stdout.split("\t", 1)[1]


def _dpkg_files(pkg):
    r = subprocess.run(["dpkg-query", "-L", pkg], capture_output=True, text=True, check=True)
    paths = []
    for line in r.stdout.splitlines():
        if line and os.path.isfile(line) and not os.path.islink(line):
            paths.append(line)
    return sorted(set(paths))


def _python_stdlib_package():
    """The libpython3.X-stdlib package behind Debian's default python3."""
    _dpkg_version("libpython3-stdlib")
    r = subprocess.run(["dpkg-query", "-W", "-f=${Depends}", "libpython3-stdlib"],
                       capture_output=True, text=True, check=True)
    m = re.search(r"libpython3\.\d+-stdlib", r.stdout)
    if not m:
        raise CorpusError("cannot tell which libpython3.X-stdlib libpython3-stdlib depends on")
    return m.group(0)


_FONT_ESCAPE = re.compile(r"\\f(\[[^\]]*\]|\(..|.)")
_NAMED_CHAR = {r"\(em": "--", r"\(en": "-", r"\(aq": "'", r"\(dq": '"', r"\(lq": '"',
               r"\(rq": '"', r"\(bu": "*", r"\(co": "(C)", r"\(ti": "~", r"\(ha": "^"}
_TEXT_MACROS = {"B", "I", "BR", "BI", "IR", "IB", "RB", "RI", "SH", "SS", "TP", "IP", "UR", "MT"}


def _roff_to_text(src):
    """The words of a man page: comments and layout requests dropped, font
    macros and escapes reduced to their text. Only for a benchmark corpus:
    it need not render, only read like the page."""
    out = []
    for line in src.splitlines():
        if line.startswith(('.\\"', "'\\\"", '.\\}')):
            continue
        if line.startswith((".", "'")):
            parts = line[1:].split(None, 1)
            if not parts or parts[0] not in _TEXT_MACROS or len(parts) < 2:
                continue
            words = [a or b for a, b in re.findall(r'"([^"]*)"|(\S+)', parts[1])]
            # The alternating-font macros join their arguments without spaces.
            line = ("" if len(parts[0]) == 2 and parts[0] not in ("SH", "SS", "TP", "IP", "UR", "MT")
                    else " ").join(words)
        line = _FONT_ESCAPE.sub("", line)
        for k, v in _NAMED_CHAR.items():
            line = line.replace(k, v)
        line = line.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "").replace("\\ ", " ")
        out.append(line)
    return "\n".join(out) + "\n"


def _read(path):
    with open(path, "rb") as f:
        data = f.read()
    return gzip.decompress(data) if path.endswith(".gz") else data


def _prose(size):
    pkgs = ["manpages", "manpages-dev"]
    pages = [p for pkg in pkgs for p in _dpkg_files(pkg)
             if re.search(r"/share/man/man\d/[^/]+\.gz$", p)]
    return pkgs, sorted(pages), lambda p: _roff_to_text(_read(p).decode("utf-8", "replace")).encode()


def _xml(size):
    pkgs = ["shared-mime-info", "iso-codes"]
    files = [p for pkg in pkgs for p in _dpkg_files(pkg)
             if p.endswith(".xml") and ("/share/mime/packages/" in p or "/share/xml/iso-codes/" in p)]
    return pkgs, sorted(files), _read


def _source(size):
    pkg = _python_stdlib_package()
    files = [p for p in _dpkg_files(pkg) if p.endswith(".py")]
    return [pkg], files, _read


def _executable(size):
    files = [p for p in _dpkg_files("cmake") if p.endswith("/bin/cmake")]
    return ["cmake"], files, _read


# Each corpus file and the function that picks its sources (None: random bytes).
SOURCES = [
    ("prose.txt", _prose),
    ("xml.xml", _xml),
    ("source.py", _source),
    ("executable.bin", _executable),
    ("random.bin", None),
]

NAMES = [name for name, _ in SOURCES]


def _concat(paths, reader, size):
    parts, total, used = [], 0, 0
    for p in paths:
        if total >= size:
            break
        data = reader(p)
        if not data:
            continue
        parts.append(data)
        total += len(data)
        used += 1
    data = b"".join(parts)[:size]
    return data, used


def _plan(size):
    """Per file: (name, packages with versions, builder or None for random)."""
    plan = []
    for name, pick_sources in SOURCES:
        if pick_sources is None:
            plan.append((name, [], None))
            continue
        pkgs, paths, reader = pick_sources(size)
        versions = [(p, _dpkg_version(p)) for p in pkgs]
        plan.append((name, versions, (paths, reader)))
    return plan


def _manifest_lines(size, entries):
    lines = [f"# bitlex benchmark corpus, builder {BUILDER_VERSION}, {size} bytes per file",
             "# file\tbytes\tsha256\tpackages\tsource files used"]
    for name, nbytes, digest, versions, used in entries:
        pk = ", ".join(f"{p} {v}" for p, v in versions) or "none (SHAKE-256, fixed seed)"
        lines.append(f"{name}\t{nbytes}\t{digest}\t{pk}\t{used}")
    return lines


def _read_manifest(folder):
    try:
        with open(os.path.join(folder, "MANIFEST")) as f:
            return f.read().splitlines()
    except OSError:
        return None


def _up_to_date(folder, size, plan):
    lines = _read_manifest(folder)
    if not lines or lines[0] != _manifest_lines(size, [])[0]:
        return False
    rows = {l.split("\t")[0]: l.split("\t") for l in lines[2:] if l}
    for name, versions, _ in plan:
        row = rows.get(name)
        pk = ", ".join(f"{p} {v}" for p, v in versions) or "none (SHAKE-256, fixed seed)"
        path = os.path.join(folder, name)
        if not row or len(row) != 5 or row[3] != pk or not os.path.isfile(path):
            return False
        if os.path.getsize(path) != int(row[1]) or file_sha256(path) != row[2]:
            return False
    return True


def listed_files(folder):
    """The files that a corpus folder's MANIFEST lists, in its order, or None
    when the folder holds no corpus MANIFEST."""
    lines = _read_manifest(folder)
    if not lines or not lines[0].startswith("# bitlex benchmark corpus"):
        return None
    return [os.path.join(folder, l.split("\t")[0]) for l in lines[2:] if l]


def build(folder, size=STANDARD_SIZE, log=None):
    """Builds (or keeps, when it is up to date) the corpus in folder and
    returns the paths of its files in the fixed order."""
    plan = _plan(size)
    paths = [os.path.join(folder, name) for name, _, _ in plan]
    if _up_to_date(folder, size, plan):
        return paths
    os.makedirs(folder, exist_ok=True)
    entries = []
    for (name, versions, src), path in zip(plan, paths):
        if log:
            log(f"corpus: building {name}")
        if src is None:
            data, used = hashlib.shake_256(_RANDOM_SEED).digest(size), 0
        else:
            data, used = _concat(src[0], src[1], size)
            if len(data) < size:
                raise CorpusError(f"{name}: its packages give only {len(data)} bytes, {size} wanted")
        with open(path, "wb") as f:
            f.write(data)
        entries.append((name, len(data), hashlib.sha256(data).hexdigest(), versions, used))
    with open(os.path.join(folder, "MANIFEST"), "w") as f:
        f.write("\n".join(_manifest_lines(size, entries)) + "\n")
    return paths
