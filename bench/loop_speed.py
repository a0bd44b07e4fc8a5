#!/usr/bin/env python3
"""Times each loop workload that bench/loops.py wrote into DIR, with native code (the
default) and with the microstep loop alone (MPSIM_ENGINE=interpreter), runs of the two taken
in turn so that a change of the processor's speed falls on both, and prints the medians, ns
per microstep and default/interpreter. Given loop-limits (bench/loop_limits.cpp), each run of
a shape also times its hand-written limit, and the default over its limit is printed. That
limit is a loop's round in a process already running, so a shape's own ns per microstep is
taken the same way: the whole run less a run of half as many microsteps (--limit), over the
microsteps between them, which leaves out starting the process and finding the loop.

Usage: bench/loop_speed.py MPSIM DIR RUNS [LOOP_LIMITS]"""
import os
import statistics
import subprocess
import sys
import time


def seconds(command, cwd, env):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    mpsim, root, runs = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    limits = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
    pin = ['taskset', '-c', str(os.cpu_count() - 1)] if os.path.exists('/usr/bin/taskset') else []
    plain = dict(os.environ)
    plain.pop('MPSIM_ENGINE', None)
    alone = dict(plain, MPSIM_ENGINE='interpreter')
    print('%-15s %11s %11s %8s %9s' % ('loop workload', 'default ms', 'interp. ms', 'ns/step',
                                       'def/int') + ('  default/limit (ns/step: in the loop, the limit)' if limits else ''))
    for name in sorted(os.listdir(root)):
        d = os.path.join(root, name)
        command = pin + [mpsim] + open(os.path.join(d, 'args')).read().split()
        clocks = int(subprocess.run(command, cwd=d, env=plain, capture_output=True, text=True)
                     .stdout.splitlines()[-1].split()[2])
        args = open(os.path.join(d, 'args')).read().split()
        if '--limit' in args:
            del args[args.index('--limit'):args.index('--limit') + 2]
        half = pin + [mpsim] + args + ['--limit', str(clocks // 2)]
        a, b, limit, steady = [], [], [], []
        for _ in range(runs):
            if limits:
                out = subprocess.run(pin + [limits, name], capture_output=True, text=True).stdout
                limit += [float(out.split()[1])] if out else []
            a.append(seconds(command, d, plain))
            b.append(seconds(command, d, alone))
            if limit:
                steady.append(a[-1] - seconds(half, d, plain))
        ta, tb = statistics.median(a), statistics.median(b)
        line = '%-15s %11.1f %11.1f %8.3f %9.2f' % (name, ta * 1e3, tb * 1e3, ta * 1e9 / clocks, ta / tb)
        if limit:
            ns, own = statistics.median(limit), statistics.median(steady) * 1e9 / (clocks - clocks // 2)
            line += '  %.2f (%.3f against %.3f)' % (own / ns, own, ns)
        print(line)


if __name__ == '__main__':
    main()
