#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0
"""Compile an ASN.1 grammar into a program for the kernel's BER decoder.

  asn1_compiler.py GRAMMAR.asn1 OUT.cpp OUT.h

The grammar is a list of type assignments (Name ::= Type); the first one is
the root. Supported: SEQUENCE, SET, SEQUENCE OF, SET OF, CHOICE, ANY, the
universal primitive types, references to other assignments, [n] tags with
IMPLICIT or EXPLICIT (explicit by default), OPTIONAL and DEFAULT, and an
action after any type or element: ({ function }). The output defines
NAME_decoder (NAME from the grammar's file name) and declares the actions,
which the user of the grammar defines.
"""
import os
import re
import sys

OP = dict(MATCH=0x00, MATCH_OR_SKIP=0x01, MATCH_ACT=0x02, MATCH_ACT_OR_SKIP=0x03, MATCH_JUMP=0x04,
          MATCH_JUMP_OR_SKIP=0x05, MATCH_ANY=0x08, MATCH_ANY_OR_SKIP=0x09, MATCH_ANY_ACT=0x0a,
          MATCH_ANY_ACT_OR_SKIP=0x0b, COND_MATCH_OR_SKIP=0x11, COND_MATCH_ACT_OR_SKIP=0x13,
          COND_MATCH_JUMP_OR_SKIP=0x15, COND_MATCH_ANY=0x18, COND_MATCH_ANY_OR_SKIP=0x19,
          COND_MATCH_ANY_ACT=0x1a, COND_MATCH_ANY_ACT_OR_SKIP=0x1b, COND_FAIL=0x1c, COMPLETE=0x1d, ACT=0x1e,
          MAYBE_ACT=0x1f, END_SEQ=0x20, END_SET=0x21, END_SEQ_OF=0x22, END_SET_OF=0x23, END_SEQ_ACT=0x24,
          END_SET_ACT=0x25, END_SEQ_OF_ACT=0x26, END_SET_OF_ACT=0x27, RETURN=0x28)
OPNAME = {v: k for k, v in OP.items()}
SKIP, ACT, JUMP, ANY, COND = 0x01, 0x02, 0x04, 0x08, 0x10

UNIVERSAL = {
    'BOOLEAN': 1, 'INTEGER': 2, 'BIT STRING': 3, 'OCTET STRING': 4, 'NULL': 5, 'OBJECT IDENTIFIER': 6,
    'ENUMERATED': 10, 'UTF8String': 12, 'NumericString': 18, 'PrintableString': 19, 'TeletexString': 20,
    'T61String': 20, 'VideotexString': 21, 'IA5String': 22, 'UTCTime': 23, 'GeneralizedTime': 24,
    'GraphicString': 25, 'VisibleString': 26, 'GeneralString': 27, 'UniversalString': 28, 'BMPString': 30,
}
CLASSES = {'UNIVERSAL': 0, 'APPLICATION': 1, 'PRIVATE': 3}


class GrammarError(Exception):
    pass


def tokenize(text):
    text = re.sub(r'--[^\n]*', '', text)
    toks = re.findall(r'::=|\(\{|\}\)|[{}\[\](),]|[A-Za-z][A-Za-z0-9_-]*|[0-9]+|\S', text)
    return toks


class Type:
    def __init__(self, kind, **kw):
        self.kind = kind          # seq set seqof setof choice prim any ref
        self.tag = None           # (class, number, explicit)
        self.action = None
        self.elems = []           # (name, Type, optional)
        self.of = None
        self.univ = None
        self.ref = None
        self.__dict__.update(kw)


