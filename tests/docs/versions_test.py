#!/usr/bin/env python3
"""The version is the project's (CMakeLists.txt) wherever it is told: `quirefold --version`, the
manual page's footer as built, the newest entry of the Debian changelog and the Debian package's
version (CPack's configuration). The Windows program's version resource is checked under wine
(tests/smoke/win32_version_test.cc).

    versions_test.py VERSION BUILD_DIR QUIREFOLD
"""
import re
import subprocess
import sys
from pathlib import Path


def main():
    version, build, program = sys.argv[1], Path(sys.argv[2]), sys.argv[3]
    failures = []

    def expect(what, found, wanted):
        if found != wanted:
            failures.append(f"{what}: {found!r}, not {wanted!r}")

    run = subprocess.run([program, "--version"], capture_output=True, text=True, check=False)
    expect("quirefold --version", run.stdout, f"quirefold {version}\n")

    title = (build / "doc/quirefold.1").read_text(encoding="utf-8").splitlines()[0]
    footer = re.match(r'\.TH QUIREFOLD 1 (\S+) "([^"]*)"', title)
    expect("the manual page's footer", footer and footer.group(2), run.stdout.strip())

    changelog = (build / "packaging/changelog.txt").read_text(encoding="utf-8").splitlines()[0]
    entry = re.match(r"quirefold \(([^)]*)\) ", changelog)
    expect("the Debian changelog's newest entry", entry and entry.group(1), version)

    # A sanitizer build makes no package, and has no CPack configuration.
    cpack_config = build / "CPackConfig.cmake"
    if cpack_config.exists():
        cpack = cpack_config.read_text(encoding="utf-8")
        package = re.search(r'^set\(CPACK_PACKAGE_VERSION "([^"]*)"\)', cpack, re.M)
        expect("the Debian package's version", package and package.group(1), version)
    else:
        print("versions_test: this build makes no package: its version not looked at")

    for failure in failures:
        print(f"versions_test: {failure}", file=sys.stderr)
    if not failures:
        print(f"versions_test: version {version} wherever this build tells it")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
