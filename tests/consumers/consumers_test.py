"""The reports of mpsim-test, mpsim-check and mpsim-asm, fed to the programs that read them in
real use: prove and TAP::Parser, tappy and node's tap-parser for TAP; xmllint against the common
JUnit schema and junitparser for JUnit XML; a JSON Schema validator against Microsoft's SARIF
2.1.0 schema; Python's json for the JSON lines; genhtml for lcov; vim's quickfix for the text.
Usage: consumers_test.py [CLASS...],
with the environment that CTest gives (MPSIM_ASM_BINARY, MPSIM_CHECK_BINARY, MPSIM_TEST_BINARY,
MPSIM_SOURCE_DIR, MPSIM_NODE_MODULES)."""

import csv
import json
import os
import pathlib
import re
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import jsonschema
import junitparser
import tap.parser

SOURCE = pathlib.Path(os.environ["MPSIM_SOURCE_DIR"])
ISA = SOURCE / "examples" / "isa"
NODE_MODULES = pathlib.Path(os.environ["MPSIM_NODE_MODULES"])
HERE = pathlib.Path(__file__).resolve().parent

# A case for each way a case can end: two failures whose names hold what TAP must escape, a
# skipped case, a to-do case that fails, and one that passes.
MIXED = r'''test "INC adds one # TODO later"
  set R1 = 41
  program INC R1
  run 1 instruction
  expect R1 = 43, clocks = 7
end
test "a back\slash: and a colon"
  program LDI R2, 5
  run 1 instruction
  expect R2 = 6
end
test "not written yet"
  skip "DOUBLE comes next week"
  program INC R1
  run 1 instruction
end
test "DOUBLE doubles"
  todo "DOUBLE is not in the set yet"
  set R1 = 2
  program INC R1
  run 1 instruction
  expect R1 = 4
end
test "LDI loads"
  program LDI R3, 9
  run 1 instruction
  expect R3 = 9
end
'''
PASSING = MIXED[MIXED.index('test "LDI loads"'):]


def run(binary, *args, cwd):
    return subprocess.run([os.environ[binary], *map(str, args)], cwd=cwd, capture_output=True,
                          text=True)


