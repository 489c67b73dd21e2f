#!/bin/sh
# A short fuzz run: the seed corpus, then a few seconds of mutation. New
# inputs go to a scratch directory, never into the repository's corpus.
set -e
target=$1 corpus=$2 secs=${FUZZ_SECONDS:-3}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
exec "$target" -max_total_time="$secs" -seed=1 -rss_limit_mb=1024 -print_final_stats=1 \
  -artifact_prefix="$scratch/" "$scratch" "$corpus"
