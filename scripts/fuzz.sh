#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (make build-fuzz) for a while, some at a time:
#   scripts/fuzz.sh BUILD_DIR SECONDS JOBS [TARGET...]
# Each target starts from its seeds in tests/fuzz/corpus/<target>/ and keeps what it finds in
# BUILD_DIR/fuzz-corpus/<target>/; a crash input lands in BUILD_DIR/fuzz-artifacts/<target>/
# (copy it into the seeds once the parser is fixed). The log of each run is
# BUILD_DIR/fuzz-logs/<target>.log; the last line of each is printed at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build-fuzz}" && pwd)
seconds=${2:-60}
jobs=${3:-1}
shift $(($# < 3 ? $# : 3))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in "$root"/tests/fuzz/corpus/*/; do
    targets+=("$(basename "$seeds")")
  done
fi

run_one() {
  local target=$1 build=$2 seconds=$3 root=$4
  mkdir -p "$build/fuzz-corpus/$target" "$build/fuzz-artifacts/$target" "$build/fuzz-logs"
  local log="$build/fuzz-logs/$target.log"
  local started=$SECONDS status=0
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target/" \
    "$build/fuzz-corpus/$target" "$root/tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  local last
  last=$(grep -a -E '^#[0-9]+' "$log" | tail -1 || true)
  printf '%-24s %4ss exit %s  %s\n' "$target" $((SECONDS - started)) "$status" "$last"
  return $status
}
export -f run_one

printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$build" "$seconds" "$root"