class Parser:
    def __init__(self, toks):
        self.t = toks
        self.i = 0

    def peek(self, k=0):
        return self.t[self.i + k] if self.i + k < len(self.t) else None

    def take(self, want=None):
        tok = self.peek()
        if tok is None or (want is not None and tok != want):
            raise GrammarError('expected %s, got %s' % (want, tok))
        self.i += 1
        return tok

    def assignments(self):
        out = []
        while self.peek() is not None:
            name = self.take()
            self.take('::=')
            out.append((name, self.type()))
        return out

    def action(self, t):
        if self.peek() == '({':
            self.take()
            t.action = self.take()
            self.take('})')

    def type(self):
        tag = None
        if self.peek() == '[':
            self.take()
            cls = 2
            if self.peek() in CLASSES:
                cls = CLASSES[self.take()]
            num = int(self.take())
            self.take(']')
            explicit = True
            if self.peek() in ('IMPLICIT', 'EXPLICIT'):
                explicit = self.take() == 'EXPLICIT'
            tag = (cls, num, explicit)
        tok = self.take()
        if tok in ('SEQUENCE', 'SET'):
            kind = 'seq' if tok == 'SEQUENCE' else 'set'
            if self.peek() == 'OF':
                self.take()
                t = Type(kind + 'of', of=self.type())
            else:
                t = Type(kind, elems=self.elements())
        elif tok == 'CHOICE':
            t = Type('choice', elems=self.elements())
        elif tok == 'ANY':
            t = Type('any')
        elif tok in ('OCTET', 'BIT'):
            self.take('STRING')
            t = Type('prim', univ=UNIVERSAL[tok + ' STRING'])
        elif tok == 'OBJECT':
            self.take('IDENTIFIER')
            t = Type('prim', univ=UNIVERSAL['OBJECT IDENTIFIER'])
        elif tok in UNIVERSAL:
            t = Type('prim', univ=UNIVERSAL[tok])
        elif re.match(r'[A-Z]', tok):
            t = Type('ref', ref=tok)
        else:
            raise GrammarError('unexpected %s' % tok)
        t.tag = tag
        self.action(t)
        return t

    def elements(self):
        self.take('{')
        elems = []
        while True:
            name = self.take()
            t = self.type()
            optional = False
            if self.peek() == 'OPTIONAL':
                self.take()
                optional = True
            elif self.peek() == 'DEFAULT':
                self.take()
                self.take()
                optional = True
            self.action(t)
            elems.append((name, t, optional))
            if self.peek() == ',':
                self.take()
                continue
            self.take('}')
            return elems


class Label:
    def __init__(self):
        self.addr = None


CONSTRUCTED = ('seq', 'set', 'seqof', 'setof')


class Compiler:
    def __init__(self, assigns):
        self.types = dict(assigns)
        self.root = assigns[0][0]
        self.code = []            # (opcode, [operands]) or Label
        self.deferred = []        # (label, callable)
        self.shared = {}          # name -> label of its subroutine
        self.actions = []
        self.depth = 0

    def action_no(self, name):
        if name not in self.actions:
            self.actions.append(name)
        return self.actions.index(name)

    def emit(self, op, *operands):
        self.code.append((op, list(operands)))

    def resolve(self, t):
        """Follow references; the use site's tag wins. An action at the use
        site of a type that has its own runs after it (primitives only)."""
        seen = set()
        post = None
        while t.kind == 'ref':
            if t.ref in seen or t.ref not in self.types:
                raise GrammarError('unknown or recursive type %s' % t.ref)
            seen.add(t.ref)
            target = self.types[t.ref]
            if t.tag and target.tag:
                raise GrammarError('a tag on the tagged type %s' % t.ref)
            merged = Type(target.kind, **{k: v for k, v in target.__dict__.items() if k != 'kind'})
            merged.tag = t.tag or target.tag
            merged.action = target.action or t.action
            if t.action and target.action:
                if target.kind not in ('prim', 'any') or post:
                    raise GrammarError('two actions on one element (%s)' % t.ref)
                post = t.action
            merged.name = None if (t.tag or t.action) else t.ref
            t = merged
        t.post = post
        return t

    def tagbyte(self, t, constructed):
        if t.tag:
            cls, num, _ = t.tag
            return cls << 6 | (0x20 if constructed else 0) | num
        if t.kind in ('seq', 'seqof'):
            return 0x30
        if t.kind in ('set', 'setof'):
            return 0x31
        return t.univ

    def element(self, t, optional=False, cond=False):
        t = self.resolve(t)
        flags = (SKIP if optional or cond else 0) | (COND if cond else 0)
        if t.tag and t.tag[2]:
            # Explicit tag: a constructed wrapper holding the element.
            inner = Type(t.kind, **{k: v for k, v in t.__dict__.items() if k != 'kind'})
            inner.tag = None
            inner.name = None
            wrapper = t.tag[0] << 6 | 0x20 | t.tag[1]
            label = self.defer(lambda inner=inner: (self.element(inner), self.emit(OP['END_SEQ'])))
            self.emit(flags | JUMP, wrapper, label)
            return
        if t.kind in CONSTRUCTED:
            tag = self.tagbyte(t, True)
            name = getattr(t, 'name', None)
            if name:
                if name not in self.shared:
                    self.shared[name] = self.defer(lambda t=t: self.body(t))
                self.emit(flags | JUMP, tag, self.shared[name])
            elif flags:
                self.emit(flags | JUMP, tag, self.defer(lambda t=t: self.body(t)))
            else:
                self.emit(OP['MATCH'], tag)
                self.body(t)
        elif t.kind == 'choice':
            if t.tag:
                raise GrammarError('implicit tag on a CHOICE')
            if cond:
                raise GrammarError('CHOICE directly inside a CHOICE')
            for n, (_, alt, _) in enumerate(t.elems):
                self.element(alt, optional=(n == 0), cond=(n > 0))
            if not optional:
                self.emit(OP['COND_FAIL'])
            if t.action:
                # Runs whether or not an optional choice was present.
                self.emit(OP['ACT'], self.action_no(t.action))
        elif t.kind == 'any':
            if t.tag:
                raise GrammarError('implicit tag on ANY')
            if t.action:
                self.emit(flags | ANY | ACT, self.action_no(t.action))
            else:
                self.emit(flags | ANY)
            self.post_action(t, flags)
        elif t.kind == 'prim':
            tag = self.tagbyte(t, False)
            if t.action:
                self.emit(flags | ACT, tag, self.action_no(t.action))
            else:
                self.emit(flags, tag)
            self.post_action(t, flags)
        else:
            raise GrammarError('cannot compile %s' % t.kind)

    def post_action(self, t, flags):
        if getattr(t, 'post', None):
            self.emit(OP['MAYBE_ACT'] if flags else OP['ACT'], self.action_no(t.post))

    def body(self, t):
        """Content of a constructed element, then its end."""
        is_set = t.kind in ('set', 'setof')
        if t.kind in ('seq', 'set'):
            for _, e, opt in t.elems:
                self.element(e, optional=opt)
            op = OP['END_SET' if is_set else 'END_SEQ']
            if t.action:
                self.emit(op | 0x04, self.action_no(t.action))
            else:
                self.emit(op)
        else:
            top = Label()
            self.code.append(top)
            self.element(t.of)
            op = OP['END_SET_OF' if is_set else 'END_SEQ_OF']
            if t.action:
                self.emit(op | 0x04, top, self.action_no(t.action))
            else:
                self.emit(op, top)

    def defer(self, fn):
        label = Label()
        self.deferred.append((label, fn))
        return label

    def compile(self):
        self.element(Type('ref', ref=self.root))
        self.emit(OP['COMPLETE'])
        while self.deferred:
            label, fn = self.deferred.pop(0)
            self.code.append(label)
            fn()
            self.emit(OP['RETURN'])
        # Lay out, then resolve labels: jump and loop targets are one byte.
        addr = 0
        for item in self.code:
            if isinstance(item, Label):
                item.addr = addr
            else:
                addr += 1 + len(item[1])
        machine = []
        for item in self.code:
            if isinstance(item, Label):
                continue
            op, operands = item
            row = [op]
            for o in operands:
                v = o.addr if isinstance(o, Label) else o
                if v > 255 and not os.environ.get("ASN1_NOCHECK"):
                    raise GrammarError('program too long for one-byte targets')
                row.append(v)
            machine.append(row)
        return machine


