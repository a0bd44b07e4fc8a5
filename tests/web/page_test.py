"""The page in headless Chromium: the examples through the page's own controls, steps against
mpsim-debug --microsteps, breakpoints, going back, messages at their lines, a reload, an
endless run paused. Usage: page_test.py [TEST CLASS ...], with the environment that CTest
gives (MPSIM_PAGE, MPSIM_DEBUG_BINARY, MPSIM_SOURCE_DIR, MPSIM_OUT, MPSIM_CHROMIUM,
MPSIM_CHROMEDRIVER)."""

import json
import os
import pathlib
import random
import subprocess
import sys
import tempfile
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

from browser import start_browser

PAGE = pathlib.Path(os.environ["MPSIM_PAGE"])
SOURCE = pathlib.Path(os.environ["MPSIM_SOURCE_DIR"])
EXAMPLES = SOURCE / "examples"
DEBUG = os.environ["MPSIM_DEBUG_BINARY"]
OUT = pathlib.Path(os.environ["MPSIM_OUT"])


def microsteps(example):
    """The machine before each microstep, as mpsim-debug --microsteps prints it."""
    out = subprocess.run([DEBUG, "--microsteps", str(EXAMPLES / example)], check=True,
                         capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line.startswith("mpc ")]


# What a row does, by the machine's rule, written out here independently of the page: within
# register select, bus source, p1, p2 and the ALU the highest asserted position decides;
# position 15 loads muxi1 whatever decides p1; decode overrides goto, which overrides
# goto-unless. The names are those of the drawing's data-lit-by.
ACTION_OF = {12: "select_r", 13: "select_r1", 14: "select_r2", 5: "bus_from_r", 6: "bus_from_pc",
             7: "bus_from_ads", 8: "bus_from_mar", 9: "bus_from_mdr", 10: "bus_from_t",
             11: "bus_from_low", 0: "r_from_bus", 1: "pc_from_bus", 2: "ir_from_bus",
             3: "mar_from_bus", 4: "mdr_from_bus", 15: "p1_from_r1", 16: "p1_from_r1",
             17: "p1_from_r2", 18: "p2_from_muxi1", 19: "p2_from_bus", 20: "alu_pass",
             21: "alu_add", 22: "alu_subtract", 23: "alu_increment", 24: "read", 25: "write",
             26: "count_pc", 27: "next_jump", 29: "next_jump_unless", 30: "next_dispatch"}
CHOOSERS = [range(12, 15), range(5, 12), range(15, 18), range(18, 20), range(20, 24)]
ALU = {"alu_pass", "alu_add", "alu_subtract", "alu_increment"}
# Each wire of the drawing, by its id, and the actions that use it.
WIRES = {
    "bus": {"bus_from_r", "bus_from_pc", "bus_from_ads", "bus_from_mar", "bus_from_mdr",
            "bus_from_t", "bus_from_low"},
    "rx-select": {"select_r", "select_r1", "select_r2"},
    "r-to-bus": {"bus_from_r"}, "bus-to-r": {"r_from_bus"},
    "pc-to-bus": {"bus_from_pc"}, "bus-to-pc": {"pc_from_bus"}, "pc-count": {"count_pc"},
    "bus-to-ir": {"ir_from_bus"}, "ads-to-bus": {"bus_from_ads"}, "low-to-bus": {"bus_from_low"},
    "mar-to-bus": {"bus_from_mar"}, "bus-to-mar": {"mar_from_bus"},
    "mdr-to-bus": {"bus_from_mdr"}, "bus-to-mdr": {"mdr_from_bus"},
    "mar-to-memory": {"read", "write"}, "memory-to-mdr": {"read"}, "mdr-to-memory": {"write"},
    "r1-to-p1": {"p1_from_r1"}, "r2-to-p1": {"p1_from_r2"}, "r2-to-muxi1": {"muxi1_from_r2"},
    "muxi1-to-p2": {"p2_from_muxi1"}, "bus-to-p2": {"p2_from_bus"},
    "p1-to-alu": ALU, "p2-to-alu": {"alu_add", "alu_subtract"}, "alu-to-t": ALU,
    "alu-to-flags": ALU, "t-to-bus": {"bus_from_t"},
    "field-to-mpc": {"next_jump", "next_jump_unless"}, "decode-to-mpc": {"next_dispatch"},
    "condition-to-mpc": {"next_jump_unless"}, "z-to-condition": {"next_jump_unless"},
}


# For each register wire, whether its end at the register lies on that register's box.
MEETS_ITS_REGISTER = """
    const svg = document.getElementById('datapath');
    return [...svg.querySelectorAll('[data-from^="R"], [data-to^="R"]')].map((w) => {
      const from = w.dataset.from.startsWith('R');
      const at = w.getPointAtLength(from ? 0 : w.getTotalLength());
      const box = document.getElementById('box-' + (from ? w.dataset.from : w.dataset.to))
                          .getBBox();
      return at.x >= box.x - 1 && at.x <= box.x + box.width + 1 &&
             at.y >= box.y - 1 && at.y <= box.y + box.height + 1;
    });"""


def row_actions(bits):
    asserted = {p for p, c in enumerate(bits) if c == "1"}
    acts = {ACTION_OF[p] for p in asserted if p in (0, 1, 2, 3, 4, 24, 25, 26)}
    for group in CHOOSERS:
        chosen = [p for p in group if p in asserted]
        if chosen:
            acts.add(ACTION_OF[max(chosen)])
    if 15 in asserted:
        acts.add("muxi1_from_r2")
    jump = next((p for p in (30, 27, 29) if p in asserted), None)
    if jump is not None:
        acts.add(ACTION_OF[jump])
    return acts


def microstep_line(s):
    f = s["fields"]
    ir = (f"x:{f['xop']}:{f['r1']}:{f['r2']}" if f["op"] == 7
          else f"{f['op']}:{f['r']}:{f['ads']}")
    return f"mpc {s['mpc']} ir {ir} pc {s['Pc']} mar {s['Mar']} mdr {s['Mdr']}"


class PageTest(unittest.TestCase):
    trace = False  # whether the browser keeps a trace of its tasks

    @classmethod
    def setUpClass(cls):
        cls.profile = tempfile.TemporaryDirectory()
        cls.browser = start_browser(os.environ["MPSIM_CHROMIUM"], os.environ["MPSIM_CHROMEDRIVER"],
                                    cls.profile.name, cls.trace)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.profile.cleanup()

    def setUp(self):
        self.open_page()
        self.js("localStorage.clear()")
        self.open_page()

    def open_page(self):
        self.browser.get(PAGE.resolve().as_uri())
        self.wait_for(lambda: self.js("return document.body.dataset.ready === 'true'"))

    def js(self, script, *args):
        """Runs a script, its promise awaited; one that asks the page to act (through
        window.mpsim, an event, a click or a form's submit) then waits for the page to have done and shown all of
        it, since the machine answers from its worker."""
        result = self.browser.execute_script(script, *args)
        if any(asks in script for asks in ("mpsim.", "dispatchEvent", "click(", "requestSubmit(")):
            self.idle()
        return result

    def idle(self):
        self.browser.execute_script("return window.mpsim?.idle()")

    def wait_for(self, condition, timeout=20):
        end = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > end:
                self.fail("timed out waiting for the page")
            time.sleep(0.02)

    def click(self, element_id):
        self.browser.find_element(By.ID, element_id).click()
        self.idle()

    def press(self, element, *keys):
        element.send_keys(*keys)
        self.idle()

    def state(self):
        return self.js("return window.mpsim.state()")

    def console(self):
        return self.js("return document.getElementById('console').textContent")

    def status(self):
        return self.browser.find_element(By.ID, "status").text

    def choose_example(self, name):
        Select(self.browser.find_element(By.ID, "examples")).select_by_value(name)
        self.wait_for(lambda: self.status().startswith("loaded"))

    def click_row(self, row):
        self.browser.find_element(By.CSS_SELECTOR, f"#rows li[data-row='{row}']").click()
        self.idle()


