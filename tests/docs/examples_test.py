#!/usr/bin/env python3
"""The examples of the README and the manual page, run against the program.

A block is checked when a marker stands before it, so that the check does not depend on where a
block sits in its file or what heading it is under:

  README.md (an HTML comment, which Markdown does not show), on the line before an indented or
  fenced block:
      <!-- example-check -->
      <!-- example-check: COMMANDS -->
  doc/quirefold.1 (a roff comment), before the .nf ... .fi of the block:
      .\\" example-check
      .\\" example-check: COMMANDS

The block is read as a terminal transcript. COMMANDS, where given, run first, and what they print
is the block's text before its first line that starts with "$ "; each "$ COMMAND" line then runs
in turn, and what it prints is the text down to the next such line. So a block that shows output
only holds what COMMANDS print, and one that shows commands needs COMMANDS only to set up what
they read. Each block runs with bash in an empty directory of its own, standard output and
standard error together, with LC_ALL=C and the program under test first on PATH as `quirefold`;
exit statuses are not compared. In the manual page the escapes \\- \\e \\(aq \\& are read as the
characters they print.

A file with no marked block fails, so that a rewrite that drops the markers is noticed.

    examples_test.py QUIREFOLD FILE...
"""
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

MARKER = re.compile(r"^(\s*)(?:<!--|\.\\\")\s*example-check(?::\s*(.*?))?\s*(?:-->)?\s*$")


def markdown_block(lines, start, indent):
    """The indented or fenced block after lines[start - 1], or None. A marker inside a list item
    is indented as the item's text is, and so is its block."""
    i = start
    while i < len(lines) and not lines[i].strip():
        i += 1
    fence = indent + "```"
    if i < len(lines) and lines[i].startswith(fence):
        end = i + 1
        while end < len(lines) and not lines[end].startswith(fence):
            end += 1
        return [line[len(indent):] for line in lines[i + 1:end]]
    block = []
    code = indent + "    "
    while i < len(lines) and (lines[i].startswith(code) or not lines[i].strip()):
        block.append(lines[i][len(code):])
        i += 1
    while block and not block[-1].strip():
        block.pop()
    return block or None


def roff_text(line):
    return (line.replace("\\-", "-").replace("\\(aq", "'").replace("\\&", "")
            .replace("\\e", "\\"))


def roff_block(lines, start, _indent):
    """The .nf ... .fi block after lines[start - 1], past .PP and .RS, or None."""
    i = start
    while i < len(lines) and lines[i].strip() in ("", ".PP", ".RS", ".sp"):
        i += 1
    if i >= len(lines) or lines[i].strip() != ".nf":
        return None
    end = i + 1
    while end < len(lines) and lines[end].strip() != ".fi":
        end += 1
    return [roff_text(line) for line in lines[i + 1:end]]


def examples(path):
    """(line number, COMMANDS or None, block lines or None) for each marker of the file."""
    lines = Path(path).read_text(encoding="utf-8").splitlines()
    read_block = roff_block if path.endswith(".1") else markdown_block
    for number, line in enumerate(lines, 1):
        marker = MARKER.match(line)
        if marker:
            yield number, marker.group(2), read_block(lines, number, marker.group(1))


def output_of(command, directory, environment):
    run = subprocess.run(["bash", "-c", command], cwd=directory, env=environment,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False,
                         timeout=60)
    return run.stdout.decode("utf-8", "backslashreplace")


def check(commands, block, program):
    """The differences between the block and what its commands print, as text; empty when none."""
    with tempfile.TemporaryDirectory() as directory:
        bin_dir = Path(directory) / ".bin"
        bin_dir.mkdir()
        (bin_dir / "quirefold").symlink_to(os.path.abspath(program))
        environment = {"PATH": f"{bin_dir}:/usr/bin:/bin", "LC_ALL": "C", "HOME": directory}
        work = Path(directory) / "work"
        work.mkdir()
        steps = [(commands, [])]
        for line in block:
            if line.startswith("$ "):
                steps.append((line[2:], []))
            else:
                steps[-1][1].append(line)
        problems = []
        for command, expected in steps:
            if command is None:
                if any(line.strip() for line in expected):
                    problems.append("output shown before any command")
                continue
            found = output_of(command, work, environment).rstrip("\n").split("\n")
            wanted = expected if expected else [""]
            if found != wanted:
                problems.append(f"`{command}` prints\n      " + "\n      ".join(found) +
                                "\n    where the example shows\n      " + "\n      ".join(wanted))
        return "\n    ".join(problems)


def main():
    program, files = sys.argv[1], sys.argv[2:]
    failures = 0
    for path in files:
        count = 0
        for number, commands, block in examples(path):
            count += 1
            place = f"{path}:{number}"
            if block is None:
                print(f"{place}: the marker stands before no block")
                failures += 1
                continue
            problems = check(commands, block, program)
            if problems:
                print(f"{place}: the example is not what the program prints:\n    {problems}")
                failures += 1
            else:
                print(f"{place}: as the program prints it")
        if count == 0:
            print(f"{path}: no example is marked (example-check)")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
