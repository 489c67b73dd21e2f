#!/bin/sh
# Runs every fuzz target for longer by hand: tests/fuzz/run_long.sh BUILD [SECONDS]
# Findings are written to fuzz-findings/<target>/ in the current directory.
set -e
build=${1:?build directory} secs=${2:-300}
root=$(cd "$(dirname "$0")/../.." && pwd)
for t in "$build"/fuzz/*_fuzz; do
  name=$(basename "$t" _fuzz)
  out=fuzz-findings/$name
  mkdir -p "$out/corpus"
  echo "== $name ($secs s)"
  "$t" -max_total_time="$secs" -artifact_prefix="$out/" "$out/corpus" "$root/tests/fuzz/corpus/$name" || true
done