class Examples(PageTest):
    def test_every_example_prints_what_mpsim_prints(self):
        names = sorted(d.name for d in EXAMPLES.iterdir() if (d / "expected.out").exists())
        self.assertGreaterEqual(len(names), 5)
        for name in names:
            with self.subTest(example=name):
                self.choose_example(name)
                self.click("end")
                self.wait_for(lambda: self.state()["ended"])
                expected = (EXAMPLES / name / "expected.out").read_bytes().decode()
                self.assertEqual(self.console(), expected)
                self.assertTrue(self.status().startswith("the run ended at "))

    def test_every_example_in_the_menu_loads_without_the_network(self):
        menu = [o.get_attribute("value") for o in self.browser.find_elements(
            By.CSS_SELECTOR, "#examples option") if o.get_attribute("value")]
        self.assertEqual(menu, sorted(d.name for d in EXAMPLES.iterdir() if (d / "prog.s").exists())
                         + ["isa"])
        for name in menu:
            with self.subTest(example=name):
                self.choose_example(name)
                self.assertEqual(self.js("return document.querySelector('#microcode-messages .error')"),
                                 None)
                # Every example's microcode opens as source, and the menu shows what is open.
                self.assertEqual(self.js("return document.getElementById('microcode-kind').value"),
                                 "source")
                self.assertEqual(self.js("return document.getElementById('examples').value"), name)
        fetched = self.js("return performance.getEntriesByType('resource').map(e => e.name)")
        self.assertTrue(all(url.startswith("data:") for url in fetched), fetched)

    def test_switching_the_microcode_kind_assembles_or_disassembles(self):
        # Source to mpgm.txt and back: the text turns into the other form, never read as it,
        # and the example still runs to its expected output.
        d = EXAMPLES / "first"
        self.choose_example("first")
        kind = Select(self.browser.find_element(By.ID, "microcode-kind"))
        kind.select_by_value("raw")
        text = self.js("return document.getElementById('microcode').value")
        self.assertRegex(text.splitlines()[0], r"^\d+")  # a control store file: its count first
        kind.select_by_value("source")
        source = self.js("return document.getElementById('microcode').value")
        self.assertIn("@", source)  # rows placed by the disassembler
        self.click("assemble")
        self.wait_for(lambda: self.status().startswith("loaded"))
        self.click("end")
        self.wait_for(lambda: self.state()["ended"])
        self.assertEqual(self.console(), (d / "expected.out").read_text())
        # A source that does not assemble stays source, and says why.
        self.js("document.getElementById('microcode').value = 'fetch: raed'")
        kind.select_by_value("raw")
        self.assertEqual(self.js("return document.getElementById('microcode-kind').value"), "source")
        self.assertEqual(self.js("return document.getElementById('microcode').value"), "fetch: raed")
        self.assertTrue(self.status().startswith("still source"), self.status())

    def test_files_opened_from_disk_and_reset(self):
        d = EXAMPLES / "multiply"
        self.browser.find_element(By.ID, "open").send_keys(f"{d / 'mpgm.txt'}\n{d / 'prog.s'}")
        self.wait_for(lambda: self.js("return document.getElementById('program').value")
                      == (d / "prog.s").read_text())
        self.assertEqual(self.js("return document.getElementById('microcode-kind').value"), "raw")
        self.click("end")
        self.wait_for(lambda: self.state()["ended"])
        self.assertEqual(self.console(), (d / "expected.out").read_text())
        self.click("reset")
        self.assertEqual(self.state()["clock"], 0)
        self.assertEqual(self.console(), (d / "expected.out").read_text().splitlines(True)[0])

    def test_the_machine_files_load_as_they_are(self):
        d = EXAMPLES / "sum"
        errors = self.js("return window.mpsim.load(arguments[0], arguments[1])",
                         (d / "mpgm.txt").read_text(), (d / "in.obj").read_text())
        self.assertIsNone(errors)
        self.assertEqual(self.js("return window.mpsim.run(1e9)"), (d / "expected.out").read_text())

    def test_counts_from_scripts_that_are_no_counts_run_nothing(self):
        self.choose_example("sum")
        for count in ["0", "-5", "NaN", "'x'"]:
            with self.subTest(count=count):
                self.js(f"window.mpsim.step({count}); window.mpsim.run({count})")
                self.assertEqual(self.state()["clock"], 0)

    def test_a_load_error_is_returned(self):
        errors = self.js("return window.mpsim.load('35\\n', 'e\\n')")
        self.assertEqual(len(errors), 1)
        self.assertTrue(errors[0].startswith("mpgm.txt:1: "), errors[0])


