#!/usr/bin/env python3
"""A class with seeded faults: the bundled instruction set with one fault each, of the kinds
students make, run against the bundled tests with mpsim-test --suspects and with --reference
(the bundled set); prints, for each copy, the faulty instruction, the first suspect, the
instruction of its first failing case's departure, whether each names it, and the counts.

Usage: bench/seeded_faults.py MPSIM_TEST"""
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
ISA = open(os.path.join(ROOT, 'examples/isa/isa.mc')).read()
TESTS = sorted(os.path.join(ROOT, 'examples/isa/tests', f)
               for f in os.listdir(os.path.join(ROOT, 'examples/isa/tests')))

# (the instruction at fault, the kind, the text replaced, what replaces it)
FAULTS = [
    ('ADD', 'a wrong register field', 'xop 5:  T <- R[r1] + R[r2]\n        R[r1] <- T',
     'xop 5:  T <- R[r1] + R[r2]\n        R[r2] <- T'),
    ('SUB', 'a missing goto', 'xop 3:  T <- R[r1] - R[r2]\n        R[r1] <- T; goto fetch',
     'xop 3:  T <- R[r1] - R[r2]\n        R[r1] <- T'),
    ('SUB', 'a reversed operand', 'xop 3:  T <- R[r1] - R[r2]', 'xop 3:  T <- R[r2] - R[r1]'),
    ('STORE', 'a missing write', 'Mdr <- bus\n        write; goto fetch\n\n.instruction LDI',
     'Mdr <- bus\n        goto fetch\n\n.instruction LDI'),
    ('LOAD', 'an extra increment', 'op 0:   Mar <- ads\n        read\n',
     'op 0:   Mar <- ads\n        read; Pc <- Pc + 1\n'),
    ('STX', 'a stale bus', 'xop 2:  Mar <- R[r2]\n        bus <- R[r1]\n',
     'xop 2:  Mar <- R[r2]\n        nop\n'),
    ('INC', 'a wrong register field', 'xop 1:  p1 <- R[r1]', 'xop 1:  p1 <- R[r2]'),
    ('MOV', 'a wrong register field', 'R[r1] <- bus; goto fetch', 'R[r2] <- bus; goto fetch'),
    ('LDX', 'a wrong register field', 'xop 7:  T <- R[r2] + low', 'xop 7:  T <- R[r1] + low'),
    ('CMP', 'a reversed operation', 'xop 4:  T <- R[r1] - R[r2]', 'xop 4:  T <- R[r1] + R[r2]'),
    ('TST', 'a wrong register field', 'xop 6:  T <- R[r1]', 'xop 6:  T <- R[r2]'),
    ('BR', 'a wrong source', 'Pc <- ads; goto fetch', 'Pc <- Mdr; goto fetch'),
]


def main():
    mpsim_test = sys.argv[1]
    work = tempfile.mkdtemp()
    copies = []
    for k, (instruction, kind, before, after) in enumerate(FAULTS):
        assert ISA.count(before) == 1, before
        path = os.path.join(work, 'copy%02d.mc' % k)
        open(path, 'w').write(ISA.replace(before, after))
        copies.append(path)
    args = [mpsim_test, '--suspects', '--format=json', '--isa',
            os.path.join(ROOT, 'examples/isa/isa.mc')]
    for c in copies:
        args += ['-m', c]

    def first_of(extra):
        """The first suspect and the first failing case's departure of each copy."""
        out = subprocess.run(args + extra + TESTS, capture_output=True, text=True).stdout
        suspects, departs = {}, {}
        for line in out.splitlines():
            record = json.loads(line)
            if 'suspects' in record:
                suspects[record['microprogram']] = record['suspects'][0]
            elif 'departs' in record:
                departs.setdefault(record['microprogram'], record['departs']['instruction'])
        return suspects, departs

    alone, _ = first_of([])
    weighed, departs = first_of(['--reference', os.path.join(ROOT, 'examples/isa/isa.mc')])
    named = [0, 0, 0]
    print('%-6s %-23s %-32s %-32s %-14s %s' % ('fault', 'kind', 'first suspect',
                                              'with --reference', 'first departs', 'right'))
    for (instruction, kind, _, _), path in zip(FAULTS, copies):
        texts, hits = [], []
        for found in (alone.get(path), weighed.get(path)):
            texts.append('%s (rows %s) %.2f' % (found['instruction'], ', '.join(
                map(str, found['rows'])), found['score']) if found else 'none')
            hits.append(found is not None and instruction in found['instruction'].split('/'))
        d = departs.get(path, 'none')
        hits.append(d.split(' ')[0] == instruction)
        named = [n + h for n, h in zip(named, hits)]
        print('%-6s %-23s %-32s %-32s %-14s %s' % (instruction, kind, texts[0], texts[1], d,
                                                  ' '.join('yes' if h else 'no' for h in hits)))
    print('the faulty instruction named by the first suspect: %d of %d, with --reference %d; '
          'by the first departure: %d' % (named[0], len(FAULTS), named[1], named[2]))


if __name__ == '__main__':
    main()
