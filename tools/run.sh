#!/usr/bin/env bash
# Builds the five programs and runs the main job on one file: compress it with
# bitlex-r4, decompress it, check the round trip, and print the benchmark report.
set -euo pipefail
cd "$(dirname "$0")/.."
file=${1:-README.md}
bash tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j2 --target bitlex-r1 bitlex-r2 bitlex-r3 bitlex-r4 bitlex-r4f
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
build/release/bitlex-r4 -c "$file" "$tmp/file.blx"
build/release/bitlex-r4 -d "$tmp/file.blx" "$tmp/file.out"
cmp "$file" "$tmp/file.out"
echo "$file: $(stat -c %s "$file") -> $(stat -c %s "$tmp/file.blx") bytes, round trip exact"
if build/release/bitlex-r4 --bench "$file" >/dev/null 2>&1; then
  build/release/bitlex-r4 --bench "$file"
fi
