#!/usr/bin/env python3
"""Writes the copyright file of the Windows zip: Quirefold's own notice, then the notices of the
runtime libraries linked statically into quirefold.exe, each copied word for word from the
copyright file its Debian package installed on the build machine:

  - libstdc++ and libgcc (GCC's runtime): GPL 3 or later with the GCC Runtime Library Exception
    3.1, from gcc-mingw-w64-x86-64-posix-runtime;
  - the mingw-w64 runtime (the C runtime's start-up, its printf conversions, getopt_long) and
    winpthreads (the threads library under std::thread), from mingw-w64-x86-64-dev, with every
    licence text those parts name.

  python3 tools/windows_copyright.py PROJECT_COPYRIGHT OUTPUT
Fails, naming what it missed, when a file or a part is not where it is looked for.
"""

import sys

GCC_COPYRIGHT = "/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright"
MINGW_COPYRIGHT = "/usr/share/doc/mingw-w64-x86-64-dev/copyright"

# The Files paragraphs of the mingw-w64 copyright file that cover what a static program links.
MINGW_PARTS = [
    "*",
    "mingw-w64-crt/crt/*",
    "mingw-w64-crt/gdtoa/*",
    "mingw-w64-crt/gdtoa/qnan.c",
    "mingw-w64-crt/misc/getopt.c",
    "mingw-w64-libraries/winpthreads/*",
    "mingw-w64-libraries/winpthreads/include/pthread.h",
    "mingw-w64-libraries/winpthreads/src/clock.c",
]


def fail(message):
    sys.exit("windows_copyright: " + message)


def read(path):
    try:
        with open(path, encoding="utf-8") as text:
            return text.read()
    except OSError as error:
        fail(f"{path}: {error.strerror} (bash tools/ensure_deps.sh windows installs it)")


def between(text, start, end, path):
    """The lines of `text` from the one that begins with `start` to the one before `end`."""
    first = text.find("\n" + start)
    if first < 0:
        fail(f"{path} has no line '{start}'")
    last = text.find("\n" + end, first + 1)
    if last < 0:
        fail(f"{path} has no line '{end}' after '{start}'")
    return text[first + 1:last].rstrip() + "\n"


def paragraphs(text):
    """The paragraphs of a machine-readable copyright file, each as its lines."""
    found, current = [], []
    for line in text.split("\n"):
        if line.strip() == "":
            if current:
                found.append(current)
            current = []
        else:
            current.append(line)
    if current:
        found.append(current)
    return found


def field(paragraph, name):
    """The value of `name` in `paragraph`, its continuation lines included, or None."""
    for i, line in enumerate(paragraph):
        if line.startswith(name + ":"):
            value = [line[len(name) + 1:].strip()]
            for more in paragraph[i + 1:]:
                if not more[:1].isspace():
                    break
                value.append(more.strip())
            return value
    return None


def mingw_notices():
    text = read(MINGW_COPYRIGHT)
    all_paragraphs = paragraphs(text)
    files = {}
    licences = {}
    for paragraph in all_paragraphs:
        names = field(paragraph, "Files")
        if names is not None:
            for name in names:
                files.setdefault(name, paragraph)
        elif paragraph[0].startswith("License:"):
            licences.setdefault(paragraph[0][len("License:"):].strip(), paragraph)
    out, named = [], []
    for part in MINGW_PARTS:
        if part not in files:
            fail(f"{MINGW_COPYRIGHT} has no Files paragraph for {part}")
        paragraph = files[part]
        out.append("\n".join(paragraph))
        licence = field(paragraph, "License")
        # A licence whose text is not in its Files paragraph stands on its own further on.
        if len(licence) == 1:
            for name in licence[0].split(" and "):
                if name not in named:
                    named.append(name)
    for name in named:
        if name not in licences:
            fail(f"{MINGW_COPYRIGHT} has no text for the licence {name}")
        out.append("\n".join(licences[name]))
    return "\n\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: windows_copyright.py PROJECT_COPYRIGHT OUTPUT")
    own = read(sys.argv[1])
    gcc = read(GCC_COPYRIGHT)
    rule = "=" * 72 + "\n"
    text = own.rstrip() + "\n\n"
    text += rule
    text += ("quirefold.exe is linked statically with the runtime libraries below; their\n"
             "notices follow, as the Debian packages of the mingw-w64 tool chain give them.\n")
    text += rule + "\n"
    text += "GCC's runtime libraries: libstdc++ (the C++ library) and libgcc\n"
    text += "Copyright (C) Free Software Foundation, Inc.\n\n"
    text += between(gcc, "Files that have exception clauses", "The libbacktrace library", GCC_COPYRIGHT)
    text += "\n"
    text += between(gcc, "GCC RUNTIME LIBRARY EXCEPTION", "libquadmath/", GCC_COPYRIGHT)
    text += "\n" + rule
    text += "The mingw-w64 runtime and winpthreads (the threads library)\n"
    text += rule + "\n"
    text += mingw_notices()
    with open(sys.argv[2], "w", encoding="utf-8", newline="\r\n") as output:
        output.write(text)


if __name__ == "__main__":
    main()