class Stepping(PageTest):
    def test_microsteps_match_mpsim_debug(self):
        expected = microsteps("multiply")
        self.choose_example("multiply")
        by_button = 60
        for k in range(by_button):  # the page's own button
            self.assertEqual(microstep_line(self.state()), expected[k], f"microstep {k + 1}")
            self.click("microstep")
        rest = self.js("""return (async () => {
            const lines = [];
            for (let k = 0; k < arguments[0]; ++k) { lines.push(window.mpsim.state()); await window.mpsim.step(1); }
            return lines; })();""", len(expected) - by_button)
        for k, s in enumerate(rest, by_button):
            self.assertEqual(microstep_line(s), expected[k], f"microstep {k + 1}")
        self.assertTrue(self.state()["ended"])

    def test_active_wires_are_the_actions_of_the_row(self):
        # Generated control stores: rows 0 and 1 fetch a random instruction word into Ir, so
        # that r, r1 and r2 differ from store to store; every other row of each is run once, in
        # order. After each microstep the active wires are exactly those of the row's actions,
        # and each register wire starts or ends at the register that rx, r1 or r2 names.
        rng = random.Random(23)
        wires = self.js("return [...document.querySelectorAll('#datapath [data-lit-by]')]"
                        ".map((w) => w.id.replace(/^wire-/, ''))")
        self.assertEqual(sorted(wires), sorted(WIRES))
        field = lambda row: [("1" if row >> (4 - k) & 1 else "0") for k in range(5)]
        registers_seen = set()
        checked = 0
        for store in range(8):
            fetch = ["0"] * 36
            for p in (6, 3, 24, 26, 27):  # Mar <- Pc; read; Pc + 1; goto 1
                fetch[p] = "1"
            fetch[31:36] = field(1)
            load = ["0"] * 36
            for p in (9, 2, 27):  # Ir <- Mdr; goto 2
                load[p] = "1"
            load[31:36] = field(2)
            rows = ["".join(fetch), "".join(load)]
            for row in range(2, 33):
                bits = ["1" if rng.random() < 0.3 else "0" for _ in range(31)] + ["0"] * 5
                bits[2] = bits[30] = "0"  # Ir and the flow stay as made
                bits[27] = "1"  # each row jumps to the next; a goto-unless beside it loses
                bits[31:36] = field(row + 1)
                if row == 31:  # the field reaches row 31 at most: this one steps on to 32
                    bits[27:36] = ["0"] * 9
                if row == 32:
                    bits[27:36] = ["1"] + ["0"] * 8  # goto 0 ...
                    bits[30] = "1" if store % 2 else "0"  # ... which decode overrides
                rows.append("".join(bits))
            mpgm = f"{len(rows)}\n" + "".join(f"{r:2d}  {b}\n" for r, b in enumerate(rows))
            word = rng.randrange(1 << 16)
            self.assertIsNone(self.js("return window.mpsim.load(arguments[0], arguments[1])",
                                      mpgm, f"w {word} e\n"))
            for row, bits in enumerate(rows):
                self.js("window.mpsim.step(1)")
                drawn = self.js("return [...document.querySelectorAll('#datapath [data-lit-by]')]"
                                ".map((w) => [w.classList.contains('active'), w.dataset.from,"
                                " w.dataset.to])")
                acts = row_actions(bits)
                expected = [bool(WIRES[w] & acts) for w in wires]
                self.assertEqual([d[0] for d in drawn], expected,
                                 f"row {row}: {bits}, actions {sorted(acts)}")
                s = self.state()
                ends = dict(zip(wires, drawn))
                f = s["fields"]
                self.assertEqual(ends["r-to-bus"][1], f"R{s['rx']}")
                self.assertEqual(ends["bus-to-r"][2], f"R{s['rx']}")
                self.assertEqual(ends["r1-to-p1"][1], f"R{f['r1']}")
                self.assertEqual(ends["r2-to-p1"][1], f"R{f['r2']}")
                self.assertEqual(ends["r2-to-muxi1"][1], f"R{f['r2']}")
                registers_seen |= {s["rx"], f["r1"], f["r2"]}
                self.assertEqual(self.js(MEETS_ITS_REGISTER), [True] * 5, f"row {row}")
                checked += 1
        self.assertEqual(checked, 8 * 33)
        self.assertGreaterEqual(len(registers_seen), 6, "the fields name many registers")

    def test_the_condition_says_in_words_whether_the_jump_is_taken(self):
        # BR's row 26 is "goto fetch unless cond": after it, the label names the condition of
        # the r field and says whether it held, which the next microaddress bears out.
        names = ["always", "Z", "not Z", "S", "S or Z", "not S, or Z", "not S", "never"]
        self.choose_example("countdown")
        seen = set()
        for _ in range(400):
            self.js("window.mpsim.step(1)")
            s = self.state()
            if s["ended"]:
                break
            if s["lastRow"] != 26:
                continue
            label = self.js("return document.getElementById('condition').textContent")
            held = s["mpc"] == 27  # it went on to the next row: no jump
            r = s["fields"]["r"]
            self.assertEqual(label, f"{names[r]}: " + ("holds, no jump" if held else "fails, jump"))
            seen.add(held)
        self.assertEqual(seen, {True, False}, "both ways are shown")

    def test_hex_marks_words_and_numbers_rows_as_the_control_store_does(self):
        self.choose_example("sum")
        self.click("radix")
        for _ in range(40):
            self.js("window.mpsim.step(1)")
            text = lambda i: self.js(f"return document.getElementById('{i}').textContent")
            current = self.js("return document.querySelector('#rows li.current').dataset.row")
            self.assertEqual(text("val-mpc"), current)
            self.assertEqual(text("val-rx"), str(self.state()["rx"]))
            self.assertEqual(text("val-Pc"), hex(self.state()["Pc"] & 0xffffffff))

    def test_the_shortcut_keys_work_after_the_speed_slider(self):
        self.choose_example("sum")
        slider = self.browser.find_element(By.ID, "speed")
        slider.click()
        clock = self.state()["clock"]
        self.press(slider, "s")
        self.assertEqual(self.state()["clock"], clock + 1)

    def test_the_ends_of_the_run_say_what_to_do(self):
        self.choose_example("first")
        self.click("back")
        self.assertEqual(self.status(), "at the start: there is no microstep to go back over")
        self.click("end")
        self.wait_for(lambda: self.state()["ended"])
        self.click("microstep")
        self.assertEqual(self.status(), "the run has ended; Reset (r) starts it again")

    def test_every_text_of_the_drawing_stays_in_its_box(self):
        # Each text inside a register's or a unit's box stays within it, through every microstep
        # of an example whose values grow long (negative, large, in hex too).
        outside = """
            const out = [];
            for (const g of document.querySelectorAll('#datapath g.reg, #datapath g.unit')) {
              const box = g.querySelector('rect, path').getBBox();
              for (const t of g.querySelectorAll('text')) {
                if (!t.textContent) continue;
                const b = t.getBBox();
                if (b.x < box.x - 0.5 || b.x + b.width > box.x + box.width + 0.5 ||
                    b.y < box.y - 0.5 || b.y + b.height > box.y + box.height + 0.5)
                  out.push(g.id + ': ' + t.textContent);
              }
            }
            return out;"""
        size = self.browser.get_window_size()
        self.addCleanup(self.browser.set_window_size, size["width"], size["height"])
        for width, height in ((1280, 800), (800, 600)):
            self.browser.set_window_size(width, height)
            for example in ("fibonacci", "multiply"):
                self.choose_example(example)
                for k in range(300):
                    if k == 150:
                        self.click("radix")
                    self.js("window.mpsim.step(1)")
                    self.assertEqual(self.js(outside), [], f"{width}x{height} {example} step {k}")
                self.click("radix")

    def test_instruction_step_ends_at_row_0(self):
        expected = microsteps("countdown")
        first_end = next(k for k, line in enumerate(expected) if k > 0 and line.startswith("mpc 0 "))
        self.choose_example("countdown")
        self.click("instruction")
        s = self.state()
        self.assertEqual((s["clock"], s["mpc"], s["ninst"]), (first_end, 0, 1))

    def test_a_breakpoint_set_by_clicking_a_row_stops_the_run(self):
        expected = microsteps("countdown")
        self.choose_example("countdown")
        row = 26  # op 3, the branch: reached after the first PRINT and SUB
        first_at = next(k for k, line in enumerate(expected) if line.startswith(f"mpc {row} "))
        self.click_row(row)
        self.assertIn("break", self.browser.find_element(
            By.CSS_SELECTOR, f"#rows li[data-row='{row}']").get_attribute("class"))
        self.click("end")
        self.wait_for(lambda: self.status().startswith("breakpoint"))
        s = self.state()
        self.assertEqual((s["mpc"], s["clock"]), (row, first_at))
        self.assertEqual(microstep_line(s), expected[first_at])
        self.click_row(row)  # removed: the run goes to its end
        self.click("end")
        self.wait_for(lambda: self.state()["ended"])
        self.assertEqual(self.console(), (EXAMPLES / "countdown" / "expected.out").read_text())

    def test_back_gives_the_earlier_machine_and_console(self):
        self.choose_example("fibonacci")
        self.js("window.mpsim.step(40)")
        earlier, earlier_console = self.state(), self.console()
        for _ in range(25):
            self.click("microstep")
        self.assertNotEqual(self.console(), earlier_console)  # a trace line came in between
        for _ in range(25):
            self.click("back")
        self.assertEqual(self.state(), earlier)
        self.assertEqual(self.console(), earlier_console)

    def test_screenshot_of_the_datapath(self):
        # The first microstep of the first ADD (row 22): R[r1] and R[r2] through p1 and p2 into
        # the ALU; what it changed is marked.
        at = next(k for k, line in enumerate(microsteps("sum")) if line.startswith("mpc 22 "))
        self.choose_example("sum")
        self.js("window.mpsim.step(arguments[0]); window.mpsim.step(1)", at)
        self.js("document.getElementById('datapath').scrollIntoView()")
        shot = OUT / "datapath.png"
        self.browser.find_element(By.ID, "datapath").screenshot(str(shot))
        self.assertGreater(shot.stat().st_size, 10000)
        active = self.js("return [...document.querySelectorAll('#datapath .active')]"
                         ".map((w) => w.id).sort()")
        self.assertIn("wire-r1-to-p1", active)


