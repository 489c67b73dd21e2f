#!/usr/bin/env python3
"""Checks on the linked image: text did not move between the links, and
there are no global constructors. With --all, no symbol at all moved (the
symbol table then describes the final image exactly)."""
import sys


def symbols(path, kinds):
    syms = {}
    with open(path) as f:
        for line in f:
            parts = line.rstrip('\n').split(' ', 2)
            if len(parts) == 3 and (kinds is None or parts[1] in kinds):
                syms[parts[2]] = parts[0]
    return syms


args = sys.argv[1:]
everything = args[0] == '--all'
if everything:
    args = args[1:]
kinds = None if everything else 'Tt'
first, final = symbols(args[0], kinds), symbols(args[1], kinds)
moved = [n for n, a in first.items() if final.get(n) != a]
if moved:
    what = 'symbols' if everything else 'text'
    sys.exit('check_image: %s moved between links: %s' % (what, ', '.join(moved[:5])))
ctors = [n for n in final if n.startswith('_GLOBAL__sub_I') or n.startswith('global constructors')]
if ctors:
    sys.exit('check_image: global constructors in the image: ' + ', '.join(ctors[:5]))