class Report(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = pathlib.Path(self.scratch.name)
        (self.dir / "mpgm.txt").write_text((ISA / "mpgm.txt").read_text())
        (self.dir / "mixed.t").write_text(MIXED)
        (self.dir / "pass.t").write_text(PASSING)

    def tearDown(self):
        self.scratch.cleanup()

    def mpsim_test(self, *args):
        return run("MPSIM_TEST_BINARY", *args, cwd=self.dir)


class Tap(Report):
    # How each run must be counted: (tests, failed, todo, skipped, bailed out).
    RUNS = {
        "passing": (["pass.t"], (1, 0, 0, 0, False)),
        "failing": (["mixed.t"], (5, 2, 1, 1, False)),
        "erroring": (["-m", "missing.txt", "pass.t"], (1, 1, 0, 0, False)),
        "unreadable": (["pass.t", "nowhere.t"], (0, 0, 0, 0, True)),
    }

    def tap_of(self, args):
        r = self.mpsim_test("--tap", *args)
        self.assertIn(r.returncode, (0, 1, 2), r.stderr)
        return r.stdout

    def test_prove_and_tap_parser(self):
        counts = r"""use TAP::Parser;
            my $p = TAP::Parser->new({tap => do { local $/; <STDIN> }});
            while (my $r = $p->next) {}
            print join(" ", $p->tests_run, scalar($p->failed), scalar($p->todo),
                       scalar($p->skipped), $p->parse_errors ? "errors:" . join("|", $p->parse_errors)
                       : "no-errors", $p->has_problems ? 1 : 0), "\n";"""
        for what, (args, (tests, failed, todo, skipped, bailed)) in self.RUNS.items():
            with self.subTest(what):
                text = self.tap_of(args)
                (self.dir / f"{what}.tap").write_text(text)
                if bailed:
                    self.assertRegex(text, r"(?m)^Bail out! nowhere\.t: ")
                    proved = subprocess.run(["prove", "-e", "cat", f"{what}.tap"], cwd=self.dir,
                                            capture_output=True, text=True)
                    self.assertNotEqual(proved.returncode, 0)
                    self.assertIn("Bailout called.  Further testing stopped:  nowhere.t: ",
                                  proved.stdout)
                    continue
                out = subprocess.run(["perl", "-e", counts], input=text, capture_output=True,
                                     text=True, check=True).stdout.split()
                self.assertEqual(out[:5], [str(tests), str(failed), str(todo), str(skipped),
                                           "no-errors"], text)
                proved = subprocess.run(["prove", "-e", "cat", f"{what}.tap"], cwd=self.dir,
                                        capture_output=True, text=True)
                self.assertEqual(proved.returncode != 0, failed > 0, proved.stdout)
                self.assertNotIn("Parse errors", proved.stdout)
                if failed:
                    self.assertIn(f"Failed {failed}/{tests} subtests", proved.stdout)

    def test_tappy(self):
        # tappy takes a description to its first '#', escaped or not (its pattern is [^#]*),
        # so it reads a '#' in a name as a directive whatever TAP writes: its cases have none.
        (self.dir / "mixed.t").write_text(MIXED.replace(" # TODO later", ""))
        for what, (args, (tests, failed, todo, skipped, bailed)) in self.RUNS.items():
            with self.subTest(what):
                lines = list(tap.parser.Parser().parse_text(self.tap_of(args)))
                if bailed:
                    self.assertTrue(any(line.category == "bail" for line in lines))
                    continue
                results = [line for line in lines if line.category == "test"]
                self.assertEqual(len(results), tests)
                self.assertEqual(sum(not r.ok and not r.todo for r in results), failed)
                self.assertEqual(sum(r.todo for r in results), todo)
                self.assertEqual(sum(r.skip for r in results), skipped)
                for r in results:
                    if not r.ok:  # the diagnostics: a YAML mapping
                        block = r.yaml_block
                        self.assertIsInstance(block, dict, r.description)
                        self.assertRegex(block["at"], r"^\w+\.t:\d+$")

    def test_node_tap_parser(self):
        script = """const { Parser } = require(process.argv[1] + '/tap-parser');
            let text = '';
            process.stdin.on('data', (d) => { text += d; });
            process.stdin.on('end', () => new Parser((r) => console.log(JSON.stringify({
              count: r.count, fail: r.failures.length, todo: r.todo, skip: r.skip,
              bailout: !!r.bailout,
              diag: r.failures.map((f) => f.diag || null), names: r.failures.map((f) => f.name),
            }))).end(text));"""
        for what, (args, (tests, failed, todo, skipped, bailed)) in self.RUNS.items():
            with self.subTest(what):
                out = json.loads(subprocess.run(
                    ["node", "-e", script, str(NODE_MODULES)], input=self.tap_of(args),
                    capture_output=True, text=True, check=True).stdout)
                self.assertEqual(out["bailout"], bailed)
                if bailed:
                    continue
                self.assertEqual((out["count"], out["fail"], out["todo"], out["skip"]),
                                 (tests, failed, todo, skipped))
                for diag in out["diag"]:
                    self.assertIsInstance(diag, dict)
                if what == "failing":  # the escaped '#' is part of the name, not a directive
                    self.assertIn("mpgm.txt: INC adds one # TODO later (mixed.t:1)", out["names"])
                    first = out["diag"][out["names"].index(
                        "mpgm.txt: INC adds one # TODO later (mixed.t:1)")]
                    self.assertEqual(first["at"], "mixed.t:1")
                    self.assertEqual(first["expected"], {"R1": "43 (0x2b)", "clocks": "7"})
                    self.assertEqual(first["got"], {"R1": "42 (0x2a)", "clocks": "6"})


class JUnit(Report):
    def test_the_report_is_valid_and_reads_as_it_ran(self):
        r = self.mpsim_test("-m", "mpgm.txt", "-m", "missing.txt", "--junit", "out.xml",
                            "mixed.t", "pass.t")
        self.assertEqual(r.returncode, 1, r.stderr)
        checked = subprocess.run(["xmllint", "--noout", "--schema", HERE / "junit-10.xsd",
                                  self.dir / "out.xml"], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        xml = junitparser.JUnitXml.fromfile(str(self.dir / "out.xml"))
        suites = {s.name: s for s in xml}
        self.assertEqual(sorted(suites), ["missing.txt: mixed.t", "missing.txt: pass.t",
                                          "mpgm.txt: mixed.t", "mpgm.txt: pass.t"])
        mixed = suites["mpgm.txt: mixed.t"]
        self.assertEqual((mixed.tests, mixed.failures, mixed.errors, mixed.skipped), (5, 2, 0, 2))
        self.assertEqual(suites["missing.txt: pass.t"].errors, 1)
        case = next(c for c in mixed if c.name == "INC adds one # TODO later")
        failure = case.result[0]
        self.assertIsInstance(failure, junitparser.Failure)
        self.assertTrue(failure.message.startswith("mixed.t:1: R1: expected 43"), failure.message)
        self.assertTrue(failure.text.startswith("mixed.t:1: "), failure.text)
        error = next(iter(suites["missing.txt: pass.t"])).result[0]
        self.assertIsInstance(error, junitparser.Error)
        root = ElementTree.parse(self.dir / "out.xml").getroot()
        self.assertEqual(root.get("tests"), "12")
        for suite in root:
            self.assertEqual(suite.get("file"), suite.get("name").split(": ")[1])

    def test_names_that_are_not_utf8_make_a_well_formed_report(self):
        # Invalid UTF-8, an encoded surrogate and U+FFFE in a case's name, and a submission
        # whose file name is not UTF-8: the report stays valid, the rest of each name intact.
        names = [b"bad \xff byte", b"surrogate \xed\xa0\x80", b"not a character \xef\xbf\xbe",
                 b"fine \xc3\xa9"]
        cases = b"".join(b'test "' + n + b'"\n  set R1 = 41\n  program INC R1\n'
                         b"  run 1 instruction\n  expect R1 = 42\nend\n" for n in names)
        (self.dir / "names.t").write_bytes(cases)
        submission = os.fsdecode(b"st\xfcdent.txt")
        (self.dir / submission).write_text((ISA / "mpgm.txt").read_text())
        r = subprocess.run([os.environ["MPSIM_TEST_BINARY"], "-m", submission, "--junit",
                            "out.xml", "names.t"], cwd=self.dir, capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        checked = subprocess.run(["xmllint", "--noout", "--schema", HERE / "junit-10.xsd",
                                  self.dir / "out.xml"], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        root = ElementTree.parse(self.dir / "out.xml").getroot()
        self.assertEqual([c.get("name") for c in root.iter("testcase")],
                         ["bad \ufffd byte", "surrogate \ufffd\ufffd\ufffd",
                          "not a character \ufffd\ufffd\ufffd", "fine \u00e9"])
        self.assertEqual(root[0].get("file"), "names.t")
        text = (self.dir / "out.xml").read_text()
        self.assertEqual(text.count("written with U+FFFD"), 1)

    def test_a_run_that_cannot_make_the_report_removes_the_old_one(self):
        (self.dir / "out.xml").write_text("<testsuites/>")
        r = self.mpsim_test("--junit", "out.xml", "nowhere.t")
        self.assertEqual(r.returncode, 2)
        self.assertFalse((self.dir / "out.xml").exists())
        # A report that cannot be written is status 2, not the 1 of failed cases.
        r = self.mpsim_test("--junit", "no/such/dir/out.xml", "mixed.t")
        self.assertEqual(r.returncode, 2)
        self.assertIn("no/such/dir/out.xml", r.stderr)


class Sarif(Report):
    def schema(self):
        return json.loads((NODE_MODULES / "@microsoft/jest-sarif/lib/schemas/"
                           "sarif-2.1.0-rtm.5.json").read_text())

    def test_the_checker_and_the_assembler_write_valid_sarif(self):
        (self.dir / "in.obj").write_text("i 7 8 1 0\ni 4 0 0\nagain\n")
        (self.dir / "bad.mc").write_text("fetch: Mar <- Pc\n  bus <- Pcc\n")
        (self.dir / "crlf.txt").write_text("1\r\n    " + "0" * 6 + "1" + "0" * 3 + "1" +
                                           "0" * 25 + "\r\n")
        logs = {
            "mpsim-check": run("MPSIM_CHECK_BINARY", "--format=sarif", "--crlf", cwd=self.dir),
            "mpsim-check files": run("MPSIM_CHECK_BINARY", "--format=sarif", "--crlf",
                                     "crlf.txt", cwd=self.dir),
            "mpsim-asm": run("MPSIM_ASM_BINARY", "--format=sarif", "bad.mc", cwd=self.dir),
        }
        for what, r in logs.items():
            with self.subTest(what):
                log = json.loads(r.stdout)
                jsonschema.validate(log, self.schema())
                results = log["runs"][0]["results"]
                self.assertGreater(len(results), 0)
                described = log["runs"][0]["tool"]["driver"]["rules"]
                rules = [rule["id"] for rule in described]
                for rule in described:  # as a SARIF viewer lists them: a name and both texts
                    self.assertRegex(rule.get("name", ""), r"^[A-Z][A-Za-z0-9]*$")
                    self.assertTrue(rule["shortDescription"]["text"], rule["id"])
                    self.assertTrue(rule["fullDescription"]["text"], rule["id"])
                for result in results:
                    self.assertEqual(rules[result["ruleIndex"]], result["ruleId"])
                    place = result["locations"][0]["physicalLocation"]
                    self.assertEqual(place["artifactLocation"]["uriBaseId"], "SRCROOT")
                    if "region" in place:
                        self.assertGreaterEqual(place["region"]["startLine"], 1)
                        self.assertGreaterEqual(place["region"]["startColumn"], 1)
        asm = json.loads(logs["mpsim-asm"].stdout)["runs"][0]["results"][0]
        self.assertEqual(asm["locations"][0]["physicalLocation"]["region"],
                         {"startLine": 2, "startColumn": 10})
        whole = [r for r in json.loads(logs["mpsim-check files"].stdout)["runs"][0]["results"]
                 if r["ruleId"] == "crlf"]
        self.assertEqual(len(whole), 1)
        self.assertNotIn("region", whole[0]["locations"][0]["physicalLocation"])


    def test_the_assemblers_warnings_of_the_rows_are_valid_sarif(self):
        # R[r] in a row that only format B reaches, and clocks declared that it does not take.
        source = (ISA / "isa.mc").read_text().replace("xop 5  clocks 5", "xop 5  clocks 6")
        source = source.replace("xop 3:  T <- R[r1] - R[r2]\n        R[r1] <- T",
                                "xop 3:  T <- R[r1] - R[r2]\n        R[r] <- T")
        (self.dir / "slips.mc").write_text(source)
        r = run("MPSIM_ASM_BINARY", "--format=sarif", "slips.mc", "-o", "out.txt", cwd=self.dir)
        log = json.loads(r.stdout)
        jsonschema.validate(log, self.schema())
        results = log["runs"][0]["results"]
        self.assertEqual(sorted(x["ruleId"] for x in results), ["format-field", "timing"])
        self.assertTrue(all(x["level"] == "warning" for x in results))


class JsonLines(Report):
    def test_departures_and_suspects_read_as_json_whatever_the_names(self):
        # A submission named with what JSON must escape, its SUB's operands reversed.
        name = 'ann "the" \\ best.mc'
        (self.dir / name).write_text((ISA / "isa.mc").read_text().replace(
            "xop 3:  T <- R[r1] - R[r2]", "xop 3:  T <- R[r2] - R[r1]"))
        r = self.mpsim_test("--format=json", "--suspects", "--reference", ISA / "isa.mc",
                            "-m", name, *sorted((ISA / "tests").glob("*.t")))
        self.assertEqual(r.returncode, 1, r.stderr)
        records = [json.loads(line) for line in r.stdout.splitlines()]
        failed = [x for x in records if x.get("status") == "failed"]
        self.assertTrue(failed)
        for x in failed:
            self.assertEqual(x["microprogram"], name)
            self.assertEqual(set(x["departs"]) - {"row", "clock"},
                             {"instruction", "pc", "name", "got", "reference"})
        suspects = [x for x in records if "suspects" in x]
        self.assertEqual(len(suspects), 1)
        self.assertEqual(suspects[0]["microprogram"], name)
        self.assertEqual(suspects[0]["suspects"][0]["instruction"], "SUB")
        self.assertIsInstance(suspects[0]["suspects"][0]["score"], float)

    @unittest.skipUnless("MPSIM_SYNTH_BINARY" in os.environ, "a build without Z3 has no mpsim-synth")
    def test_the_search_reads_as_json_lines(self):
        # Every instruction of the classroom's task, the trap's codes (not searched) included.
        r = run("MPSIM_SYNTH_BINARY", "--all", "--format=json",
                SOURCE / "examples" / "classroom" / "task.mc", cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        records = [json.loads(line) for line in r.stdout.splitlines()]
        self.assertEqual([x["instruction"] for x in records],
                         ["LDI r, n", "INC r1", "STOP", "PRINT"])
        for x in records:
            self.assertEqual(set(x), {"instruction", "slot", "clocks", "reference_clocks", "rows",
                                      "proved_minimal", "seconds", "note"})
            self.assertIsInstance(x["proved_minimal"], bool)
            self.assertIsInstance(x["seconds"], (int, float))
            self.assertTrue(all(isinstance(line, str) for line in x["rows"]))
        self.assertEqual([(x["clocks"], x["proved_minimal"]) for x in records[:2]],
                         [(4, True), (5, True)])
        self.assertEqual(records[0]["rows"], ["op 2:   @24  R[r] <- ads; goto fetch"])
        self.assertEqual(records[2]["rows"], [])


class Lcov(Report):
    def test_genhtml_renders_the_coverage(self):
        r = self.mpsim_test("-m", ISA / "isa.mc", "--coverage=lcov", "cover.info", "mixed.t",
                            "pass.t")
        self.assertEqual(r.returncode, 1, r.stderr)
        info = (self.dir / "cover.info").read_text()
        self.assertRegex(info, r"(?m)^SF:.*isa\.mc$")
        self.assertRegex(info, r"(?m)^DA:\d+,[1-9]\d*$")
        self.assertRegex(info, r"(?m)^BRDA:\d+,0,0,")
        shown = subprocess.run(["genhtml", "--branch-coverage", "-o", "html", "cover.info"],
                               cwd=self.dir, capture_output=True, text=True)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertNotIn("WARNING", shown.stdout + shown.stderr)
        self.assertTrue((self.dir / "html" / "index.html").exists())


class Editors(Report):
    # Every message a valid quickfix entry by vim's default errorformat (gcc's), at its file,
    # line and column.
    QUICKFIX = ["vim", "-es", "-u", "NONE", "-i", "NONE", "-c", "set errorformat&",
                "-c", "cgetfile messages.txt",
                "-c", "call writefile(map(filter(getqflist(), 'v:val.valid'), "
                      "'bufname(v:val.bufnr) . \":\" . v:val.lnum . \":\" . v:val.col'), "
                      "'entries.txt')",
                "-c", "qa!"]

    def entries(self, text):
        (self.dir / "messages.txt").write_text(text)
        subprocess.run(self.QUICKFIX, cwd=self.dir, check=True, timeout=60)
        return (self.dir / "entries.txt").read_text().splitlines()

    def test_vim_jumps_to_every_message(self):
        (self.dir / "in.obj").write_text("i 7 8 1 0\ni 4 0 0\nagain\n")
        (self.dir / "bad.mc").write_text("fetch: Mar <- Pc\n  bus <- Pcc\n")
        check = run("MPSIM_CHECK_BINARY", cwd=self.dir).stdout
        asm = run("MPSIM_ASM_BINARY", "bad.mc", cwd=self.dir).stderr
        test = self.mpsim_test("mixed.t").stdout
        for what, text, expected in [
                ("mpsim-check", check, re.findall(r"(?m)^([^: ]+:\d+:\d+): ", check)),
                ("mpsim-asm", asm, ["bad.mc:2:10"]),
                ("mpsim-test", test, ["mixed.t:1:0", "mixed.t:7:0", "mixed.t:17:0"])]:
            with self.subTest(what):
                self.assertGreater(len(expected), 0, text)
                self.assertEqual(self.entries(text), expected, text)


class GitHub(Report):
    ANNOTATION = re.compile(r"^::(error|warning|notice) file=([^,]+)(,line=\d+)?(,col=\d+)?,"
                            r"title=[^:]*::[^\n]*$")

    def test_annotations_from_the_three_programs(self):
        (self.dir / "in.obj").write_text("i 7 8 1 0\ni 4 0 0\nagain\n")
        (self.dir / "bad.mc").write_text("fetch: Mar <- Pc\n  bus <- Pcc\n")
        outputs = {
            "mpsim-check": run("MPSIM_CHECK_BINARY", "--format=github", cwd=self.dir).stdout,
            "mpsim-asm": run("MPSIM_ASM_BINARY", "--format=github", "bad.mc", cwd=self.dir).stdout,
            "mpsim-test": self.mpsim_test("--format=github", "mixed.t").stdout,
        }
        for what, out in outputs.items():
            with self.subTest(what):
                annotations = [line for line in out.splitlines() if line.startswith("::")]
                self.assertGreater(len(annotations), 0, out)
                for line in annotations:
                    self.assertRegex(line, self.ANNOTATION)
        # Several lines of one failure are one annotation, its line ends written %0A.
        test = [a for a in outputs["mpsim-test"].splitlines() if a.startswith("::")]
        self.assertEqual(len(test), 2)
        self.assertTrue(test[0].startswith("::error file=mixed.t,line=1,title=mpgm.txt%3A INC "
                                           "adds one # TODO later::R1: expected 43"), test[0])
        self.assertIn("%0A", test[0])

    def test_the_classroom_workflow_runs_as_its_local_script(self):
        classroom = SOURCE / "examples" / "classroom"
        r = subprocess.run([classroom / "grade", classroom / "submissions"], cwd=self.dir,
                           capture_output=True, text=True, env={**os.environ,
                           "PATH": os.path.dirname(os.environ["MPSIM_TEST_BINARY"]) + ":" +
                           os.environ["PATH"]})
        self.assertEqual(r.returncode, 1, r.stderr)  # one submission is wrong
        grades = (self.dir / "grades.csv").read_text().splitlines()
        self.assertEqual(grades[0].split(",")[:3], ["student", "microprogram", "status"])
        self.assertEqual(len(grades), 3)
        self.assertTrue((self.dir / "report.xml").exists())
        self.assertEqual(grades[1].split(",")[-3:], ["10", "10", "100.0"])  # ada
        self.assertEqual(grades[2].split(",")[-3:], ["5", "10", "50.0"])    # bob
        bob = (self.dir / "feedback" / "bob" / "feedback.txt").read_text()
        self.assertIn("a hidden case failed (0 of 2 points)", bob)
        self.assertNotIn("R6", bob)
        self.assertEqual(json.loads((self.dir / "feedback" / "bob" / "results.json").read_text())
                         ["score"], 5)
        self.assertRegex(r.stdout, r"(?m)^::error file=.*tests\.t,line=\d+,title=.*bob\.mc%3A INC")
        self.assertNotRegex(r.stdout, r"(?m)^::error .*ada\.mc")
        # A hidden case gives its name and what it expects to nobody in the annotations, which
        # show on a student's pull request.
        self.assertNotIn("INC of -1", r.stdout)
        self.assertIn("bob.mc%3A a hidden case::a hidden case failed", r.stdout)
        # The workflow runs that same script, is not red for a student's failed case, and keeps
        # the gradebook, the feedback and the JUnit report.
        workflow = (classroom / "workflow.yml").read_text()
        self.assertIn("examples/classroom/grade examples/classroom/submissions || [ $? -eq 1 ]",
                      workflow)
        self.assertRegex(workflow, r"uses: actions/upload-artifact@[0-9a-f]{40}\n")
        for kept in ("grades.csv", "report.xml", "feedback/"):
            self.assertIn(kept, workflow)

    def test_the_classroom_script_grades_every_file_handed_in(self):
        classroom = SOURCE / "examples" / "classroom"
        handed_in = self.dir / "handed-in"
        handed_in.mkdir()
        (handed_in / "ada.mc").write_text((classroom / "submissions" / "ada.mc").read_text())
        (handed_in / "quentin.MC").write_text((classroom / "submissions" / "ada.mc").read_text())
        (handed_in / "paul.txt").write_text("see the attachment\n")
        (handed_in / "tom_mpgm.txt").write_text((SOURCE / "examples" / "isa" / "mpgm.txt").read_text())
        env = {**os.environ, "PATH": os.path.dirname(os.environ["MPSIM_TEST_BINARY"]) + ":" +
               os.environ["PATH"]}
        r = subprocess.run([classroom / "grade", handed_in], cwd=self.dir, capture_output=True,
                           text=True, env=env)
        self.assertEqual(r.returncode, 1, r.stderr)
        with open(self.dir / "grades.csv", newline="") as f:
            rows = {row["student"]: row for row in csv.DictReader(f)}
        self.assertEqual(sorted(rows), ["ada", "paul", "quentin", "tom_mpgm"])
        self.assertEqual(rows["quentin"]["status"], "ok")
        self.assertEqual(rows["paul"]["status"], "not a microprogram")
        self.assertEqual(rows["ada"]["percent"], "100.0")
        # A name that leaves its folder stops the run, and nothing is written outside it.
        (handed_in / "...mc").write_text("fetch: goto fetch\n")
        r = subprocess.run([classroom / "grade", handed_in], cwd=self.dir, capture_output=True,
                           text=True, env=env)
        self.assertEqual(r.returncode, 2)
        self.assertIn("...mc: the student's name \"..\" names no folder", r.stderr)


class Roster(Report):
    """The gradebook back into the platform: its own export filled and read back by csv."""

    def submissions(self, names):
        for name in names:
            source = ISA / "isa.mc" if name != "bob" else None
            (self.dir / f"{name}.mc").write_text(
                source.read_text() if source else "fetch: Mar <- Pc; goto fetch\n")
        (self.dir / "inc.t").write_text(
            'test "INC adds one"\n  points 2\n  set R1 = 41\n  program INC R1\n'
            '  run 1 instruction\n  expect R1 = 42\nend\n')
        return [a for name in names for a in ("-m", f"{name}.mc")]

    def test_a_canvas_export(self):
        # Canvas: Student, ID, SIS User ID, SIS Login ID, Section, then one column an
        # assignment; a second row "Points Possible"; CR LF line ends.
        export = ('Student,ID,SIS User ID,SIS Login ID,Section,Microcode (4711)\r\n'
                  '    Points Possible,,,,,2.00\r\n'
                  '"Lovelace, Ada",11,s11,ada,Section 1,\r\n'
                  '"Babbage, Bob",12,s12,bob,Section 1,\r\n'
                  '"Hopper, Grace",13,s13,grace,"Section ""A""",\r\n')
        (self.dir / "canvas.csv").write_bytes(export.encode())
        r = self.mpsim_test(*self.submissions(["ada", "bob"]), "--roster", "canvas.csv",
                            "--roster-key", "SIS Login ID", "--roster-score", "Microcode (4711)",
                            "--roster-out", "import.csv", "inc.t")
        self.assertEqual(r.returncode, 1, r.stderr)  # bob fails, and grace handed nothing in
        self.assertIn("canvas.csv: grace has no submission", r.stderr)
        with open(self.dir / "import.csv", newline="") as f:
            rows = list(csv.reader(f))
        self.assertEqual(rows[0], ["Student", "ID", "SIS User ID", "SIS Login ID", "Section",
                                   "Microcode (4711)"])
        self.assertEqual(rows[1], ["    Points Possible", "", "", "", "", "2.00"])
        self.assertEqual(rows[2], ["Lovelace, Ada", "11", "s11", "ada", "Section 1", "2"])
        self.assertEqual(rows[3], ["Babbage, Bob", "12", "s12", "bob", "Section 1", "0"])
        self.assertEqual(rows[4], ["Hopper, Grace", "13", "s13", "grace", 'Section "A"', ""])
        # Every byte but the two scores is as the platform wrote it.
        self.assertEqual((self.dir / "import.csv").read_bytes(),
                         export.replace("Section 1,\r", "Section 1,2\r", 1)
                         .replace("Section 1,\r", "Section 1,0\r", 1).encode())

    def test_the_classroom_script_fills_the_roster(self):
        classroom = SOURCE / "examples" / "classroom"
        (self.dir / "export.csv").write_text("Student,SIS Login ID,Microcode\n"
                                             "Ada,ada,\nBob,bob,\n")
        env = {**os.environ, "ROSTER": "export.csv", "ROSTER_KEY": "SIS Login ID",
               "ROSTER_SCORE": "Microcode",
               "PATH": os.path.dirname(os.environ["MPSIM_TEST_BINARY"]) + ":" + os.environ["PATH"]}
        r = subprocess.run([classroom / "grade", classroom / "submissions"], cwd=self.dir,
                           capture_output=True, text=True, env=env)
        self.assertEqual(r.returncode, 1, r.stderr)  # bob's INC is wrong
        with open(self.dir / "roster-import.csv", newline="") as f:
            self.assertEqual(list(csv.reader(f)), [["Student", "SIS Login ID", "Microcode"],
                                                   ["Ada", "ada", "10"], ["Bob", "bob", "5"]])

    def test_a_moodle_export(self):
        # Moodle: names, ID number, institution, department, email; the score column is added.
        export = ("First name,Last name,ID number,Institution,Department,Email address,"
                  "Last downloaded from this course\n"
                  "Ada,Lovelace,ada,Uni,CS,ada@example.edu,1766700000\n"
                  "Bob,Babbage,bob,Uni,CS,bob@example.edu,1766700000\n")
        (self.dir / "moodle.csv").write_text(export)
        r = self.mpsim_test(*self.submissions(["ada", "bob", "cy"]), "--roster", "moodle.csv",
                            "--roster-key", "ID number", "--roster-score", "Microcode (Real)",
                            "--roster-out", "import.csv", "inc.t")
        self.assertEqual(r.returncode, 1)
        self.assertIn("moodle.csv: no row for student cy", r.stderr)
        with open(self.dir / "import.csv", newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual([(row["ID number"], row["Microcode (Real)"]) for row in rows],
                         [("ada", "2"), ("bob", "0")])
        self.assertEqual(rows[0]["Email address"], "ada@example.edu")
        # A key column that the export has not is said with the columns it has.
        r = self.mpsim_test(*self.submissions(["ada"]), "--roster", "moodle.csv", "--roster-key",
                            "Username", "--roster-score", "Microcode (Real)", "--roster-out",
                            "import.csv", "inc.t")
        self.assertEqual(r.returncode, 2)
        self.assertIn('moodle.csv: the roster has no column "Username" (its columns: "First name"',
                      r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
