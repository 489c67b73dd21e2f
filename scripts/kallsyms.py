#!/usr/bin/env python3
"""Turns the symbol list of a link into the image's compressed symbol table.

Every symbol of the image, in address order, is stored as its type letter
and name written with up to 256 tokens (every character that occurs, then
the most frequent substrings, found by merging frequent neighbour pairs).
Addresses are 32-bit offsets from the start of text; a name-order index
allows lookups by name in logarithmic time. After the eight tables the
kernel reads come the byte offset of every entry, so that an address lookup
finds its name without skipping entries from the last marker, and the length
of every token (at most eight characters), so that a token is copied with
one move.

Usage: kallsyms.py NM-OUTPUT > kallsyms.S     (nm -n output of the link)
       kallsyms.py --empty > kallsyms.S
"""
import sys
from collections import Counter

MAX_TOKENS = 256
# Longest token: readers copy a token with one 8-byte move.
MAX_TOKEN_LEN = 8


def plain_name(name):
    """The function's name as people write it: no parameter list."""
    name = name.replace('(anonymous namespace)::', '')
    cut = name.find('(')
    if cut > 0:
        name = name[:cut]
    if not name or not all(32 <= ord(c) < 127 for c in name):
        return None
    return name


def read_symbols(path):
    syms = []
    seen = set()
    stext = None
    end = None
    with open(path) as f:
        for line in f:
            parts = line.rstrip('\n').split(' ', 2)
            if len(parts) != 3:
                continue
            addr, kind, name = parts
            if name == '_stext':
                stext = int(addr, 16)
            if name == '_end':
                end = int(addr, 16)
            if kind in 'aNUwv' or name.startswith('.L') or name.startswith('__kstrtab'):
                continue
            name = plain_name(name)
            if not name:
                continue
            a = int(addr, 16)
            if (a, name) in seen:
                continue
            seen.add((a, name))
            syms.append((a, kind, name))
    # The image proper: from the start of text to its end.
    syms = [s for s in syms if stext is not None and stext <= s[0] and (end is None or s[0] < end)]
    syms.sort(key=lambda s: s[0])
    return syms, stext


def build_tokens(strings):
    """Token strings and each input as a list of token numbers."""
    chars = sorted({c for s in strings for c in s})
    tokens = list(chars)
    index = {c: i for i, c in enumerate(tokens)}
    seqs = [[index[c] for c in s] for s in strings]
    while len(tokens) < MAX_TOKENS:
        pairs = Counter()
        for q in seqs:
            for i in range(len(q) - 1):
                if len(tokens[q[i]]) + len(tokens[q[i + 1]]) <= MAX_TOKEN_LEN:
                    pairs[(q[i], q[i + 1])] += 1
        if not pairs:
            break
        # Several merges per round keep the build quick.
        chosen = []
        used = set()
        for (a, b), n in pairs.most_common(16):
            if n < 3 or len(tokens) + len(chosen) >= MAX_TOKENS:
                break
            if a in used or b in used:
                continue
            chosen.append((a, b))
            used.update((a, b))
        if not chosen:
            break
        merge = {}
        for a, b in chosen:
            merge[(a, b)] = len(tokens)
            tokens.append(tokens[a] + tokens[b])
        for k, q in enumerate(seqs):
            out = []
            i = 0
            while i < len(q):
                if i + 1 < len(q) and (q[i], q[i + 1]) in merge:
                    out.append(merge[(q[i], q[i + 1])])
                    i += 2
                else:
                    out.append(q[i])
                    i += 1
            seqs[k] = out
    return tokens, seqs


def header(n):
    if n < 128:
        return [n]
    return [0x80 | (n & 0x7f), n >> 7]


def emit(syms, stext):
    strings = [kind + name for _, kind, name in syms]
    tokens, seqs = build_tokens(strings) if syms else ([], [])
    base = stext or 0
    out = ['\t.section .kallsyms, "a"', '\t.balign 8']

    out += ['\t.globl kallsyms_offsets', 'kallsyms_offsets:']
    for a, _, _ in syms:
        v = -1 - (a - base)
        out.append('\t.long %d' % v)
    out += ['\t.balign 8', '\t.globl kallsyms_relative_base', 'kallsyms_relative_base:', '\t.quad 0x%x' % base]
    out += ['\t.balign 8', '\t.globl kallsyms_num_syms', 'kallsyms_num_syms:', '\t.long %d' % len(syms), '\t.long 0']

    out += ['\t.balign 8', '\t.globl kallsyms_names', 'kallsyms_names:']
    markers = []
    entry_offsets = []
    off = 0
    for i, q in enumerate(seqs):
        if i % 256 == 0:
            markers.append(off)
        entry_offsets.append(off)
        b = header(len(q)) + q
        out.append('\t.byte ' + ','.join(str(x) for x in b))
        off += len(b)

    out += ['\t.balign 8', '\t.globl kallsyms_markers', 'kallsyms_markers:']
    for m in markers:
        out.append('\t.long %d' % m)

    # Positions in byte-wise order of the names (without type letter),
    # equal names by index.
    order = sorted(range(len(syms)), key=lambda i: (syms[i][2].encode(), i))
    out += ['\t.balign 8', '\t.globl kallsyms_seqs_of_names', 'kallsyms_seqs_of_names:']
    for i in order:
        out.append('\t.byte %d,%d,%d' % ((i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff))

    tokens = tokens + [''] * (MAX_TOKENS - len(tokens))
    out += ['\t.balign 8', '\t.globl kallsyms_token_table', 'kallsyms_token_table:']
    idx = []
    off = 0
    for t in tokens:
        idx.append(off)
        out.append('\t.asciz "%s"' % t.replace('\\', '\\\\').replace('"', '\\"'))
        off += len(t) + 1
    # Readers copy tokens eight bytes at a time.
    out.append('\t.fill 8, 1, 0')
    out += ['\t.balign 8', '\t.globl kallsyms_token_index', 'kallsyms_token_index:']
    for i in idx:
        out.append('\t.short %d' % i)
    out += ['\t.balign 8', '\t.globl kallsyms_entry_offsets', 'kallsyms_entry_offsets:']
    for o in entry_offsets:
        out.append('\t.long %d' % o)
    out += ['\t.balign 8', '\t.globl kallsyms_token_lens', 'kallsyms_token_lens:']
    for t in tokens:
        out.append('\t.byte %d' % len(t))
    out.append('\t.section .note.GNU-stack, "", @progbits')
    return '\n'.join(out) + '\n'


def main():
    if sys.argv[1] == '--empty':
        sys.stdout.write(emit([], 0))
        return
    syms, stext = read_symbols(sys.argv[1])
    sys.stdout.write(emit(syms, stext))


main()
