#!/usr/bin/env bash
# Checks the zip that `make package WINDOWS=1` made: one folder holding quirefold.exe, README.md
# and copyright.txt and nothing else, the copyright file with the notices of the runtime
# libraries linked in (GCC's runtime library exception, the mingw-w64 runtime's and winpthreads'
# licences), and a program that imports no DLL but Windows' own (objdump -p), so that it runs
# with no DLL of the compiler beside it. With --imports, checks only a program's imports.
#
#   tools/check_windows_package.sh ZIP
#   tools/check_windows_package.sh --imports PROGRAM.exe
set -euo pipefail

fail() {
  echo "check_windows_package: $*" >&2
  exit 1
}
note() { echo "check_windows_package: $*"; }

# The DLLs every Windows has: the system's own libraries and its C runtime.
windows_dll() {
  case ${1,,} in
    kernel32.dll | user32.dll | advapi32.dll | ntdll.dll | msvcrt.dll | api-ms-win-*.dll) return 0 ;;
    *) return 1 ;;
  esac
}

check_imports() {
  local program=$1 objdump dlls dll
  objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump) ||
    fail "no objdump (binutils-mingw-w64-x86-64)"
  dlls=$("$objdump" -p "$program" | awk '/DLL Name:/ { print $3 }') ||
    fail "$objdump cannot read $program"
  [ -n "$dlls" ] || fail "$program imports no DLL at all: is it a Windows program?"
  for dll in $dlls; do
    windows_dll "$dll" || fail "$program imports $dll, which Windows does not have"
  done
  note "$(basename "$program") imports only Windows' own DLLs: $(echo $dlls)"
}

if [ "${1:-}" = --imports ]; then
  [ $# -eq 2 ] || fail "usage: $0 --imports PROGRAM.exe"
  check_imports "$2"
  exit 0
fi
[ $# -eq 1 ] || fail "usage: $0 ZIP | --imports PROGRAM.exe"
zip=$1
[ -f "$zip" ] || fail "$zip: no such file"

listing=$(python3 -m zipfile -l "$zip") || fail "$zip is not a zip"
folder=$(basename "$zip" .zip)
expected=$(printf '%s\n' "$folder/README.md" "$folder/copyright.txt" "$folder/quirefold.exe")
held=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' "$zip")
[ "$held" = "$expected" ] || fail "$zip holds:
$held
not:
$expected"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -m zipfile -e "$zip" "$work"
copyright=$work/$folder/copyright.txt
for notice in "GCC RUNTIME LIBRARY EXCEPTION" "libstdc++-v3" "License: ZPL-2.1" \
  "Files: mingw-w64-libraries/winpthreads/*" "License: BSD-3-clause-Lockless" "License: expat"; do
  grep -qF -- "$notice" "$copyright" || fail "copyright.txt lacks \"$notice\""
done
check_imports "$work/$folder/quirefold.exe"
note "$zip: $(echo "$listing" | tail -n +2 | wc -l) entries, as they should be"
