#!/usr/bin/env python3
"""Checks every `#include "..."` of src/ against the order of the layers, from the ground up:

  1 dos_files/             the host file services
  2 screen_kit/platform/   the machine
  3 console/               the console services and the text operations
  4 screen_kit/            the screen kit's own files (attr, output, line_edit, key_wait, panel)
  5 formatter/             the page formatter
  6 run_cycle/             the run cycle and the error box
  7 *_main.cc, program,    the entry points of each host, the program from its command line
    command_line           to its end, and the command line

A file may include files of its own layer and of the layers below it, never of one above.

Within a layer the files are ordered by their includes alone: a unit (a header with its .cc of
the same name) stands above every unit it includes, so the units of a layer, like the whole,
must include one another without a circle. A .cc including its own header is no edge. A circle
is reported with the includes that close it, and so is an include that points up or names no
file of src/.

  python3 tools/check_includes.py [SRC_DIR]     (default: src/ beside tools/)
Exit status 0 when every include keeps the order, 1 otherwise, each fault on a line of its own.
  python3 tools/check_includes.py --self-test   plants an include that points up and one that
                                                closes a circle in a copy of src/, and fails
                                                unless the check finds each of them
"""

import os
import re
import shutil
import sys
import tempfile

LAYERS = [
    ("dos_files/", 1, "dos_files"),
    ("screen_kit/platform/", 2, "platform"),
    ("console/", 3, "console"),
    ("screen_kit/", 4, "screen kit"),
    ("formatter/", 5, "formatter"),
    ("run_cycle/", 6, "run cycle"),
    ("", 7, "main"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    for prefix, rank, name in LAYERS:
        if path.startswith(prefix):
            return rank, name
    raise AssertionError(path)


def unit_of(path):
    return os.path.splitext(path)[0]


def read_includes(src):
    """{file: [(line number, included path)]} for every .h and .cc under `src`."""
    found = {}
    for folder, _, names in os.walk(src):
        for name in names:
            if not name.endswith((".h", ".cc")):
                continue
            full = os.path.join(folder, name)
            path = os.path.relpath(full, src).replace(os.sep, "/")
            includes = []
            with open(full, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if match:
                        includes.append((number, match.group(1)))
            found[path] = includes
    return found


def find_circles(edges):
    """The circles of the unit graph: each as a list of units, the first repeated at the end."""
    circles = []
    state = {}  # unit -> 1 on the path being walked, 2 done
    path = []

    def walk(unit):
        state[unit] = 1
        path.append(unit)
        for target in sorted(edges.get(unit, ())):
            if state.get(target) == 1:
                circles.append(path[path.index(target):] + [target])
            elif target not in state:
                walk(target)
        path.pop()
        state[unit] = 2

    for unit in sorted(edges):
        if unit not in state:
            walk(unit)
    return circles


def check(src):
    """The faults of the tree `src`, each a line."""
    files = read_includes(src)
    faults = []
    edges = {}  # unit -> {unit}
    why = {}  # (unit, unit) -> the first include that makes the edge
    for path in sorted(files):
        rank, name = layer_of(path)
        for number, included in files[path]:
            where = f"src/{path}:{number}"
            if included not in files:
                faults.append(f'{where}: "{included}" is no file of src/')
                continue
            target_rank, target_name = layer_of(included)
            if target_rank > rank:
                faults.append(f'{where}: "{included}" points up ({name} includes {target_name})')
            source_unit, target_unit = unit_of(path), unit_of(included)
            if source_unit == target_unit:
                continue
            edges.setdefault(source_unit, set()).add(target_unit)
            why.setdefault((source_unit, target_unit), f"src/{path}:{number} includes {included}")
    for circle in find_circles(edges):
        links = "; ".join(why[(a, b)] for a, b in zip(circle, circle[1:]))
        faults.append(f"circle {' -> '.join(circle)}: {links}")
    return faults, sum(len(i) for i in files.values()), len(files)


# Includes planted in a copy of src/, each with what the check must say of it.
PLANTED = [
    ("dos_files/dos_names.cc", "formatter/formatter.h", "points up (dos_files includes formatter)"),
    ("formatter/line_store.cc", "formatter/formatter.h", "circle formatter/formatter ->"),
    ("screen_kit/platform/platform.cc", "formatter/tail.h", "is no file of src/"),
]


def self_test(src):
    failed = 0
    faults, _, _ = check(src)
    if faults:
        print("self-test: src/ as it stands has faults; see check_includes.py without options")
        failed += 1
    for path, included, expected in PLANTED:
        with tempfile.TemporaryDirectory() as scratch:
            copy = os.path.join(scratch, "src")
            shutil.copytree(src, copy)
            with open(os.path.join(copy, path), "a", encoding="utf-8") as text:
                text.write(f'#include "{included}"\n')
            faults, _, _ = check(copy)
        if any(expected in fault and path.split("/")[-1].split(".")[0] in fault for fault in faults):
            print(f'self-test: {path} including "{included}": found ({expected})')
        else:
            print(f'self-test: {path} including "{included}": NOT found; the check said {faults}')
            failed += 1
    return 1 if failed else 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    args = sys.argv[1:]
    testing = args[:1] == ["--self-test"]
    if testing:
        args = args[1:]
    src = args[0] if args else os.path.join(here, "..", "src")
    if testing:
        return self_test(src)
    faults, includes, files = check(src)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_includes: {len(faults)} fault(s) in the order of the layers", file=sys.stderr)
        return 1
    print(f"check_includes: {includes} includes of {files} files keep the order of the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
