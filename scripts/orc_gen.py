#!/usr/bin/env python3
"""Builds the image's unwind tables from a first link.

The compiler describes, for every instruction of C++ code, where the caller's
stack pointer (the CFA), frame base and return address are (call-frame
information in .eh_frame). Hand-written assembly describes its few frames
with hint records (section .unwind_hints, see asm/unwind_hints.h). This tool
turns both into three tables: instruction addresses (self-relative 32-bit
words, sorted), the parallel 6-byte entries, and room for the block lookup
table that the kernel fills at boot.

Usage: orc_gen.py IMAGE > orc.S       (IMAGE: the first link, with .eh_frame)
       orc_gen.py --empty > orc.S
"""
import struct
import subprocess
import sys

REG_UNDEFINED, REG_PREV_SP, REG_DX, REG_DI, REG_BP, REG_SP, REG_R10, REG_R13 = 0, 1, 2, 3, 4, 5, 6, 7
REG_BP_INDIRECT, REG_SP_INDIRECT = 8, 9
TYPE_CALL, TYPE_REGS, TYPE_REGS_PARTIAL = 0, 1, 2

CFA_REGS = {'rsp': REG_SP, 'rbp': REG_BP, 'r10': REG_R10, 'r13': REG_R13, 'rdi': REG_DI, 'rdx': REG_DX}
LOOKUP_BLOCK = 256
HINT_SIZE = 16


def undefined(end=0):
    return (0, 0, REG_UNDEFINED, REG_UNDEFINED, TYPE_CALL, end)


def parse_offset(text, base):
    """'rsp+8' -> (rsp, 8); 'c-16' -> ('c', -16)."""
    if not text.startswith(base):
        return None
    rest = text[len(base):]
    return int(rest) if rest else 0


def entry_from_row(cfa, rbp, ra):
    """One CFI row as an ORC entry, or the undefined entry if it can't be said."""
    reg = None
    for name, code in CFA_REGS.items():
        if cfa.startswith(name + '+') or cfa.startswith(name + '-'):
            reg = code
            off = int(cfa[len(name):])
            break
    if reg is None or ra != 'c-8' or not -32768 <= off <= 32767:
        return undefined()
    if rbp.startswith('c'):
        bp_reg, bp_off = REG_PREV_SP, int(rbp[1:])
    else:
        bp_reg, bp_off = REG_UNDEFINED, 0
    return (off, bp_off, reg, bp_reg, TYPE_CALL, 0)


def read_cfi(image):
    """(start, end, [(addr, entry), ...]) per function described by CFI."""
    out = subprocess.run(['readelf', '--debug-dump=frames-interp', image], check=True,
                         stdout=subprocess.PIPE, universal_newlines=True).stdout
    fdes = []
    cur = None
    cols = None
    for line in out.splitlines():
        if ' FDE ' in line and 'pc=' in line:
            rng = line.split('pc=')[1].split('..')
            cur = (int(rng[0], 16), int(rng[1], 16), [])
            fdes.append(cur)
            cols = None
            continue
        if ' CIE ' in line:
            cur = None
            continue
        if cur is None:
            continue
        words = line.split()
        if not words:
            continue
        if words[0] == 'LOC':
            cols = words
            continue
        if cols is None:
            continue
        try:
            addr = int(words[0], 16)
        except ValueError:
            continue
        row = dict(zip(cols, words))
        cur[2].append((addr, entry_from_row(row.get('CFA', ''), row.get('rbp', 'u'), row.get('ra', 'u'))))
    return [f for f in fdes if f[0] != f[1]]


def elf_section(image, wanted):
    """Contents of one section of a 64-bit little-endian ELF file, or b''."""
    with open(image, 'rb') as f:
        data = f.read()
    shoff, = struct.unpack_from('<Q', data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from('<HHH', data, 0x3a)
    def sh(i):
        return struct.unpack_from('<IIQQQQIIQQ', data, shoff + i * shentsize)
    strtab = sh(shstrndx)
    for i in range(shnum):
        s = sh(i)
        name_end = data.index(b'\0', strtab[4] + s[0])
        if data[strtab[4] + s[0]:name_end].decode() == wanted:
            return data[s[4]:s[4] + s[5]]
    return b''


def read_hints(image):
    """Hints of the hand-written assembly: (addr, entry)."""
    raw = elf_section(image, '.unwind_hints')
    hints = []
    for i in range(0, len(raw) - HINT_SIZE + 1, HINT_SIZE):
        addr, sp_off, sp_reg, typ, end = struct.unpack_from('<QhBBB', raw, i)
        if sp_reg == REG_UNDEFINED:
            hints.append((addr, undefined(end)))
        else:
            hints.append((addr, (sp_off, 0, sp_reg, REG_UNDEFINED, typ, end)))
    return hints


def build(image):
    entries = {}
    fdes = read_cfi(image)
    starts = {f[0] for f in fdes}
    for start, end, rows in fdes:
        # The common start of every function: just called, nothing pushed.
        entries[start] = (8, 0, REG_SP, REG_UNDEFINED, TYPE_CALL, 0)
        for addr, e in rows:
            entries[addr] = e
        # Past the function: nothing is known, unless another one starts.
        if end not in starts:
            entries.setdefault(end, undefined())
    for addr, e in read_hints(image):
        entries[addr] = e
    # Drop entries that repeat the one before them.
    out = []
    prev = None
    for addr in sorted(entries):
        if entries[addr] != prev:
            out.append((addr, entries[addr]))
            prev = entries[addr]
    return out


def pack(e):
    sp_off, bp_off, sp_reg, bp_reg, typ, end = e
    return struct.pack('<hhBB', sp_off, bp_off, sp_reg | (bp_reg << 4), typ | (end << 2))


def text_range(image):
    out = subprocess.run(['nm', image], check=True, stdout=subprocess.PIPE, universal_newlines=True).stdout
    syms = {}
    for line in out.splitlines():
        p = line.split()
        if len(p) == 3 and p[2] in ('_stext', '_etext'):
            syms[p[2]] = int(p[0], 16)
    return syms['_stext'], syms['_etext']


def emit(table, lookup_slots):
    lines = ['\t.section .kallsyms, "aw"', '\t.balign 4',
             '\t.globl __start_orc_unwind_ip', '__start_orc_unwind_ip:']
    for addr, _ in table:
        lines.append('\t.long 0x%x - .' % addr)
    lines += ['\t.globl __stop_orc_unwind_ip', '__stop_orc_unwind_ip:',
              '\t.globl __start_orc_unwind', '__start_orc_unwind:']
    for _, e in table:
        lines.append('\t.byte ' + ', '.join('0x%02x' % b for b in pack(e)))
    lines += ['\t.globl __stop_orc_unwind', '__stop_orc_unwind:', '\t.balign 4',
              '\t.globl orc_lookup', 'orc_lookup:', '\t.fill %d, 4, 0' % lookup_slots,
              '\t.globl orc_lookup_end', 'orc_lookup_end:',
              '\t.section .note.GNU-stack, "", @progbits']
    return '\n'.join(lines) + '\n'


def main():
    if sys.argv[1] == '--empty':
        sys.stdout.write(emit([], 0))
        return
    image = sys.argv[1]
    table = build(image)
    stext, etext = text_range(image)
    slots = (etext - stext + LOOKUP_BLOCK - 1) // LOOKUP_BLOCK + 1
    sys.stdout.write(emit(table, slots))


main()