class Editing(PageTest):
    def set_editor(self, name, text, kind):
        self.js("""document.getElementById(arguments[0]).value = arguments[1];
                   document.getElementById(arguments[0] + '-kind').value = arguments[2];""",
                name, text, kind)

    def messages(self, name):
        return [(li.get_attribute("class"), li.text) for li in self.browser.find_elements(
            By.CSS_SELECTOR, f"#{name}-messages li")]

    def gutter_class(self, name, line):
        return self.js(f"""return document.querySelectorAll('#{name}-editor .gutter span')
                           [arguments[0] - 1].className""", line)

    def test_errors_are_shown_at_their_lines(self):
        self.set_editor("microcode", "fetch: Mar <- Pc\n  read; Pc <- Pc + 1\n  Ir <- Mdr; decod\n",
                        "source")
        self.set_editor("program", "  PRINT\n  STOP R9\n", "source")
        self.click("assemble")
        self.assertTrue(self.status().startswith("not loaded"))
        micro = self.messages("microcode")
        self.assertTrue(any(c == "error" and t.startswith("microcode.mc:3:") for c, t in micro), micro)
        self.assertEqual(self.gutter_class("microcode", 3), "error")
        self.assertEqual(self.gutter_class("microcode", 2), "")

        self.set_editor("microcode", (EXAMPLES / "isa" / "isa.mc").read_text(), "source")
        self.click("assemble")
        program = self.messages("program")
        self.assertTrue(any(c == "error" and t.startswith("program.s:2:") for c, t in program),
                        program)
        self.assertEqual(self.gutter_class("program", 2), "error")

    def test_a_failed_load_runs_nothing(self):
        self.choose_example("tutorial")
        self.js("window.mpsim.step(3)")
        microcode = self.js("return document.getElementById('microcode').value")
        self.assertIn("read;", microcode)
        self.set_editor("microcode", microcode.replace("read;", "raed;", 1), "source")
        self.click("assemble")
        self.assertTrue(self.status().startswith("not loaded"), self.status())
        # The program is right; its mnemonics come from the broken microcode, so it is not
        # checked, and it says so rather than calling DOUBLE unknown.
        program = self.messages("program")
        self.assertTrue(any("not checked: the microcode has errors" in t for _, t in program),
                        program)
        self.assertFalse(any("unknown instruction" in t for _, t in program), program)
        self.assertTrue(any(c == "error" and "raed" in t for c, t in self.messages("microcode")))
        console = self.console()
        for button in ("microstep", "instruction", "end", "back", "reset"):
            self.click(button)
            self.assertTrue(self.status().startswith("not loaded"), (button, self.status()))
        self.assertEqual(self.console(), console, "nothing ran")
        self.assertEqual(self.js("return window.mpsim.step(1)"), self.status())

    def test_picking_an_example_asks_before_discarding_edits(self):
        self.choose_example("sum")
        Select(self.browser.find_element(By.ID, "examples")).select_by_value("first")
        self.wait_for(lambda: self.js("return document.getElementById('examples').value") == "first")
        self.js("window.asked = 0; window.confirm = () => { ++window.asked; return false; }")
        self.js("const p = document.getElementById('program'); p.value += '\\n  STOP\\n';"
                "p.dispatchEvent(new Event('input'))")
        edited = self.js("return document.getElementById('program').value")
        Select(self.browser.find_element(By.ID, "examples")).select_by_value("sum")
        self.assertEqual(self.js("return window.asked"), 1)
        self.assertEqual(self.js("return document.getElementById('program').value"), edited)
        self.assertEqual(self.js("return document.getElementById('examples').value"), "first")
        self.js("window.confirm = () => { ++window.asked; return true; }")
        Select(self.browser.find_element(By.ID, "examples")).select_by_value("sum")
        self.wait_for(lambda: self.js("return document.getElementById('examples').value") == "sum")
        self.assertEqual(self.js("return document.getElementById('program').value"),
                         (EXAMPLES / "sum" / "prog.s").read_text())

    def test_each_editor_and_the_console_save_as_their_files(self):
        saved = tempfile.TemporaryDirectory()
        self.addCleanup(saved.cleanup)
        self.browser.execute_cdp_cmd("Browser.setDownloadBehavior",
                                     {"behavior": "allow", "downloadPath": saved.name})
        self.choose_example("countdown")
        self.click("end")
        self.wait_for(lambda: self.state()["ended"])
        Select(self.browser.find_element(By.ID, "program-kind")).select_by_value("raw")
        wanted = {
            "microcode.mc": self.js("return document.getElementById('microcode').value"),
            "in.obj": self.js("return document.getElementById('program').value"),
            "console.txt": (EXAMPLES / "countdown" / "expected.out").read_text(),
        }
        for button in self.browser.find_elements(By.CSS_SELECTOR, ".save-file"):
            button.click()
        self.click("save-console")
        folder = pathlib.Path(saved.name)
        self.wait_for(lambda: sorted(p.name for p in folder.iterdir()) == sorted(wanted))
        for name, text in wanted.items():
            self.assertEqual((folder / name).read_text(), text, name)

    def test_a_link_holds_both_sources_and_opens_them_anew(self):
        microcode = (EXAMPLES / "isa" / "isa.mc").read_text() + "# é, # and 100% ✓\n"
        program = "# Fünf: a comment # with hashes\n        PRINT\n        STOP\n"
        self.set_editor("microcode", microcode, "source")
        self.set_editor("program", program, "source")
        self.click("share")
        link = self.js("return location.href")
        self.assertIn("#sources=", link)
        # Another page, with other texts kept, opens the link: the link's texts, loaded.
        self.open_page()
        self.choose_example("first")
        self.browser.get(link)  # the same page at another fragment: no reload
        self.wait_for(lambda: self.js("return document.getElementById('microcode').value")
                      == microcode)
        self.js("location.reload()")  # the address holds no sources now
        self.wait_for(lambda: self.js("return document.body.dataset.ready === 'true'"))
        self.assertEqual(self.js("return document.getElementById('microcode').value"), microcode)
        self.assertEqual(self.js("return document.getElementById('program').value"), program)
        self.assertEqual(self.status(), "loaded")
        self.assertEqual(self.js("return location.hash"), "")  # a reload keeps the edits
        # Opened in a fresh page, the link gives the same; one that is not ours is ignored.
        self.js("localStorage.clear()")
        self.browser.get("about:blank")
        self.browser.get(link)
        self.wait_for(lambda: self.js("return document.body.dataset.ready === 'true'"))
        self.assertEqual(self.js("return document.getElementById('program').value"), program)
        self.browser.get(PAGE.resolve().as_uri() + "#sources=not-base64!")
        time.sleep(0.2)
        self.assertEqual(self.js("return document.getElementById('program').value"), program)

    def test_checker_findings_are_shown(self):
        self.choose_example("undefined")
        micro_and_program = self.messages("microcode") + self.messages("program")
        self.assertTrue(micro_and_program, "the checker finds the example's fault")

    def test_storage_that_is_not_the_pages_is_ignored(self):
        self.js("localStorage.setItem('mpsim-page', '{not json')")
        self.open_page()
        self.assertEqual(self.status(), "loaded")  # the first example, as on a first visit

    def test_a_reload_after_a_long_run_starts_over_and_says_so(self):
        # A trace line every instruction, billions of microsteps in: replaying that would hold
        # the page, so the reload starts over.
        isa = (EXAMPLES / "isa" / "mpgm.txt").read_text()
        self.js("window.mpsim.load(arguments[0], arguments[1])", isa, "i 7 1 1 0  i 3 0 0  e\n")
        self.js("""const kept = JSON.parse(localStorage.getItem('mpsim-page'));
                   kept.clock = 4e9; localStorage.setItem('mpsim-page', JSON.stringify(kept));""")
        started = time.monotonic()
        self.open_page()
        self.assertLess(time.monotonic() - started, 15)
        self.assertEqual(self.state()["clock"], 0)
        self.assertEqual(self.status(), "started over: the run was at microstep 4000000000, "
                                        "too far to replay in a moment")

    def test_a_reload_loses_nothing(self):
        self.choose_example("sum")
        self.click_row(5)
        self.js("window.mpsim.step(37)")
        self.click("radix")
        before = (self.state(), self.console(), self.js("return document.getElementById('program').value"))
        self.open_page()
        after = (self.state(), self.console(), self.js("return document.getElementById('program').value"))
        self.assertEqual(before, after)
        self.assertIn("break", self.browser.find_element(
            By.CSS_SELECTOR, "#rows li[data-row='5']").get_attribute("class"))
        self.assertEqual(self.browser.find_element(By.ID, "radix").text.split()[0], "Decimal")


