#!/usr/bin/env bash
# Checks the Debian package that `make package` made: it holds the program, stripped, the gzipped
# manual page, whose footer names the package's version, and the copyright file, and its Depends
# was worked out from the binary (it names the curses library). Lintian must report no error and
# no warning; where it is not installed the check fails (`bash tools/ensure_deps.sh package`
# installs it), so that no package passes unchecked. Run as root on a machine without
# quirefold installed, it also installs the package with dpkg -i, runs /usr/bin/quirefold, looks
# up the manual page, removes the package with dpkg -r and checks that none of its files is left.
#
# Usage: tools/check_package.sh [PACKAGE.deb]    (default: the newest build/quirefold_*.deb)
set -euo pipefail

fail() {
  echo "check_package: $*" >&2
  exit 1
}
note() { echo "check_package: $*"; }

deb=${1:-}
if [ -z "$deb" ]; then
  for candidate in "$(dirname "$0")"/../build/quirefold_*.deb; do
    [ -f "$candidate" ] && { [ -z "$deb" ] || [ "$candidate" -nt "$deb" ]; } && deb=$candidate
  done
  [ -n "$deb" ] || fail "no build/quirefold_*.deb: run make package first"
fi
[ -f "$deb" ] || fail "$deb: no such file"

program=/usr/bin/quirefold
man_page=/usr/share/man/man1/quirefold.1.gz
doc_dir=/usr/share/doc/quirefold

# The listing's sixth field is the path, "./usr/bin/quirefold"; the first tells a file's type.
listing=$(dpkg-deb -c "$deb")
for path in "$program" "$man_page" "$doc_dir/copyright"; do
  awk -v want=".$path" '$6 == want && $1 ~ /^-/ { found = 1 } END { exit !found }' \
    <<<"$listing" || fail "$deb does not hold $path"
done
awk '$1 ~ /^-rwx/ && $6 == "./usr/bin/quirefold" { found = 1 } END { exit !found }' \
  <<<"$listing" || fail "$program is not executable in $deb"
if grep -q '\./usr/local/' <<<"$listing"; then fail "$deb installs into /usr/local"; fi

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
kind=$(file -b "$unpacked$program")
[[ $kind == *", stripped"* ]] || fail "$program is not stripped in $deb: $kind"
version=$(dpkg-deb -f "$deb" Version)
title=$(zcat "$unpacked$man_page" | head -n 1)
[[ $title == ".TH QUIREFOLD 1 "*" \"quirefold $version\" "* ]] ||
  fail "the manual page's footer does not name version $version: $title"
rm -rf "$unpacked"
trap - EXIT

# dpkg-shlibdeps writes every library with a version bound, libc6 among them; a Depends typed by
# hand would hardly name libc6.
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "$deb has no Depends: were its dependencies worked out?"
grep -Eq '(^|, )libncursesw[0-9]+( |,|$)' <<<"$depends" || fail "Depends does not name libncursesw: $depends"
grep -Eq '(^|, )libc6 \(>= ' <<<"$depends" || fail "Depends does not look worked out: $depends"
note "$deb: Depends: $depends"

command -v lintian >/dev/null ||
  fail "lintian is not installed, so $deb was not checked: bash tools/ensure_deps.sh package installs it"
# Lintian frowns on running as root but checks the same.
lintian --fail-on error,warning "$deb" 2> >(grep -v 'root privileges' >&2) ||
  fail "lintian reports errors or warnings for $deb"
note "lintian: no errors, no warnings"

if [ "$(id -u)" -ne 0 ]; then
  note "not root: install and removal not tried"
  exit 0
fi
if dpkg-query -W quirefold >/dev/null 2>&1 || [ -e "$program" ]; then
  note "quirefold is already on this machine: install and removal not tried, so as to leave it"
  exit 0
fi

# Docker's slim images tell dpkg not to unpack manual pages; then none can be found afterwards.
# As dpkg does, the last path-exclude or path-include that matches decides.
excluded_by_dpkg() {
  local excluded=no kind pattern
  while IFS='= ' read -r kind pattern; do
    # shellcheck disable=SC2053  # the pattern is meant as a glob
    case $kind in
      path-exclude) [[ $1 == $pattern ]] && excluded=yes ;;
      path-include) [[ $1 == $pattern ]] && excluded=no ;;
    esac
  done < <(cat /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/* 2>/dev/null)
  [ $excluded = yes ]
}

# A failed check must not leave the package installed.
trap 'dpkg -r quirefold >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb"

out=$("$program" --version) || fail "$program --version failed"
[[ $out == *"$version"* ]] || fail "$program --version says \"$out\", the package is $version"
note "$program --version: $out"

if excluded_by_dpkg "$man_page"; then
  note "dpkg here is told not to unpack $man_page: manual page not looked up"
else
  [ -f "$man_page" ] || fail "$man_page not installed"
  if command -v man >/dev/null; then
    man -aw quirefold | grep -qxF "$man_page" || fail "man -w quirefold does not find $man_page"
    note "man -w quirefold: $man_page"
  fi
fi

installed_files=$(dpkg -L quirefold)
dpkg -r quirefold
trap - EXIT
status=$(dpkg-query -W -f='${db:Status-Status}' quirefold 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "after dpkg -r quirefold is $status"
while IFS= read -r path; do
  # Directories such as /usr/bin are shared with other packages and rightly stay.
  [ -d "$path" ] && [ "$path" != "$doc_dir" ] && continue
  [ ! -e "$path" ] || fail "$path is left after dpkg -r"
done <<<"$installed_files"
note "installed, ran and removed cleanly"
