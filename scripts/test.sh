#!/usr/bin/env bash
# Set up, build everything, and run every test through CTest: host unit tests
# (plain and under the sanitizers), boots of the image under QEMU, and the
# in-kernel suites.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja >/dev/null
ninja -C build
ctest --test-dir build --output-on-failure -j "$jobs"
