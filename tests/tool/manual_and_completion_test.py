# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""The manual page and the bash completion that install with sgitool, held
to the tool itself: the page formats without a warning from groff and names
every command and option that `sgitool --help` gives, every status code and
every finding kind that the README's tables list; the completion offers
each command's options as the tool's usage gives them, and every option it
offers is one the tool takes for that command.

Run as: SGI_TOOL=build/bin/sgitool python3 manual_and_completion_test.py SOURCE_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

COMMANDS = ["info", "check", "compare", "convert", "sample"]


def tool(*args):
    done = subprocess.run([os.environ["SGI_TOOL"], *args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def usage_options(command):
    """The options that the usage lines of `command` name."""
    _, out, _ = tool("--help")
    usage = out.split("\n\n")[0]
    options = set()
    current = None
    for line in usage.splitlines():
        words = line.split()
        if "sgitool" in words:
            at = words.index("sgitool")
            current = words[at + 1] if at + 1 < len(words) else None
        if current == command:
            options |= set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", line))
    return options - {"-h"}


class ManualPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.source = Path(sys.argv[1])
        cls.page = cls.source / "tools" / "sgitool" / "sgitool.1"
        # In roff source a hyphen in an option is written \-.
        cls.text = cls.page.read_text(encoding="utf-8").replace("\\-", "-")

    def test_formats_without_warnings(self):
        if shutil.which("groff") is None:
            self.skipTest("groff is not installed (scripts/setup.sh installs groff-base)")
        done = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8", str(self.page)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr.decode(), "", "groff warnings")

    def test_names_every_command_and_option_of_the_help(self):
        _, out, _ = tool("--help")
        for command in COMMANDS:
            self.assertRegex(self.text, rf"\.BI? {command}\b", f"no entry for {command}")
        for option in set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*|-[jo])\b", out)):
            self.assertIn(option, self.text, f"the page does not name {option}")

    def test_names_every_status_and_finding_kind_of_the_readme(self):
        readme = (self.source / "README.md").read_text(encoding="utf-8")
        statuses = re.findall(r"^\| -?\d+ \| `(\w+)` \|", readme, re.M)
        kinds = re.findall(r"^\| `([a-z-]+)` \| (?:damage|note) \|", readme, re.M)
        self.assertGreater(len(statuses), 10)
        self.assertGreater(len(kinds), 15)
        for name in statuses:
            if name != "FLT_OK":
                self.assertIn(name, self.text)
        for kind in kinds:
            self.assertIn(kind, self.text)


class CompletionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.script = Path(sys.argv[1]) / "tools" / "sgitool" / "sgitool-completion.bash"

    def complete(self, *words):
        """What the completion offers for the command line `words`, whose
        last word is the one being completed."""
        line = " ".join(f"'{w}'" for w in words)
        program = (f"source '{self.script}'; COMP_WORDS=({line}); COMP_CWORD={len(words) - 1}; "
                   "_sgitool; printf '%s\\n' \"${COMPREPLY[@]}\"")
        done = subprocess.run(["bash", "-c", program], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=60, cwd=Path(self.script).parent)
        self.assertEqual(done.stderr.decode(), "")
        return set(filter(None, done.stdout.decode().splitlines()))

    def test_commands_and_the_values_of_options(self):
        self.assertEqual(self.complete("sgitool", ""), set(COMMANDS) | {"--help", "--version"})
        self.assertEqual(self.complete("sgitool", "c"), {"check", "compare", "convert"})
        self.assertEqual(self.complete("sgitool", "convert", "--depth", ""), {"8", "24", "32"})
        self.assertEqual(self.complete("sgitool", "convert", "--to", "p"), {"png", "pam", "ppm", "pgm"})
        self.assertEqual(self.complete("sgitool", "sample", "--pattern", ""), {"photo", "graphic"})
        # Elsewhere, file names.
        self.assertIn("sgitool.1", self.complete("sgitool", "info", "sgitool."))

    def test_each_command_offers_the_options_the_tool_takes(self):
        for command in COMMANDS:
            with self.subTest(command):
                offered = self.complete("sgitool", command, "-")
                self.assertTrue(usage_options(command) <= offered,
                                f"usage names {sorted(usage_options(command) - offered)}, not offered")
                for option in offered:
                    _, _, err = tool(command, option)
                    self.assertNotIn("unknown option", err, option)
                    self.assertNotIn("does not apply", err, option)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
