#!/usr/bin/env python3
"""Checks which of the Linux-only calls a build of the POSIX host's files uses, and where:

  python3 tools/check_linux_calls.py BUILD_DIR BINARY linux|none

The calls are copy_file_range, sync_file_range, syncfs, renameat2, statx and linkat (a
nameless page 68 is named through its /proc/self/fd link), the names O_TMPFILE,
SYNC_FILE_RANGE_WRITE, RENAME_NOREPLACE, STATX_BTIME, AT_EMPTY_PATH (statx's, never linkat's:
that needs a capability) and /proc/self, and the one no build is to use: __fpending. Two ways
are looked at:

- the binary's dynamic symbols (nm -D): the calls it takes from the C library;
- every source of src/ as the build compiles it (its command in BUILD_DIR's
  compile_commands.json), preprocessed with the conditionals decided but no macro expanded and
  no comment left, so that a name that is compiled shows, and only those.

`linux`: a Linux build uses every call, and no source but dos_files/host_linux_calls.cc names
any of them. `none`: a portable build (QUIREFOLD_PORTABLE) takes none of the calls and compiles
none of the names. __fpending is used by neither. Exit status 0 when that holds, 1 otherwise,
with each fault on a line of its own.
"""

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

CALLS = ["copy_file_range", "sync_file_range", "syncfs", "renameat2", "statx", "linkat"]
NEVER = ["__fpending"]
NAMES = CALLS + NEVER + ["O_TMPFILE", "SYNC_FILE_RANGE_WRITE", "RENAME_NOREPLACE", "STATX_BTIME",
                         "AT_EMPTY_PATH", "/proc/self"]
THE_ONE_PLACE = "dos_files/host_linux_calls.cc"


def binary_calls(binary):
    out = subprocess.run(["nm", "-D", "--undefined-only", binary], check=True,
                         capture_output=True, text=True).stdout
    symbols = {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()}
    return {name for name in CALLS + NEVER if name in symbols}


def compiled_text(entry):
    """The source's own lines as compiled: conditionals decided, macros and comments kept out."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    kept = ["g++"]  # preprocessing alone: the options of any compiler of the build do
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-c"):
            skip = True
            continue
        if arg == entry["file"]:
            continue
        kept.append(arg)
    first = subprocess.run(kept + ["-E", "-fdirectives-only", entry["file"]], check=True,
                           capture_output=True, text=True, cwd=entry["directory"]).stdout
    second = subprocess.run(["g++", "-x", "c++", "-fpreprocessed", "-E", "-"], input=first,
                            check=True, capture_output=True, text=True).stdout
    source = os.path.realpath(entry["file"])
    own = []
    inside = False
    for line in second.splitlines():
        if line.startswith("# "):
            marker = re.match(r'^# \d+ "(.*)"', line)
            if marker:
                inside = os.path.realpath(marker.group(1)) == source
                continue
        if inside:
            own.append(line)
    return "\n".join(own)


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("linux", "none"):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    build, binary, mode = sys.argv[1:]
    src = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "src"))
    faults = []

    used = binary_calls(binary)
    expected = set(CALLS) if mode == "linux" else set()
    for name in sorted(used - expected):
        faults.append(f"{binary}: calls {name}")
    for name in sorted(expected - used):
        faults.append(f"{binary}: does not call {name}, which the Linux build is to use")

    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as commands:
        entries = json.load(commands)
    ours = [e for e in entries if os.path.realpath(e["file"]).startswith(src + os.sep)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        texts = list(pool.map(compiled_text, ours))
    named_in_the_one_place = set()
    for entry, text in zip(ours, texts):
        relative = os.path.relpath(os.path.realpath(entry["file"]), src)
        for name in NAMES:
            if not re.search(r"(?<![A-Za-z0-9_])" + re.escape(name) + r"(?![A-Za-z0-9_])", text):
                continue
            if mode == "linux" and relative == THE_ONE_PLACE and name not in NEVER:
                named_in_the_one_place.add(name)
            else:
                faults.append(f"src/{relative}: compiles {name}")
    if mode == "linux":
        for name in sorted(set(NAMES) - set(NEVER) - named_in_the_one_place):
            faults.append(f"src/{THE_ONE_PLACE}: does not compile {name}")

    for fault in faults:
        print(fault)
    if not faults:
        where = f"only in src/{THE_ONE_PLACE}" if mode == "linux" else "nowhere"
        print(f"check_linux_calls: {len(ours)} sources as compiled and {binary}: "
              f"the Linux-only calls {where}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