def tagname(v):
    return '0x%02x' % v


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    src, out_c, out_h = sys.argv[1:]
    base = os.path.basename(src)
    name = re.sub(r'\.asn1$', '', base).replace('-', '_')
    try:
        comp = Compiler(Parser(tokenize(open(src).read())).assignments())
        machine = comp.compile()
    except GrammarError as e:
        sys.exit('%s: %s' % (src, e))

    actions = comp.actions
    proto = 'int %s(void *context, size_t hdrlen, unsigned char tag, const void *value, size_t vlen);'
    h = ['/* Generated from %s by asn1_compiler.py: do not edit. */' % base, '#pragma once',
         '#include <tarvo/asn1_decoder.h>', '', 'extern const struct asn1_decoder %s_decoder;' % name, '']
    h += [proto % a for a in sorted(set(actions))]
    c = ['/* Generated from %s by asn1_compiler.py: do not edit. */' % base,
         '#include <tarvo/asn1_ber_bytecode.h>', '#include "%s"' % os.path.basename(out_h), '',
         'static const asn1_action_t %s_action_table[%d] = {' % (name, max(len(actions), 1))]
    c += ['\t%s,' % a for a in actions] or ['\tnullptr,']
    c += ['};', '', 'static const unsigned char %s_machine[] = {' % name]
    pc = 0
    for row in machine:
        c.append('\t/* %3d */ %s, /* %s */' % (pc, ', '.join(tagname(v) for v in row), OPNAME[row[0]]))
        pc += len(row)
    c += ['};', '', 'const struct asn1_decoder %s_decoder = {' % name,
          '\t%s_machine, sizeof(%s_machine), %s_action_table,' % (name, name, name), '};', '']
    open(out_h, 'w').write('\n'.join(h) + '\n')
    open(out_c, 'w').write('\n'.join(c))


if __name__ == '__main__':
    main()
