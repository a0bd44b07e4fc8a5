"""Each program's command line as its users meet it: bash itself, with bash-completion loaded
and the completion that the build wrote, completes the options that --help lists and the
manual page names, and the values an option takes after "=" or as the next word. Usage:
completion_test.py, with MPSIM_BINARY_DIR, MPSIM_COMPLETION_DIR and MPSIM_SOURCE_DIR."""

import os
import pathlib
import re
import subprocess
import unittest

BINARIES = pathlib.Path(os.environ["MPSIM_BINARY_DIR"])
COMPLETIONS = pathlib.Path(os.environ["MPSIM_COMPLETION_DIR"])
MAN = pathlib.Path(os.environ["MPSIM_SOURCE_DIR"]) / "man"
BASH_COMPLETION = pathlib.Path("/usr/share/bash-completion/bash_completion")
assert BASH_COMPLETION.exists(), "bash-completion is not installed: the completions cannot be tried"
PROGRAMS = [p for p in ["mpsim", "mpsim-debug", "mpsim-asm", "mpsim-test", "mpsim-check",
                        "mpsim-equiv", "mpsim-synth", "mpsim-lsp"] if (BINARIES / p).exists()]


def complete(line):
    """What bash offers at the end of `line`, as it would at a prompt."""
    program = line.split()[0]
    script = f"""
source {BASH_COMPLETION}
source {COMPLETIONS / program}
COMP_LINE='{line}'
COMP_POINT=${{#COMP_LINE}}
# The words as bash splits them at a prompt: at blanks, and around '='.
read -ra COMP_WORDS <<< "${{COMP_LINE//=/ = }}"
[[ $COMP_LINE == *' ' || $COMP_LINE == *'=' ]] && COMP_WORDS+=('')
COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1))
function=$(complete -p {program} | sed -e 's/.*-F \\([^ ]*\\).*/\\1/')
"$function" {program} "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    done = subprocess.run(["bash", "--norc", "-c", script], capture_output=True, text=True,
                          timeout=30)
    assert done.returncode == 0, done.stderr
    return sorted(set(done.stdout.split()))


def help_options(program):
    """The spellings --help lists: "-o", "--output", "--format=" for one that takes values."""
    text = subprocess.run([BINARIES / program, "--help"], capture_output=True, text=True).stdout
    text = text.split("Rules:")[0]
    found = set()
    for line in text.splitlines():
        m = re.match(r"^  (?:(-[a-zA-Z]), )?\s*(--[a-z][a-z-]*[a-z](?:=lcov)?)(=[A-Z]+)?(?= |$)",
                     line)
        if m:
            found.update(s for s in (m.group(1), m.group(2) + ("=" if m.group(3) else "")) if s)
    return found


def man_options(program):
    text = (MAN / (program + ".1")).read_text()
    text = re.sub(r"\\f[BIR]", "", text.replace("\\-", "-"))
    return set(re.findall(r"--([a-z][a-z-]*[a-z]|[a-z])", text))


class Completion(unittest.TestCase):
    def test_every_option_of_the_help_is_completed_and_in_the_manual(self):
        for program in PROGRAMS:
            with self.subTest(program):
                offered = set(complete(program + " -"))
                listed = help_options(program)
                self.assertTrue(listed)
                self.assertEqual(listed - offered, set())
                # Nothing offered that the help does not list, but mpsim-check's rules.
                extra = {o for o in offered - listed if program != "mpsim-check"}
                self.assertEqual(extra, set())
                longs = {o.strip("-").split("=")[0] for o in listed if o.startswith("--")}
                self.assertEqual(longs - man_options(program), set())

    def test_values_after_the_equals_sign_and_as_the_next_word(self):
        cases = [("mpsim-asm --format=", ["github", "sarif", "text"]),
                 ("mpsim-asm --format ", ["github", "sarif", "text"]),
                 ("mpsim-test --format=j", ["json"]),
                 ("mpsim-test --hidden-visibility=after_d", ["after_due_date"]),
                 ("mpsim-check --format=s", ["sarif"]),
                 ("mpsim-check --no-empty-e", ["--no-empty-entry"]),
                 ("mpsim-test --no-c", ["--no-clocks"]),
                 ("mpsim-test --fee", ["--feedback"]),
                 ("mpsim-debug --lis", ["--listing"]),
                 ("mpsim --li", ["--limit"]),
                 ("mpsim-asm --vers", ["--version"])]
        if "mpsim-equiv" in PROGRAMS:
            cases.append(("mpsim-equiv --format=", ["json", "text"]))
        if "mpsim-synth" in PROGRAMS:
            cases.append(("mpsim-synth --st", ["--strict"]))
        for line, expected in cases:
            with self.subTest(line):
                self.assertEqual(complete(line), expected)


if __name__ == "__main__":
    unittest.main()
