#!/usr/bin/env bash
# Builds the five programs and the tests (optimised build) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j2
ctest --preset release
