#!/usr/bin/env bash
# Runs one fuzz target of the `fuzz` preset for a number of seconds:
#   bash fuzz/run.sh TARGET SECONDS [extra libFuzzer flags]
# TARGET is one of legacy_reader huff_reader ans_reader dispatch round_trip
# r4f_differential. New inputs go to build/fuzz/work/TARGET (the seeds in
# fuzz/corpus/TARGET are only read), crashing inputs to
# build/fuzz/artifacts/TARGET/. The reader targets use fuzz/containers.dict.
# Exits nonzero when the target crashed or timed out.
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
seconds=$2
shift 2
work=build/fuzz/work/$target
artifacts=build/fuzz/artifacts/$target
mkdir -p "$work" "$artifacts"
dict=()
case $target in
  *_reader | dispatch) dict=(-dict=fuzz/containers.dict) ;;
esac
exec "build/fuzz/fuzz/fuzz_$target" "$work" "fuzz/corpus/$target" \
  -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=5 \
  -max_len=8192 -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" "$@"
