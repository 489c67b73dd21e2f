#!/usr/bin/env python3
"""Checks on the linked image: text did not move between the two links, and
there are no global constructors."""
import sys


def text_symbols(path):
    syms = {}
    with open(path) as f:
        for line in f:
            parts = line.rstrip('\n').split(' ', 2)
            if len(parts) == 3 and parts[1] in 'Tt':
                syms[parts[2]] = parts[0]
    return syms


first, final = text_symbols(sys.argv[1]), text_symbols(sys.argv[2])
moved = [n for n, a in first.items() if final.get(n) != a]
if moved:
    sys.exit('check_image: text moved between links: ' + ', '.join(moved[:5]))
ctors = [n for n in final if n.startswith('_GLOBAL__sub_I') or n.startswith('global constructors')]
if ctors:
    sys.exit('check_image: global constructors in the image: ' + ', '.join(ctors[:5]))
