"""--reference FILE.csv: published figures for a named corpus, beside the
measured rows and marked external.

A reference file is a CSV with a header line and one row per codec and
file:

    corpus,file,sha256,codec,output_bytes,input_bytes,c_MBps,d_MBps,note

    corpus        the corpus's name, e.g. "Silesia"
    file          the file's name in it
    sha256        the SHA-256 of the original file: a row is matched to a
                  measured file by it, never by name
    codec         the codec as the source names it, e.g. "zstd 1.5.5 -19"
    output_bytes  the compressed size
    input_bytes   the original size (optional; checked when given)
    c_MBps,       the published speeds, MB/s (optional: measured on another
    d_MBps        machine, they are shown, never judged against ours)
    note          where the figures come from (source, machine)

A row whose file is not among the measured files is left out (the run says
how many); a row whose file name is one measured here under another hash
is a different version of the file, and the run stops rather than compare
the two.
"""

import csv

from . import results

REQUIRED = ["corpus", "file", "sha256", "codec", "output_bytes"]


class ReferenceError(Exception):
    pass


def _number(text, kind, what, where):
    if text in ("", None):
        return None
    try:
        return kind(text)
    except ValueError:
        raise ReferenceError(f"{where}: {what} {text!r} is not a number") from None


def read(path, files):
    """The external rows of a reference file for the measured files
    ([(label, path, size, sha256)]), and the number of rows left out."""
    try:
        with open(path, newline="") as f:
            records = list(csv.DictReader(f))
    except OSError as e:
        raise ReferenceError(f"{path}: {e.strerror or e}") from e
    if not records:
        raise ReferenceError(f"{path}: no rows")
    missing = [c for c in REQUIRED if c not in records[0]]
    if missing:
        raise ReferenceError(f"{path}: no column {', '.join(missing)} (a reference file has "
                             f"{','.join(REQUIRED)},input_bytes,c_MBps,d_MBps,note)")
    by_hash = {sha.lower(): (label, p, size) for label, p, size, sha in files}
    names = {label: sha.lower() for label, _, _, sha in files}
    out, left_out = [], 0
    for n, rec in enumerate(records, start=2):
        where = f"{path}, line {n}"
        sha = (rec.get("sha256") or "").strip().lower()
        name = (rec.get("file") or "").strip()
        if sha not in by_hash:
            if name in names:
                raise ReferenceError(f"{where}: {rec.get('corpus')} {name} has SHA-256 {sha[:16]}…, "
                                     f"the measured {name} {names[name][:16]}…: another version of "
                                     "the file")
            left_out += 1
            continue
        label, p, size = by_hash[sha]
        out_bytes = _number(rec.get("output_bytes"), int, "output_bytes", where)
        if out_bytes is None:
            raise ReferenceError(f"{where}: no output_bytes")
        in_bytes = _number(rec.get("input_bytes"), int, "input_bytes", where)
        if in_bytes is not None and in_bytes != size:
            raise ReferenceError(f"{where}: input_bytes {in_bytes}, but the file has {size} bytes")
        corpus = (rec.get("corpus") or "").strip()
        note = (rec.get("note") or "").strip()
        out.append(results.row(
            file=label, path=p, input_bytes=size, input_sha256=sha,
            codec=f"{rec['codec'].strip()} (external)", family="external", program="",
            options="", bitlex=False, external=True, output_bytes=out_bytes,
            note=f"{corpus}: {note}" if note else corpus,
            published_c_MBps=_number(rec.get("c_MBps"), float, "c_MBps", where),
            published_d_MBps=_number(rec.get("d_MBps"), float, "d_MBps", where)))
    if not out:
        raise ReferenceError(f"{path}: no row is for a measured file (matched by SHA-256)")
    for r in out:
        r.timed_as = r.key
    return out, left_out
