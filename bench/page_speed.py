"""The page's speed in headless Chromium, beside what bench/run measures natively: microsteps a
second of the microcode-heavy and trace-heavy workloads through window.mpsim.run (one call,
the console returned) and through the To the end button (slices between which the page
answers, the console panel kept to its last lines), each the best of several runs. A run that
fills the page's console stops there; its rate is over the microsteps it ran.
Usage: /usr/bin/python3 bench/page_speed.py [PAGE] [RUNS]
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
native = dict(zip(["microcode-heavy", "trace-heavy"], map(float, sys.argv[3:5])))

profile = tempfile.TemporaryDirectory()
browser = start_browser(shutil.which("chromium"), shutil.which("chromedriver"), profile.name)
browser.get(page.resolve().as_uri())
while browser.execute_script("return document.body.dataset.ready") != "true":
    time.sleep(0.05)


def load(workload):
    files = root / "bench" / workload
    assert browser.execute_script("return window.mpsim.load(arguments[0], arguments[1])",
                                  (files / "mpgm.txt").read_text(),
                                  (files / "in.obj").read_text()) is None


def by_call():
    return browser.execute_script("""return (async () => {
        const start = performance.now(); await window.mpsim.run(1e15);
        return performance.now() - start; })();""")


def by_button():
    # The button's run ends when it has nothing left to do: the end, or a full console.
    return browser.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const button = document.getElementById("run");  // says Pause while any run goes on
        const start = performance.now();
        let began = false;
        new MutationObserver((changes, observer) => {
          began ||= button.textContent.startsWith("Pause");
          if (!began || button.textContent.startsWith("Pause")) return;
          observer.disconnect();
          done(performance.now() - start);
        }).observe(button, { childList: true, characterData: true, subtree: true });
        document.getElementById("end").click();""")

browser.set_script_timeout(600)
for workload in ["microcode-heavy", "trace-heavy"]:
    for how, measure in [("mpsim.run", by_call), ("To the end", by_button)]:
        best = 0
        for _ in range(runs):
            load(workload)
            took = measure()
            clock = browser.execute_script("return window.mpsim.state().clock")
            best = max(best, clock / (took / 1000))
        ns = 1e9 / best
        against = f", {native[workload] / ns:.2f} of mpsim's speed" if workload in native else ""
        print(f"page, {how}: {workload}: {clock} microsteps, {ns:.2f} ns per microstep, "
              f"{best / 1e6:.0f} million a second{against} (best of {runs})")
browser.quit()
