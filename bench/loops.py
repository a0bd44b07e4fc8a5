#!/usr/bin/env python3
"""Writes the loop workloads into DIR, one directory each with "mpgm.txt" (assembled by
MPSIM_ASM from the source written beside it) and "in.obj": the loop shapes the engine
compiles, and the cliffs, where a run meets more loop code than the engine keeps. Each shape
counts a register up from below to zero; a round of its loop is one count.

Usage: bench/loops.py MPSIM_ASM DIR"""
import os
import subprocess
import sys

# Every store has the fetch, LOAD, BR, INC and the traps; each workload adds its loop. The
# loops test the condition that the xop's own top bits name, and op 1 reads R[r1] from its ads
# field, on purpose ("allow: format-field").
BASE = """fetch:  Mar <- Pc
        read; Pc <- Pc + 1
        Ir <- Mdr; decode

.instruction LOAD r, ads        op 0
op 0:   Mar <- ads
        read
        R[r] <- Mdr; goto fetch

.instruction BR c, ads          op 3
op 3:   goto fetch unless cond
        Pc <- ads; goto fetch

.instruction INC r1             xop 1
xop 1:  T <- R[r1] + 1
        R[r1] <- T; goto fetch

.instruction STOP               xop 8  r1 = 0
.instruction PRINT              xop 8  r1 = 1
"""

# Loops at xop 3 (row 19; its condition is Z, so "goto L unless cond" goes round while the
# count is not zero) or xop 6 (row 28; its condition is S: "goto fetch unless cond" leaves at
# zero).
COUNT = """.instruction COUNT r1 xop 3
xop 3:  T <- R[r1] + 1
        R[r1] <- T; goto xop 3 unless cond  # allow: format-field
        goto fetch
"""
SHAPES = {  # name: (source, microsteps a round)
    # rows of straight-line work, the last jumping back
    'straight': (""".instruction COUNT r1, r2 xop 3
xop 3:  T <- R[r2] + 1
        R[r2] <- T
        T <- R[r1] + 1
        R[r1] <- T; goto xop 3 unless cond  # allow: format-field
        goto fetch
""", 4),
    # the counting loop of bench/microcode-heavy: two rows, the second jumping back
    'two-rows': (COUNT, 2),
    # a conditional jump out of the second row, a third row that only jumps back
    'jump-row': (""".instruction COUNT r1 xop 6
xop 6:  T <- R[r1] + 1
        R[r1] <- T; goto fetch unless cond  # allow: format-field
        goto xop 6
""", 3),
    # the exit in the middle, work after it
    'middle-exit': (""".instruction COUNT r1, r2 xop 6
xop 6:  T <- R[r1] + 1
        R[r1] <- T; goto fetch unless cond  # allow: format-field
        T <- R[r2] + 1
        R[r2] <- T; goto xop 6
""", 4),
    # a word of memory read, counted and written back each round
    'memory': (""".instruction COUNT r1, r2 xop 3
xop 3:  Mar <- R[r2]
memory: read
        R[r1] <- Mdr
        T <- R[r1] + 1
        R[r1] <- T; Mdr <- bus
        write; goto memory unless cond  # allow: format-field
        goto fetch
""", 5),
    # decode as the jump back: it sends the word to its own entry again
    'decode-back': (""".instruction COUNT r1 xop 6
xop 6:  T <- R[r1] + 1
        R[r1] <- T; goto fetch unless cond  # allow: format-field
        decode
""", 3),
}


def obj(lines):
    return '\n'.join(lines + ['e', ''])


def count_program(word, rounds):
    """R1 (and R2) = -rounds, the loop word once, STOP."""
    return obj(['a 0', 'i 0 1 100', 'i 0 2 100', 'w %d' % word, 'i 7 8 0 0',
                'a 100', 'w %d' % -rounds])


def fmt_b(xop, r1, r2=0):
    return 7 << 13 | xop << 9 | r1 << 6 | r2 << 3


def round_robin(words, xop, count, rounds):
    """`words` loop words of the xop, each differing in bits 31..16, one after another, each
    counting R1 `count` rounds; the whole `rounds` times (R2 counts them)."""
    lines = ['a 0', 'i 0 2 1001']
    for k in range(words):
        lines += ['i 0 1 1000', 'w %d' % ((k + 1) << 16 | fmt_b(xop, 1))]
    loop_end = len(lines)
    lines += ['i 7 1 2 0', 'i 3 2 1', 'i 7 8 0 0']  # INC R2; BR ne 1; STOP
    assert loop_end + 3 < 1000
    return obj(lines + ['a 1000', 'w %d' % -count, 'w %d' % -rounds])