class Running(PageTest):
    # Two rows, each "goto 1": the machine never comes back to row 0.
    ENDLESS = "2\n" + ("    " + "0" * 27 + "1" + "0" * 7 + "1\n") * 2
    trace = True

    def long_tasks(self):
        """The tasks over 50 ms that the page's thread ran since the last call, in ms, from the
        browser's own trace: the tasks of the threads that parsed the page. The browser hands
        its trace over when the page is left, so the page is left for a blank one."""
        self.browser.get("about:blank")
        events = [json.loads(entry["message"])["message"]
                  for entry in self.browser.get_log("performance")]
        events = [e["params"] for e in events if e.get("method") == "Tracing.dataCollected"]
        self.page_threads = getattr(self, "page_threads", set()) | {
            (e["pid"], e["tid"]) for e in events
            if e.get("name") == "ParseHTML" and PAGE.name in json.dumps(e.get("args", {}))}
        return [round(e["dur"] / 1000) for e in events
                if e.get("name") == "RunTask" and e.get("ph") == "X"
                and (e["pid"], e["tid"]) in self.page_threads and e.get("dur", 0) > 50000]

    def test_opening_and_reloading_never_hold_the_page(self):
        # The machine starts in its worker: the page's thread lays the page out and draws. (The
        # first page a fresh browser lays out is left to setUp, which opens the page twice.)
        # A page that holds its thread holds it every time; a task that this machine's own
        # stalls stretch past 50 ms once does not come back: so up to three rounds, and every
        # one must have held the page for the test to fail.
        self.long_tasks()
        for _ in range(3):
            for example in ("fibonacci", "multiply"):
                self.open_page()  # afresh, from a blank page: the example before is kept
                self.choose_example(example)
                self.click("end")
                self.wait_for(lambda: self.state()["ended"])
                self.open_page()  # a reload
                self.click("microstep")
                self.browser.get("about:blank")
            held = self.long_tasks()
            if not held:
                break
        self.assertEqual(held, [])

    def test_pause_stops_an_endless_run(self):
        self.assertIsNone(self.js("return window.mpsim.load(arguments[0], 'e\\n')", self.ENDLESS))
        self.click("end")
        time.sleep(0.5)
        first = self.state()["clock"]  # the page answers while it runs
        time.sleep(0.3)
        self.assertGreater(self.state()["clock"], first)
        self.click("run")  # which reads "Pause" now
        paused = self.state()["clock"]
        time.sleep(0.3)
        self.assertEqual(self.state()["clock"], paused)
        self.assertFalse(self.state()["ended"])

    def test_an_instruction_that_never_ends_does_not_hold_the_page(self):
        self.js("window.mpsim.load(arguments[0], 'e\\n')", self.ENDLESS)
        self.click("instruction")
        self.assertTrue(self.status().startswith("stopped at microaddress 1"), self.status())
        self.assertEqual(self.state()["clock"], 1 << 26)

    def test_endless_runs_never_hold_the_page(self):
        # Five seconds of each kind of endless run at full speed: a trace line every
        # instruction (INC R1; BR al), a microcode loop, a loop that writes memory. No task of
        # the page's thread takes over 50 ms, and a click on Pause is handled at once.
        isa = (EXAMPLES / "isa" / "mpgm.txt").read_text()
        runs = {
            "trace every instruction": (isa, "i 7 1 1 0  i 3 0 0  e\n"),
            "microcode loop": (self.ENDLESS, "e\n"),
            "memory writes": (isa, "i 1 1 50  i 7 1 1 0  i 3 0 0  e\n"),
        }
        self.long_tasks()
        self.open_page()
        for what, (mpgm, obj) in runs.items():
            with self.subTest(what):
                self.assertIsNone(self.js("return window.mpsim.load(arguments[0], arguments[1])",
                                          mpgm, obj))
                self.js("""document.getElementById('end').addEventListener('click', (e) => {
                      window.clickWaited = performance.now() - e.timeStamp;
                    }, { capture: true, once: true });""")
                self.click("end")
                time.sleep(5)
                self.click("end")  # Pause
                self.wait_for(lambda: self.js("return window.clickWaited !== undefined"))
                clock = self.state()["clock"]
                time.sleep(0.2)
                self.assertEqual(self.state()["clock"], clock, "paused")
                waited = self.js("return window.clickWaited")
                print(f"{what}: {clock} microsteps in 5 s, Pause handled after {waited:.0f} ms",
                      file=sys.stderr)
                self.assertLess(waited, 50)
                self.js("delete window.clickWaited")
        self.assertEqual(self.long_tasks(), [])

    def test_a_trace_line_every_clock_fills_the_console_and_stops(self):
        every_clock = "1\n    " + "0" * 27 + "1" + "0" * 8 + "\n"  # row 0: goto 0
        self.js("window.mpsim.load(arguments[0], 'e\\n')", every_clock)
        self.click("end")
        self.wait_for(lambda: self.status().startswith("the console is full"))
        size = self.js("return window.mpsim.console().then((text) => text.length)")
        self.assertTrue(16 << 20 <= size < 24 << 20, size)
        # The page shows the last thousand lines and how many came before; Save console has all.
        shown = self.console().splitlines()
        self.assertLessEqual(len(shown), 1001)
        self.assertRegex(shown[0], r"^\(\d+ earlier lines not shown: Save console keeps them all\)$")
        self.assertFalse(self.state()["ended"])
        self.click("reset")
        self.assertEqual(self.console(), "load program, last address 0\n")

    def test_animation_runs_and_pauses_by_keyboard(self):
        self.choose_example("countdown")
        body = self.browser.find_element(By.TAG_NAME, "body")
        self.press(body, " ")
        self.wait_for(lambda: self.state()["clock"] >= 3)
        self.press(body, " ")
        paused = self.state()["clock"]
        time.sleep(0.3)
        self.assertEqual(self.state()["clock"], paused)
        self.press(body, "s")
        self.assertEqual(self.state()["clock"], paused + 1)
        self.press(body, "b")
        self.assertEqual(self.state()["clock"], paused)


