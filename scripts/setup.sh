#!/usr/bin/env bash
# Installs everything the build, the emulator runs and the tests need, from Debian packages.
# Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
  build-essential g++ clang libclang-rt-14-dev cmake ninja-build ccache python3 cpio
  qemu-system-x86 busybox-static
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libzstd-dev zlib1g-dev liblz4-dev liblzma-dev libbz2-dev libgcrypt20-dev libxxhash-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: need root to install: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
