"""Whether mpsim-equiv --seconds N bounds a proof: the bundled set against
bench/equiv-endless/student.mc, four of whose instructions never end, for N = 1, 2 and 4.
Prints the wall time of each whole run beside its bound, k N s for the k slots left unknown
(the other slots take milliseconds). Usage: equiv_time_bound.py MPSIM_EQUIV"""

import pathlib
import re
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
REFERENCE = ROOT / "examples" / "isa" / "isa.mc"
STUDENT = ROOT / "bench" / "equiv-endless" / "student.mc"


def main():
    binary = sys.argv[1]
    print("seconds  unknown slots  bound (s)  wall (s)")
    for seconds in (1, 2, 4):
        start = time.monotonic()
        done = subprocess.run([binary, "--seconds", str(seconds), str(REFERENCE), str(STUDENT)],
                              capture_output=True, text=True)
        wall = time.monotonic() - start
        timed_out = len(re.findall(r": unknown \(", done.stdout))
        print("%7d  %13d  %9d  %8.2f" % (seconds, timed_out, timed_out * seconds, wall))


if __name__ == "__main__":
    main()
