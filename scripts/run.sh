#!/usr/bin/env bash
# Set up, build, and boot the image under QEMU with the serial console on this
# terminal. Extra arguments are added to the kernel command line.
# Leave QEMU with Ctrl-A X.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
ninja -C build image
initrd=()
[ -n "${TARVO_INITRD:-}" ] && initrd=(-initrd "$TARVO_INITRD")
exec qemu-system-x86_64 -machine q35 -cpu max -m 256M -smp "${TARVO_SMP:-1}" \
  -display none -vga none -nic none -serial mon:stdio -no-reboot \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
  -kernel build/vmtarvo "${initrd[@]}" -append "console=ttyS0 $*"
