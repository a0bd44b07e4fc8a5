"""Microsteps a second in the browser page at full speed (no animation), in headless Chromium:
the microcode-heavy workload to its end, and an endless two-row loop for a fixed budget, each
the best of several runs. Usage: /usr/bin/python3 bench/page_speed.py [PAGE] [RUNS]
(PAGE: build/web/index.html, which the native build makes where emscripten is found)."""

import pathlib
import shutil
import sys
import tempfile
import time

root = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "tests/web"))
from browser import start_browser  # noqa: E402
page = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else root / "build/web/index.html")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5

profile = tempfile.TemporaryDirectory()
browser = start_browser(shutil.which("chromium"), shutil.which("chromedriver"), profile.name)
browser.get(page.resolve().as_uri())
while browser.execute_script("return document.body.dataset.ready") != "true":
    time.sleep(0.05)

endless = "2\n" + ("    " + "0" * 27 + "1" + "0" * 7 + "1\n") * 2
heavy = root / "bench/microcode-heavy"
workloads = {
    "microcode-heavy": ((heavy / "mpgm.txt").read_text(), (heavy / "in.obj").read_text(), 1e15),
    "endless loop": (endless, "e\n", 2e8),
}
for name, (mpgm, obj, budget) in workloads.items():
    best = 0
    for _ in range(runs):
        assert browser.execute_script("return window.mpsim.load(arguments[0], arguments[1])", mpgm, obj) is None
        took = browser.execute_script("""
            const start = performance.now(); window.mpsim.run(arguments[0]);
            return performance.now() - start;""", budget)
        clock = browser.execute_script("return window.mpsim.state().clock")
        best = max(best, clock / (took / 1000))
    print(f"{name}: {clock} microsteps, {best / 1e6:.0f} million microsteps a second (best of {runs})")
browser.quit()