DISTINCT = """.instruction TAKE r, n op 1
op 1:   T <- R[r1] - ads  # allow: format-field
        R[r1] <- T; goto op 1 unless cond  # allow: format-field
        goto fetch
"""


def distinct_words(words, count, rounds):
    """Like round_robin, with words of op 1 that differ in ads, each taking it off R[r1]
    `count` times; condition Z. R2 counts the rounds: no ads names it as r1."""
    steps = [a for a in range(1, 1024) if a >> 6 & 7 != 2][:words]
    lines = ['a 0', 'i 0 2 1001']
    for k, a in enumerate(steps):
        lines += ['i 0 %d %d' % (a >> 6 & 7, 500 + k), 'i 1 1 %d' % a]
    lines += ['i 7 1 2 0', 'i 3 2 1', 'i 7 8 0 0']
    assert len(lines) < 500
    return obj(lines + ['a 500'] + ['w %d' % (a * count) for a in steps] +
               ['a 1001', 'w %d' % -rounds])


def workloads():
    """(name, source, program, mpsim arguments)"""
    for name, (loop, steps) in SHAPES.items():
        xop = 3 if 'xop 3' in loop else 6
        rounds = 100_000_000 // steps
        word = fmt_b(xop, 1, 2)
        if name == 'memory':  # the count lives in M[200], R2 holds its address
            yield name, BASE + loop, obj(['a 0', 'i 0 2 101', 'w %d' % word, 'i 7 8 0 0',
                                         'a 101', 'w 200', 'a 200', 'w %d' % -rounds]), []
        else:
            yield name, BASE + loop, count_program(word, rounds), []
    # The print trap in a loop that never ends an instruction: a fetch that does not count
    # Pc, of a PRINT, the trap going on at row 0 in the clock it prints in.
    yield 'print-trap', """fetch:  Mar <- Pc
        read
        Ir <- Mdr; decode
.instruction PRINT xop 8 r1 = 1
""", obj(['a 0', 'i 7 8 1 0']), ['--limit', '30000000']
    # The cliffs: more loop words than the engine keeps code of, and code it cannot use.
    yield 'words-65', BASE + COUNT, round_robin(65, 3, 5000, 31), []
    yield 'words-128', BASE + COUNT, round_robin(128, 3, 5000, 16), []
    # the same with words whose code differs: each takes its own ads off R[r1] (its bits 8..6)
    yield 'distinct-65', BASE + DISTINCT, distinct_words(65, 5000, 31), []
    yield 'distinct-128', BASE + DISTINCT, distinct_words(128, 5000, 16), []
    yield 'rows-150', BASE + SHAPES['jump-row'][0], round_robin(50, 6, 3333, 40), []
    # one loop word made anew each round: M[56] gains 1 in bits 16.. (R4) after each count
    yield 'self-modifying', BASE + COUNT + """.instruction STORE r, ads op 1
op 1:   Mar <- ads
        bus <- R[r]
        Mdr <- bus
        write; goto fetch
.instruction ADD r1, r2 xop 5
xop 5:  T <- R[r1] + R[r2]
        R[r1] <- T; goto fetch
""", obj(['a 0', 'i 0 2 1001', 'i 0 4 1002', 'i 3 0 55', 'a 55', 'i 0 1 1000',
          'w %d' % fmt_b(3, 1), 'i 0 3 56', 'i 7 5 3 4', 'i 1 3 56', 'i 7 1 2 0', 'i 3 2 55',
          'i 7 8 0 0',
          'a 1000', 'w -4500', 'w -2222', 'w 65536']), []
    # a loop without an ALU operation from the first instruction: the flags are not T's
    yield 'no-alu', BASE + """.instruction SPIN r1 xop 0
xop 0:  Mar <- R[r1]
spin:   read; goto spin
""", obj(['a 0', 'i 7 0 1 0']), ['--limit', '20000000']


def main():
    asm, out = os.path.abspath(sys.argv[1]), sys.argv[2]
    for name, source, program, args in workloads():
        d = os.path.join(out, name)
        os.makedirs(d, exist_ok=True)
        open(os.path.join(d, 'loop.mc'), 'w').write(source)
        open(os.path.join(d, 'in.obj'), 'w').write(program)
        open(os.path.join(d, 'args'), 'w').write(' '.join(args))
        subprocess.run([asm, 'loop.mc', '-o', 'mpgm.txt'], cwd=d, check=True)


if __name__ == '__main__':
    main()
