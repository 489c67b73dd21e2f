#!/usr/bin/env python3
"""Turns the symbol list of a first link into the image's symbol table.

Only text symbols go in: their addresses do not move when the table is added,
because the table sits after the text."""
import sys


def emit(entries):
    out = ['\t.section .kallsyms, "a"', '\t.balign 8', '\t.globl kallsyms_num_syms',
           'kallsyms_num_syms:', '\t.quad %d' % len(entries),
           '\t.globl kallsyms_addresses', 'kallsyms_addresses:']
    for addr, _ in entries:
        out.append('\t.quad 0x%x' % addr)
    out += ['\t.globl kallsyms_name_offsets', 'kallsyms_name_offsets:']
    off = 0
    for _, name in entries:
        out.append('\t.long %d' % off)
        off += len(name) + 1
    out += ['\t.globl kallsyms_names', 'kallsyms_names:']
    for _, name in entries:
        out.append('\t.asciz "%s"' % name)
    out.append('\t.section .note.GNU-stack, "", @progbits')
    return '\n'.join(out) + '\n'


def plain_name(name):
    """The function's name as people write it: no parameter list."""
    name = name.replace('(anonymous namespace)::', '')
    cut = name.find('(')
    if cut > 0:
        name = name[:cut]
    if not all(c.isalnum() or c in '_.:<>~,*& $' for c in name):
        return None
    return name.replace('"', '')


def main():
    if sys.argv[1] == '--empty':
        sys.stdout.write(emit([]))
        return
    entries = []
    seen = set()
    with open(sys.argv[1]) as f:
        for line in f:
            parts = line.rstrip('\n').split(' ', 2)
            if len(parts) != 3:
                continue
            addr, kind, name = parts
            name = plain_name(name)
            if not name:
                continue
            if kind not in 'TtWw':
                continue
            a = int(addr, 16)
            if a < 0xffffffff80000000 or name.startswith('.L') or (a, name) in seen:
                continue
            seen.add((a, name))
            entries.append((a, name))
    entries.sort()
    sys.stdout.write(emit(entries))


main()
