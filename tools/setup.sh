#!/usr/bin/env bash
# Installs the build and test tools that this machine lacks (Debian packages):
# the compilers and test libraries; lintian for tools/package-check.sh;
# Debian's Python 3 with matplotlib and the peer compressors for tools/speed
# and tools/compare, with Dask distributed (compare --scheduler) and
# Chromium, its driver and Selenium (the test that opens compare's report in
# a browser); the packages whose files make up the benchmark corpus
# (tools/benchlib/corpus.py); pybind11, NumPy and pytest for the Python
# module and its tests; jupyter-nbconvert and ipykernel to execute the
# study notebook (examples/study.ipynb).
set -euo pipefail
need=()
for pkg in cmake ninja-build g++ libgtest-dev libbenchmark-dev libxxhash-dev clang libclang-rt-dev \
  groff-base dpkg-dev lintian \
  python3 python3-matplotlib python3-numpy python3-pytest python3-dev pybind11-dev python3-pybind11 pkgconf gzip zstd xz-utils bzip2 ncompress \
  python3-distributed chromium chromium-driver python3-selenium jupyter-nbconvert python3-ipykernel \
  manpages manpages-dev shared-mime-info iso-codes libpython3-stdlib; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