class Following(PageTest):
    def command(self, line):
        self.js("""document.getElementById('command').value = arguments[0];
                   document.getElementById('command-form').requestSubmit();""", line)
        return self.status()

    def explained(self, example, microsteps_before, *commands):
        """What mpsim-debug's explain says after that many microsteps."""
        script = (f"step {microsteps_before}\n" if microsteps_before else "") + "\n".join(
            commands) + "\nexplain\nquit\n"
        out = subprocess.run([DEBUG, "-i", str(EXAMPLES / example)], input=script, check=True,
                             capture_output=True, text=True).stdout
        return out.splitlines()[-1]

    def test_why_tells_where_a_value_came_from_as_the_debugger_does(self):
        self.choose_example("multiply")
        commands = ["break op SUB", "continue", "continue", "step 2"]
        for line in commands:
            self.command(line)
        said = self.command("why R2 3")
        out = subprocess.run([DEBUG, "-i", str(EXAMPLES / "multiply")],
                             input="\n".join(commands) + "\nwhy R2 3\nquit\n", check=True,
                             capture_output=True, text=True).stdout
        self.assertEqual(said, out.splitlines()[-1])
        self.assertTrue(said.startswith("R2 = 5: written at clock 45 by row 20 (R[rx] <- bus"),
                        said)

    def test_the_instruction_under_way_is_marked_in_the_program_editor(self):
        # Through the whole run: after the decode the marked line holds the instruction's
        # mnemonic (PRINT and STOP at the trap state); at row 0 it is the line of the
        # instruction that Pc holds next.
        self.choose_example("fibonacci")
        lines = (EXAMPLES / "fibonacci" / "prog.s").read_text().splitlines()
        seen = set()
        while not self.state()["ended"]:
            self.js("window.mpsim.step(1)")
            s = self.state()
            marked = self.js("""const g = [...document.querySelectorAll(
                '#program-editor .gutter span')]; return g.findIndex((x) =>
                x.classList.contains('current')) + 1""")
            if s["mpc"] > 2:  # after the decode, a trap state included
                mnemonic = s["instruction"].split()[0]
                self.assertIn(mnemonic, lines[marked - 1].split("#")[0], (s["clock"], marked))
                seen.add(mnemonic)
            elif s["mpc"] == 0:
                self.assertEqual(
                    self.js("return document.getElementById('program-at').textContent"),
                    f"instruction at {s['Pc']}: line {marked}")
        self.assertEqual(seen, {"LDI", "PRINT", "MOV", "ADD", "SUB", "BR", "STOP"})

    def test_memory_shows_its_words_as_instructions(self):
        self.choose_example("fibonacci")
        Select(self.browser.find_element(By.ID, "memory-view")).select_by_value("instructions")
        shown = [li.text for li in self.browser.find_elements(By.CSS_SELECTOR, "#memory-code li")]
        self.assertEqual(len(shown), 1024)
        self.assertRegex(shown[0], r"^ +0 +\d+  LDI R0, 0$")
        self.assertRegex(shown[6], r"^ +6 +\d+  ADD R1, R0$")
        self.assertFalse(self.js("return document.getElementById('memory-code').hidden"))
        self.assertTrue(self.js("return document.getElementById('memory').hidden"))

    def test_registers_and_memory_are_set_and_breakpoints_taken_as_in_the_debugger(self):
        self.choose_example("fibonacci")
        # A click on a register offers the debugger's set for it, with its value.
        self.browser.find_element(By.ID, "box-R2").click()
        self.assertEqual(self.js("return document.getElementById('command').value"), "set R2 = 0")
        self.assertEqual(self.command("set R1 = 5"), "set R1 = 5: done")
        self.assertEqual(self.command("set M[100] = -7"), "set M[100] = -7: done")
        s = self.state()
        self.assertEqual((s["R"][1], s["M"][100]), (5, -7))
        self.assertTrue(self.command("set R9 = 1").startswith("error: \"set\": there is no R9; "))
        # A breakpoint on an instruction's address, then on an opcode: where mpsim-debug stops.
        self.assertEqual(self.command("break pc 6"), "breakpoint 1: at the instruction at 6")
        self.click("end")
        self.wait_for(lambda: self.status().startswith("breakpoint 1"))
        self.assertEqual((self.state()["mpc"], self.state()["Pc"]), (0, 6))
        self.assertEqual(self.command("delete 1"), "delete 1: done")
        self.assertTrue(self.command("break op SUB").startswith("breakpoint 2: when SUB begins"))
        self.click("end")
        self.wait_for(lambda: self.status().startswith("breakpoint 2"))
        self.assertEqual(self.state()["instruction"].split()[0], "SUB")
        # A row breakpoint set by command is marked on the row, as a click marks it.
        self.command("break row 3")
        self.assertIn("break", self.browser.find_element(
            By.CSS_SELECTOR, "#rows li[data-row='3']").get_attribute("class"))

    def test_rows_by_keyboard_and_what_hovering_explains(self):
        self.choose_example("sum")
        self.js("window.mpsim.step(5)")
        row = self.state()["mpc"]
        item = self.browser.find_element(By.CSS_SELECTOR, f"#rows li[data-row='{row}']")
        # A row's tooltip is what explain says in mpsim-debug at that point.
        self.js("arguments[0].dispatchEvent(new Event('mouseenter'))", item)
        self.assertEqual(item.get_attribute("title"), self.explained("sum", 5))
        # Enter sets a breakpoint on the focused row, the arrows go from row to row, and the
        # shortcut keys do not fire meanwhile.
        self.js("arguments[0].focus()", item)
        self.press(item, Keys.ENTER)
        self.assertIn("break", item.get_attribute("class"))
        self.press(item, Keys.ARROW_DOWN)
        below = self.js("return document.activeElement.dataset.row")
        self.assertEqual(int(below), int(self.js(
            "return arguments[0].nextElementSibling.dataset.row", item)))
        self.js("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', "
                "{key: ' ', bubbles: true}))")
        self.assertIn("break", self.js("return document.activeElement.className"))
        self.assertEqual(self.state()["clock"], 5)
        # A lit wire tells the row that lit it; an unlit one the positions that would light it.
        self.js("window.mpsim.step(1)")
        lit = self.browser.find_element(By.CSS_SELECTOR, "#datapath .wire.active")
        self.js("arguments[0].dispatchEvent(new Event('mouseenter'))", lit)
        self.assertEqual(self.js("return arguments[0].querySelector('title').textContent", lit),
                         self.js("return arguments[0]", self.explained_row_before()))
        dark = self.browser.find_element(By.ID, "wire-mdr-to-memory")
        self.js("arguments[0].dispatchEvent(new Event('mouseenter'))", dark)
        self.assertEqual(self.js("return arguments[0].querySelector('title').textContent", dark),
                         "lit by:\nposition 25, write: memory write: M[Mar] <- Mdr")

    def explained_row_before(self):
        # The row that the last microstep ran, explained as the machine stood before it.
        s = self.state()
        return self.explained("sum", s["clock"] - 1)


class Accessibility(PageTest):
    AXE = pathlib.Path(os.environ["MPSIM_AXE"])

    def violations(self):
        """What axe-core finds in the page as it stands, of any impact: "rule: node" each."""
        self.assertTrue(self.AXE.exists(), "axe-core is not installed (npm ci --prefix "
                        "tests/consumers)")
        if not self.js("return typeof axe !== 'undefined'"):
            self.js(self.AXE.read_text())
        found = self.browser.execute_async_script(
            "const done = arguments[0];"
            "axe.run(document, {resultTypes: ['violations']}).then((r) => done("
            "  r.violations.flatMap((v) => v.nodes.map((n) => v.id + ': ' + n.target.join(' ')))));")
        return found

    def test_axe_finds_nothing_in_any_view(self):
        views = [
            ("the page as it opens", lambda: None),
            ("the debugger's help", lambda: (
                self.choose_example("sum"),
                self.browser.find_element(By.ID, "command").send_keys("help", Keys.ENTER))),
            ("a run under way, memory as instructions", lambda: (
                self.choose_example("fibonacci"), self.js("window.mpsim.step(24)"),
                Select(self.browser.find_element(By.ID, "memory-view"))
                .select_by_value("instructions"))),
            ("errors and warnings at their lines", lambda: (
                self.js("document.getElementById('microcode').value = 'fetch: Mar <- Pcc\\n';"
                        "document.getElementById('program').value = '  PRINT\\n';"),
                self.click("assemble"))),
        ]
        for what, make in views:
            with self.subTest(what):
                make()
                self.assertEqual(self.violations(), [])

    def test_a_step_is_told_in_words_and_a_run_only_when_it_starts_and_stops(self):
        self.choose_example("countdown")
        self.click("microstep")
        told = self.browser.find_element(By.ID, "step-description").get_attribute("textContent")
        self.assertIn("now at row 1", told)
        # An endless run at full speed: the live regions change when it starts and when it
        # stops, never slice by slice.
        self.js("""window.changes = 0;
                   new MutationObserver((m) => { window.changes += m.length; })
                     .observe(document.getElementById('status'),
                              {childList: true, characterData: true, subtree: true});""")
        self.js("document.getElementById('microcode').value = "
                "'fetch: goto spin\\nspin: T <- R[r1] + 1; goto spin\\n';"
                "document.getElementById('microcode-kind').value = 'source';"
                "document.getElementById('program').value = '  STOP\\n';"
                "document.getElementById('program-kind').value = 'source';")
        self.click("assemble")
        self.js("window.changes = 0")
        self.click("end")
        self.assertTrue(self.status().startswith("running at full speed"), self.status())
        time.sleep(1)
        self.assertEqual(self.js("return window.changes"), 1)
        self.assertEqual(self.browser.find_element(By.ID, "step-description")
                         .get_attribute("textContent"), "")
        self.click("end")  # Pause
        self.assertTrue(self.status().startswith("stopped"), self.status())
        self.assertIn("now at row", self.browser.find_element(By.ID, "step-description")
                      .get_attribute("textContent"))

    def test_a_failed_load_shows_no_machine(self):
        self.choose_example("sum")
        self.js("window.mpsim.step(12)")
        self.js("document.getElementById('microcode').value = 'fetch: Mar <- Pcc\\n';")
        self.click("assemble")
        self.assertTrue(self.status().startswith("not loaded"))
        self.assertEqual(self.js(
            "return [...document.querySelectorAll('#datapath text[data-machine]')]"
            ".filter((t) => t.textContent !== '').map((t) => t.id)"), [])
        self.assertEqual(self.js("return document.querySelectorAll('#datapath .active, "
                                 "#datapath .changed, #datapath .used').length"), 0)
        self.assertEqual(self.console(), "")
        words = "return [...document.querySelectorAll('#memory .word')].map((w) => w.textContent)"
        self.assertEqual(set(self.js(words)), {""})
        # Loaded again, the machine is shown again.
        self.js("document.getElementById('microcode').value = arguments[0];",
                (EXAMPLES / "isa" / "isa.mc").read_text())
        self.click("assemble")
        self.assertEqual(len(self.js(words)), 1024)
        self.assertNotIn("", self.js(words))

    def test_loaded_with_the_checkers_findings_says_so(self):
        self.js("document.getElementById('microcode').value = "
                "'fetch: goto spin\\nspin: goto spin\\n';"
                "document.getElementById('microcode-kind').value = 'source';"
                "document.getElementById('program').value = '  STOP\\n';"
                "document.getElementById('program-kind').value = 'source';")
        self.click("assemble")
        self.assertRegex(self.status(), r"^loaded; the checker found \d+ errors? .*\(listed under "
                                        r"the sources\)$")

    def test_keys_reach_every_control_and_space_is_the_focused_buttons(self):
        self.choose_example("countdown")
        button = self.browser.find_element(By.ID, "microstep")
        self.js("arguments[0].focus()", button)
        self.press(button, " ")
        time.sleep(0.3)
        self.assertEqual(self.state()["clock"], 1)  # one microstep, no animated run
        # Tab reaches the file chooser; the control store is one Tab stop.
        stops = self.js("""return [...document.querySelectorAll(
                                    'button, input, select, textarea, [tabindex]')]
                                  .filter((e) => e.tabIndex >= 0 && !e.disabled &&
                                          getComputedStyle(e).display !== 'none')
                                  .map((e) => e.id || e.tagName + (e.dataset.row ?? ''))""")
        self.assertIn("open", stops)
        self.assertEqual(len([s for s in stops if s.startswith("LI")]), 1, stops)


