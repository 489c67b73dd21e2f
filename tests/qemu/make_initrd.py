#!/usr/bin/env python3
"""Writes small initial RAM disk images for the boot tests.

  make_initrd.py OUT plain             some bytes, no trailer
  make_initrd.py OUT bootconfig good   data, size, sum, magic, 2 bytes of padding
  make_initrd.py OUT bootconfig badsum the same with a wrong sum
  make_initrd.py OUT bootconfig toobig a size larger than the image"""
import struct
import sys

out, kind = sys.argv[1], sys.argv[2]
body = b'\0' * 4096
if kind == 'plain':
    data = body
else:
    variant = sys.argv[3]
    config = b'kernel.key = value\n'
    size = len(config)
    csum = sum(config) & 0xffffffff
    if variant == 'badsum':
        csum ^= 1
    if variant == 'toobig':
        size = 1 << 20
    data = body + config + struct.pack('<II', size, csum) + b'#BOOTCONFIG\n' + b'\0\0'
with open(out, 'wb') as f:
    f.write(data)
