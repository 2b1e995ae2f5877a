"""The SHA-256 of a file, read a mebibyte at a time: the corpus MANIFEST
records it of every file, the runner of every compressed output."""

import hashlib


def file_sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()