class Views(PageTest):
    def test_the_gutter_stays_beside_its_lines_under_a_horizontal_scrollbar(self):
        text = "".join(f"  ; line {n}\n" for n in range(1, 120)) + "  ; " + "x" * 400 + "\n"
        self.js("const t = document.getElementById('program'); t.value = arguments[0];"
                "t.dispatchEvent(new Event('input'));", text)
        self.click("assemble")
        self.js("const t = document.getElementById('program'); t.scrollTop = t.scrollHeight;"
                "t.dispatchEvent(new Event('scroll'));")
        text_top, gutter_top = self.js(
            "const t = document.getElementById('program');"
            "return [t.scrollTop, t.parentElement.querySelector('.gutter').scrollTop];")
        self.assertGreater(self.js("const t = document.getElementById('program');"
                                   "return t.offsetHeight - t.clientHeight"), 2)  # a scrollbar
        self.assertEqual(gutter_top, text_top)

    def test_the_labels_of_r1_and_r2_never_meet(self):
        self.choose_example("sum")
        overlap = """const a = document.getElementById('label-r1').getBBox(),
                             b = document.getElementById('label-r2').getBBox();
                     return a.x < b.x + b.width && b.x < a.x + a.width &&
                            a.y < b.y + b.height && b.y < a.y + a.height;"""
        for r1 in range(8):
            for r2 in range(8):
                ir = (7 << 13) | (5 << 9) | (r1 << 6) | (r2 << 3)
                self.js("const c = document.getElementById('command'); c.value = arguments[0];"
                        "c.form.requestSubmit();", f"set Ir = {ir}")
                fields = self.state()["fields"]
                self.assertEqual((fields["r1"], fields["r2"]), (r1, r2))
                self.assertFalse(self.js(overlap), (r1, r2))

    def test_the_print_traps_clock_lights_row_0s_wires(self):
        self.choose_example("fibonacci")
        for _ in range(2000):
            self.js("window.mpsim.step(1)")
            s = self.state()
            if s["lastRow"] == 34:
                break
        self.assertEqual(s["lastRow"], 34)
        self.assertFalse(s["ended"])
        lit = self.js("return [...document.querySelectorAll('#datapath .wire.active')]"
                      ".map((w) => w.id)")
        self.assertIn("wire-pc-to-bus", lit)  # row 0: Mar <- Pc
        self.assertIn("wire-bus-to-mar", lit)
        self.assertIn("+ row 0", self.js("return document.getElementById('control-row')"
                                         ".textContent"))

    def test_the_debuggers_answer_is_under_its_command_line_by_line(self):
        self.choose_example("sum")
        field = self.browser.find_element(By.ID, "command")
        self.js("arguments[0].scrollIntoView({block: 'end'})", field)
        self.press(field, "help", Keys.ENTER)
        answer = self.browser.find_element(By.ID, "command-answer")
        self.assertGreater(answer.text.count("\n"), 10)
        box = self.js("const r = document.getElementById('command-answer')"
                      ".getBoundingClientRect(); return [r.top, r.bottom, innerHeight];")
        self.assertLess(box[0], box[2])  # in view where the command was typed
        self.assertLessEqual(box[1] - box[0], 200)  # its own scrolling box, not the page's
        self.assertNotIn("\n", self.status())

    def test_the_next_rows_positions_are_drawn_and_named(self):
        self.choose_example("sum")
        rows = (EXAMPLES / "sum" / "mpgm.txt").read_text().splitlines()[1:]
        for _ in range(6):
            self.js("window.mpsim.step(1)")
            mpc = self.state()["mpc"]
            bits = rows[mpc][4:40] if mpc < len(rows) else ""
            on = self.js("return [...document.querySelectorAll('#positions .position.on')]"
                         ".map((g) => Number(g.id.split('-')[1]))")
            self.assertEqual(on, [p for p, c in enumerate(bits) if c == "1"], mpc)
        self.assertTrue(self.js("return document.querySelector('#position-5 title').textContent")
                        .startswith("position 5, bus <- R[rx]: "))

    def test_memory_words_fit_their_boxes_at_the_extremes(self):
        self.choose_example("sum")
        for command in ("set M[0] = -2147483648", "set M[1] = 2147483647", "set M[2] = -1"):
            self.js("const c = document.getElementById('command'); c.value = arguments[0];"
                    "c.form.requestSubmit();", command)
        self.assertEqual(self.js("return [...document.querySelectorAll('#memory span.word')]"
                                 ".filter((s) => s.scrollWidth > s.clientWidth).length"), 0)

    def test_an_empty_program_and_replaced_sources_are_said(self):
        self.choose_example("fibonacci")
        self.js("document.getElementById('program').value = '# nothing yet\\n';")
        self.click("assemble")
        self.assertIn("the program stores nothing", self.js(
            "return document.getElementById('program-messages').textContent"))
        d = EXAMPLES / "multiply"
        self.browser.find_element(By.ID, "open").send_keys(f"{d / 'mpgm.txt'}\n{d / 'prog.s'}")
        self.wait_for(lambda: self.js("return document.getElementById('program').value")
                      == (d / "prog.s").read_text())
        self.assertEqual(self.js("return document.getElementById('examples').value"), "")


    def test_the_control_store_keeps_the_sources_labels(self):
        self.choose_example("fibonacci")
        self.js("document.getElementById('microcode').value = arguments[0];",
                (EXAMPLES / "extend" / "swap.mc").read_text())
        self.click("assemble")
        rows = self.js("return document.getElementById('rows').textContent")
        self.assertIn("swapped:", rows)
        self.assertIn("goto result", rows)
        self.assertNotRegex(rows, r"row\d")

    def test_a_program_far_too_long_is_one_error_a_limit(self):
        self.choose_example("fibonacci")
        self.js("document.getElementById('program').value = arguments[0];", "INC R1\n" * 5300)
        self.click("assemble")
        errors = self.js("return [...document.querySelectorAll('#program-messages li.error')]"
                         ".map((e) => e.textContent)")
        self.assertEqual(len(errors), 2, errors)
        self.assertTrue(any("this line and the 4275 after it" in e for e in errors), errors)


class History(PageTest):
    def lines(self):
        return self.js("return [...document.querySelectorAll('#history tbody tr')]"
                       ".map((tr) => [...tr.cells].map((c) => c.textContent))")

    def test_the_last_clocks_are_listed_with_their_rows_and_changes(self):
        self.choose_example("sum")
        rows = []
        for _ in range(5):
            before = self.state()
            self.click("microstep")
            rows.append(self.state()["lastRow"])
        lines = self.lines()
        self.assertEqual([l[0] for l in lines], ["1", "2", "3", "4", "5"])
        self.assertEqual([int(l[1]) for l in lines], rows)
        self.assertEqual(lines[0][2], "Mar <- Pc")  # row 0 of the bundled set
        after = self.state()
        changed = [f"{k} {before[k]} → {after[k]}" for k in ("Pc", "Ir", "Mar", "Mdr", "T")
                   if before[k] != after[k]]
        for c in changed:
            self.assertIn(c, lines[-1][3])
        self.click("back")  # the line of the clock gone back over goes with it
        self.assertEqual([l[0] for l in self.lines()], ["1", "2", "3", "4"])
        self.click("reset")
        self.assertEqual(self.lines(), [])
        self.click("end")
        self.wait_for(lambda: self.state()["ended"])
        self.assertEqual(len(self.lines()), 1)  # a run at full speed: one line
        self.assertTrue(self.lines()[0][0].startswith("1.."), self.lines())


