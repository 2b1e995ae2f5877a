#!/usr/bin/env python3
"""Checks the dependency rule of the source folders.

Every `#include "..."` line under src/ and include/ must name a header of its own folder
or of a folder it may depend on, and every bitlex library in CMakeLists.txt
must link only libraries of folders it may depend on:

    bitlex   nothing (the public headers, include/bitlex: the types every
             folder shares with the library's callers)
    core     bitlex
    legacy   core, bitlex
    tokens   core, bitlex
    entropy  tokens, core, bitlex
    library  entropy, legacy, tokens, core, bitlex
    driver   library, entropy, legacy, tokens, core, bitlex

    tests/check_layering.py SOURCE_DIR
"""

import os
import re
import sys
import tempfile

ALLOWED = {
    "bitlex": set(),
    "core": {"bitlex"},
    "legacy": {"core", "bitlex"},
    "tokens": {"core", "bitlex"},
    "entropy": {"tokens", "core", "bitlex"},
    "library": {"bitlex", "entropy", "legacy", "tokens", "core"},
    "driver": {"library", "entropy", "legacy", "tokens", "core", "bitlex"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
LINK = re.compile(r"target_link_libraries\(\s*bitlex_(\w+)\s+([^)]*)\)")


def include_faults(src):
    """Lines of the files under src that include against the rule."""
    faults = []
    for folder in sorted(os.listdir(src)):
        top = os.path.join(src, folder)
        if not os.path.isdir(top):
            continue
        for dirpath, _, names in os.walk(top):
            for name in sorted(names):
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    target = m.group(1).split("/")[0]
                    if folder not in ALLOWED:
                        faults.append(f"{path}: folder {folder} has no place in the rule")
                    elif target != folder and target not in ALLOWED[folder]:
                        line = text.count("\n", 0, m.start()) + 1
                        faults.append(f"{path}:{line}: {folder} includes {m.group(1)}")
    return faults


def link_faults(cmake_lists):
    """Links of the bitlex libraries against the rule."""
    with open(cmake_lists, encoding="utf-8") as f:
        text = f.read()
    faults = []
    for m in LINK.finditer(text):
        folder = m.group(1)
        if folder not in ALLOWED:
            continue
        for dep in re.findall(r"\bbitlex_(\w+)", m.group(2)):
            if dep not in ALLOWED[folder]:
                faults.append(f"{cmake_lists}: bitlex_{folder} links bitlex_{dep}")
    return faults


def checker_finds_a_fault():
    """The check itself on a tree with one include against the rule."""
    with tempfile.TemporaryDirectory() as root:
        for folder, text in [("core", '#include "core/b.hpp"\n#include "tokens/c.hpp"\n'),
                             ("tokens", '#include "core/a.hpp"\n')]:
            os.mkdir(os.path.join(root, folder))
            with open(os.path.join(root, folder, "a.hpp"), "w", encoding="utf-8") as f:
                f.write(text)
        cmake = os.path.join(root, "CMakeLists.txt")
        with open(cmake, "w", encoding="utf-8") as f:
            f.write("target_link_libraries(bitlex_tokens PUBLIC bitlex_core bitlex_entropy)\n")
        return len(include_faults(root)) == 1 and len(link_faults(cmake)) == 1


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if not checker_finds_a_fault():
        print("the layering check missed a planted fault")
        return 1
    faults = (include_faults(os.path.join(root, "src")) + include_faults(os.path.join(root, "include"))
              + link_faults(os.path.join(root, "CMakeLists.txt")))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
