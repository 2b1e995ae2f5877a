#!/usr/bin/python3
"""Runs a notebook (examples/study.ipynb) from a fresh folder: with
`jupyter nbconvert --execute` where Debian's jupyter-nbconvert is
installed, else its code cells in order as one script. A cell that raises
fails the run. CTest (python.notebook) runs it with PYTHONPATH at the
built package.

    run_notebook.py NOTEBOOK
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

NBCONVERT = "/usr/bin/jupyter-nbconvert"


def main():
    notebook = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="bitlex-notebook-") as work:
        copy = os.path.join(work, os.path.basename(notebook))
        shutil.copy(notebook, copy)
        env = dict(os.environ, MPLBACKEND="Agg")
        if os.path.exists(NBCONVERT):
            print(f"{NBCONVERT} --execute {notebook}")
            r = subprocess.run([NBCONVERT, "--to", "notebook", "--execute",
                                "--ExecutePreprocessor.timeout=600", "--output", "executed",
                                copy], cwd=work, env=env)
            return r.returncode
        print(f"{notebook}: its cells as a script ({NBCONVERT} is not installed)")
        with open(copy) as f:
            cells = json.load(f)["cells"]
        os.chdir(work)
        os.environ["MPLBACKEND"] = "Agg"
        scope = {"__name__": "__main__"}
        for i, cell in enumerate(cells):
            if cell["cell_type"] != "code":
                continue
            source = "".join(cell["source"])
            exec(compile(source, f"{notebook} cell {i}", "exec"), scope)
        return 0


if __name__ == "__main__":
    sys.exit(main())