class Exercises(PageTest):
    TESTS = os.environ["MPSIM_TEST_BINARY"]

    def cases(self):
        return self.js("return [...document.querySelectorAll('#tests .cases > li')]"
                       ".map((li) => [li.className, li.firstChild.textContent])")

    def summary(self):
        return self.browser.find_element(By.CSS_SELECTOR, "#tests .summary").text

    def test_a_test_file_runs_in_the_page_as_mpsim_test_runs_it(self):
        isa = EXAMPLES / "isa"
        self.browser.find_element(By.ID, "open").send_keys(
            f"{isa / 'isa.mc'}\n{EXAMPLES / 'sum' / 'prog.s'}\n{isa / 'tests' / 'arithmetic.t'}")
        self.wait_for(lambda: self.summary() != "")
        out = subprocess.run([self.TESTS, "-m", str(isa / "isa.mc"), str(isa / "tests" / "arithmetic.t")],
                             capture_output=True, text=True).stdout
        self.assertEqual(self.summary(), out.splitlines()[-1])
        cases = self.cases()
        self.assertTrue(cases and all(c == "passed" for c, _ in cases), cases)
        self.assertTrue(cases[0][1].startswith("arithmetic.t:3: ok "), cases[0])
        # ADD broken: its cases fail with what did not match, as mpsim-test says, and a click
        # goes to the case in the test file.
        self.js("const m = document.getElementById('microcode');"
                "m.value = m.value.replace('T <- R[r1] + R[r2]', 'T <- R[r1] - R[r2]');")
        self.click("assemble")
        broken = pathlib.Path(self.profile.name) / "broken.mc"
        broken.write_text(self.js("return document.getElementById('microcode').value"))
        out = subprocess.run([self.TESTS, "-m", str(broken), str(isa / "tests" / "arithmetic.t")],
                             capture_output=True, text=True).stdout
        self.assertEqual(self.summary(), out.splitlines()[-1])
        failed = self.browser.find_element(By.CSS_SELECTOR, "#tests .cases > li.failed")
        self.assertIn("expected", failed.find_element(By.CLASS_NAME, "details").text)
        failed.click()
        line = int(failed.text.split(":")[1])
        self.assertEqual(self.js("const t = document.getElementById('tests-text');"
                                 "return t.value.slice(0, t.selectionStart).split('\\n').length"),
                         line)

    def test_a_hidden_case_gives_only_its_outcome(self):
        self.choose_example("first")
        self.js("window.mpsim.openTests('t.t', arguments[0])",
                'test "secret"\n  hidden\n  program STOP\n  expect R1 = 7\nend\n')
        self.assertEqual(self.cases(), [["failed", "FAIL a hidden case"]])
        self.assertNotIn("secret", self.js("return document.getElementById('tests').textContent"))
        self.assertNotIn("expected", self.js("return document.getElementById('tests').textContent"))

    def test_a_link_hands_out_the_sources_and_the_tests(self):
        self.choose_example("sum")
        text = 'test "stops"\n  program STOP\n  expect end = stop\nend\n'
        self.js("window.mpsim.openTests('sum.t', arguments[0])", text)
        link = self.js("return window.mpsim.shareLink()")
        self.js("localStorage.clear()")
        self.browser.get("about:blank")
        self.browser.get(link)
        self.wait_for(lambda: self.js("return document.body.dataset.ready === 'true'"))
        self.assertEqual(self.js("return document.getElementById('tests-text').value"), text)
        self.assertEqual(self.browser.find_element(By.ID, "tests-name").text, "sum.t")
        self.wait_for(lambda: self.summary() != "")
        self.assertEqual(self.summary(), "1 passed, 0 failed")


class Layout(PageTest):
    VISIBLE = """const r = document.getElementById(arguments[0]).getBoundingClientRect();
                 return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight &&
                        r.right <= innerWidth && r.height > 100;"""
    # Every element of the drawing within the drawing's own area.
    OUTSIDE_THE_DRAWING = """
        const svg = document.getElementById('datapath');
        const view = svg.viewBox.baseVal;
        return [...svg.querySelectorAll('rect, path, line, text')].filter((e) => {
          const b = e.getBBox();
          return e.textContent !== '' || e.tagName !== 'text' ?
              b.x < view.x || b.y < view.y || b.x + b.width > view.x + view.width ||
              b.y + b.height > view.y + view.height : false;
        }).map((e) => e.id || e.textContent);"""

    def sized(self, width, height):
        size = self.browser.get_window_size()
        self.addCleanup(self.browser.set_window_size, size["width"], size["height"])
        self.browser.set_window_size(width, height)
        # The window's outer size holds the browser's frame: make the page's own area that size.
        inner = self.js("return [innerWidth, innerHeight]")
        self.browser.set_window_size(2 * width - inner[0], 2 * height - inner[1])
        self.assertEqual(self.js("return [innerWidth, innerHeight]"), [width, height])

    def test_at_1280_by_800_the_datapath_and_the_microcode_are_seen_together(self):
        self.sized(1280, 800)
        self.choose_example("sum")
        self.js("window.scrollTo(0, 0)")
        self.assertTrue(self.js(self.VISIBLE, "datapath"))
        self.assertTrue(self.js(self.VISIBLE, "microcode"))
        self.js("window.mpsim.step(8)")
        self.browser.save_screenshot(str(OUT / "page.png"))

    def test_at_common_sizes_the_run_is_followed_without_scrolling(self):
        # The drawing whole, the current row and the console's last lines in view; memory's
        # eight words a line and the trace lines whole; the drawing at a readable scale.
        for width, height in [(1366, 768), (1280, 800), (1920, 1080), (1024, 768)]:
            with self.subTest(f"{width}x{height}"):
                self.sized(width, height)
                self.js("window.mpsim.openExample('fibonacci'); window.mpsim.step(60);"
                        "window.scrollTo(0, 0)")
                seen = self.js('''
                    const inView = (e) => { const r = e.getBoundingClientRect();
                      return r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 &&
                             r.right <= innerWidth; };
                    const svg = document.getElementById('datapath');
                    const box = svg.getBoundingClientRect();
                    const memory = document.getElementById('memory');
                    const out = document.getElementById('console');
                    const last = document.createRange();
                    last.selectNodeContents(out);
                    const lines = [...last.getClientRects()];
                    const end = lines.length ? lines[lines.length - 1] : out.getBoundingClientRect();
                    return {drawing: inView(svg),
                            row: inView(document.querySelector('#rows li.current')),
                            lastLine: end.bottom <= innerHeight && end.top >= 0,
                            memoryWhole: memory.scrollWidth <= memory.clientWidth,
                            traceWhole: out.scrollWidth <= out.clientWidth,
                            scale: Math.min(box.width / 820, box.height / 560)};''')
                self.assertEqual({k: v for k, v in seen.items() if k != "scale"},
                                 {"drawing": True, "row": True, "lastLine": True,
                                  "memoryWhole": True, "traceWhole": True})
                self.assertGreaterEqual(seen["scale"], 0.75)

    def test_at_800_by_600_nothing_is_cut_off(self):
        self.sized(800, 600)
        self.choose_example("sum")
        self.js("window.mpsim.step(8)")
        self.assertLessEqual(self.js("return document.documentElement.scrollWidth"), 800)
        self.assertEqual(self.js(self.OUTSIDE_THE_DRAWING), [])
        for part in ("datapath", "rows", "memory", "console", "microcode", "program"):
            with self.subTest(part):
                right = self.js("return document.getElementById(arguments[0])"
                                ".getBoundingClientRect().right", part)
                self.assertLessEqual(right, 800)


if __name__ == "__main__":
    unittest.main(verbosity=2)
