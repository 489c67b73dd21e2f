#!/usr/bin/env python3
"""Boots the image under QEMU, captures the serial console and checks it.

Expected lines are regular expressions matched in order against the lines of
the console output. The run ends when QEMU exits (a reboot or the debug-exit
device), when a --stop-at line appears, or at the timeout. The verdict is the
expected lines, the forbidden lines and QEMU's exit status together."""
import argparse
import json
import os
import re
import selectors
import socket
import subprocess
import sys
import tempfile
import time

BASE = ['-machine', 'q35', '-cpu', 'max', '-m', '256M', '-smp', '1', '-display', 'none', '-vga', 'none',
        '-nic', 'none', '-serial', 'stdio', '-monitor', 'none', '-no-reboot',
        '-device', 'isa-debug-exit,iobase=0xf4,iosize=0x04']

# The debug-exit device turns a written value v into exit status (v << 1) | 1.
KTEST_PASS = (0x10 << 1) | 1


def machine(args):
    """The base machine with the run's own memory size, processor count and extra arguments."""
    base = list(BASE)
    base[base.index('-m') + 1] = args.mem
    base[base.index('-smp') + 1] = args.smp
    return base + args.qemu_arg


def boot(args, append):
    cmd = [args.qemu] + machine(args) + ['-kernel', args.kernel, '-append', append]
    if args.initrd:
        cmd += ['-initrd', args.initrd]
    if args.icount:
        cmd += ['-icount', 'shift=0,sleep=off', '-seed', '1']
    qmp_path = None
    triggers = []
    if args.qmp_at:
        qmp_path = os.path.join(tempfile.mkdtemp(prefix='tarvo-qmp-'), 'qmp.sock')
        cmd += ['-qmp', 'unix:%s,server=on,wait=off' % qmp_path]
        for spec in args.qmp_at:
            pattern, _, command = spec.partition('=>')
            triggers.append((re.compile(pattern.encode()), command))
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    sel = selectors.DefaultSelector()
    sel.register(proc.stdout, selectors.EVENT_READ)
    out = b''
    deadline = time.monotonic() + args.timeout
    stop = re.compile(args.stop_at.encode()) if args.stop_at else None
    stopped = timed_out = False
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            timed_out = True
            break
        if not sel.select(timeout=min(left, 0.5)):
            if proc.poll() is not None:
                break
            continue
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        out += chunk
        for trig in list(triggers):
            if any(trig[0].search(l) for l in out.split(b'\n')[:-1]):
                qmp_send(qmp_path, trig[1])
                triggers.remove(trig)
        if stop and any(stop.search(l) for l in out.split(b'\n')[:-1]):
            stopped = True
            break
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    text = out.decode('utf-8', 'replace').replace('\r\n', '\n')
    return text, proc.returncode, stopped, timed_out


def qmp_send(path, command):
    """Send one QMP command (by name, no arguments) to the machine."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    f = s.makefile('rw')
    f.readline()
    for c in ('qmp_capabilities', command):
        f.write(json.dumps({'execute': c}) + '\n')
        f.flush()
        f.readline()
    s.close()


def check(text, args):
    lines = text.split('\n')
    pos = 0
    errors = []
    for exp in args.expect:
        rx = re.compile(exp)
        while pos < len(lines) and not rx.search(lines[pos]):
            pos += 1
        if pos == len(lines):
            errors.append('expected line not found (in order): %r' % exp)
            break
        pos += 1
    for bad in args.forbid:
        rx = re.compile(bad)
        for l in lines:
            if rx.search(l):
                errors.append('forbidden line present: %r' % l)
    return errors


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--qemu', default='qemu-system-x86_64')
    ap.add_argument('--kernel', required=True)
    ap.add_argument('--initrd')
    ap.add_argument('--mem', default='256M', help='guest memory (-m)')
    ap.add_argument('--smp', default='1', help='processors (-smp)')
    ap.add_argument('--qemu-arg', action='append', default=[],
                    help='one more QEMU argument, given as --qemu-arg=-numa and so on')
    ap.add_argument('--append', default='')
    ap.add_argument('--timeout', type=float, default=120)
    ap.add_argument('--icount', action='store_true')
    ap.add_argument('--expect', action='append', default=[])
    ap.add_argument('--forbid', action='append', default=[])
    ap.add_argument('--stop-at', help='end the run when a line matches')
    ap.add_argument('--exit', type=int, help='expected QEMU exit status')
    ap.add_argument('--ktest', help='run these in-kernel suites and expect them to pass')
    ap.add_argument('--twice-identical', action='store_true',
                    help='boot twice and require byte-identical console output')
    ap.add_argument('--log', help='write the console output here')
    ap.add_argument('--qmp-at', action='append', default=[],
                    help='PATTERN=>COMMAND: send a QMP command (such as inject-nmi) when a console line matches')
    args = ap.parse_args()

    append = args.append
    if args.ktest:
        append = (append + ' ktest=' + args.ktest).strip()
        args.expect.append(r'ktest: \d+ passed, 0 failed')
        args.forbid.append(r'ktest: FAIL')
        if args.exit is None:
            args.exit = KTEST_PASS

    text, status, stopped, timed_out = boot(args, append)
    errors = []
    if args.twice_identical:
        text2, _, _, _ = boot(args, append)
        if text != text2:
            a, b = text.split('\n'), text2.split('\n')
            for i, (x, y) in enumerate(zip(a, b)):
                if x != y:
                    errors.append('runs differ at line %d: %r != %r' % (i + 1, x, y))
                    break
            else:
                errors.append('runs differ in length: %d != %d lines' % (len(a), len(b)))
    if args.log:
        with open(args.log, 'w') as f:
            f.write(text)
    errors += check(text, args)
    if timed_out:
        errors.append('timed out after %ss' % args.timeout)
    elif not stopped and args.exit is not None and status != args.exit:
        errors.append('QEMU exit status %d, expected %d' % (status, args.exit))
    if errors:
        sys.stdout.write(text)
        sys.stdout.write('\n----\n' + '\n'.join(errors) + '\n')
        return 1
    return 0


sys.exit(main())
