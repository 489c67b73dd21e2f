#!/usr/bin/env python3
"""Sorts the exception table of a linked image in place.

Entries are three 32-bit words: the faulting instruction and the fix-up,
each relative to its own field, and the handler data. Moving an entry moves
its fields, so both offsets are re-based. Afterwards the flag
main_extable_sort_needed is cleared, so the kernel does not sort again.

Usage: sortextable.py IMAGE
"""
import struct
import subprocess
import sys


def symbols(image):
    out = subprocess.run(['nm', image], check=True, stdout=subprocess.PIPE, universal_newlines=True).stdout
    syms = {}
    for line in out.splitlines():
        p = line.split()
        if len(p) == 3:
            syms[p[2]] = int(p[0], 16)
    return syms


def file_offset(data, vaddr):
    """File offset of a virtual address, from the loadable segments."""
    phoff, = struct.unpack_from('<Q', data, 0x20)
    phentsize, phnum = struct.unpack_from('<HH', data, 0x36)
    for i in range(phnum):
        p_type, _, p_offset, p_vaddr, _, p_filesz, _, _ = struct.unpack_from('<IIQQQQQQ', data, phoff + i * phentsize)
        if p_type == 1 and p_vaddr <= vaddr < p_vaddr + p_filesz:
            return p_offset + (vaddr - p_vaddr)
    raise SystemExit('sortextable: 0x%x is not in a loaded segment' % vaddr)


def main():
    image = sys.argv[1]
    syms = symbols(image)
    start, stop = syms['__start___ex_table'], syms['__stop___ex_table']
    with open(image, 'rb') as f:
        data = bytearray(f.read())
    if stop > start:
        off = file_offset(data, start)
        entries = []
        for i in range((stop - start) // 12):
            insn, fixup, kind = struct.unpack_from('<iiI', data, off + 12 * i)
            field = start + 12 * i
            entries.append((field + insn, field + 4 + fixup, kind))
        entries.sort(key=lambda e: e[0])
        for i, (insn, fixup, kind) in enumerate(entries):
            field = start + 12 * i
            struct.pack_into('<iiI', data, off + 12 * i, insn - field, fixup - (field + 4), kind)
    flag = syms.get('main_extable_sort_needed')
    if flag is not None:
        struct.pack_into('<I', data, file_offset(data, flag), 0)
    with open(image, 'wb') as f:
        f.write(data)


main()
