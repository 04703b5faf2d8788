#!/usr/bin/env bash
# Runs every benchmark of a build folder and prints one summary table. Run it inside the
# test desktop (`make bench` does): scripts/test-desktop.sh scripts/run-benchmarks.sh BUILD_DIR
# Each benchmark's own output and JSON results stay in BUILD_DIR/bench-results.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$1
results="$build/bench-results"
rm -rf "$results"
mkdir -p "$results"
failed=0
for bench in "$build"/bench/*Bench; do
  [ -x "$bench" ] || continue
  name=$(basename "$bench")
  echo "running $name" >&2
  if ! "$bench" --benchmark_out="$results/$name.json" --benchmark_out_format=json \
      >"$results/$name.log" 2>&1; then
    echo "$name failed; its output is in $results/$name.log" >&2
    failed=1
  fi
done
python3 "$(dirname "$0")/bench-summary.py" "$results"
exit $failed
