#!/usr/bin/env bash
# quirefold.exe started by a POSIX shell under wine, its standard input a file the shell
# redirected: a handle that wine gives no path and no volume, only the file's inode. Such a
# source is protected as any other: a page that is the source is refused ("File already open")
# and the source left as it was, and a source that is no page is cut as the model cuts it.
#   bash tests/smoke/win32_shell_run.sh QUIREFOLD_EXE WINE_DIR
set -u
exe=$(realpath "${1:?usage: $0 QUIREFOLD_EXE WINE_DIR}")
wine_dir=$(realpath -m "${2:?usage: $0 QUIREFOLD_EXE WINE_DIR}")
here=$(cd "$(dirname "$0")" && pwd)
run() { bash "$here/../../tools/wine_run.sh" "$wine_dir" "$exe" "$@"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qf-shell.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for n in $(seq 1 130); do printf 'line %d\r\n' "$n"; done >P001.ASC
cp P001.ASC before
run - p <P001.ASC >out 2>err
status=$?
[ "$status" -eq 1 ] || fail "a redirected P001.ASC cut with prefix p: status $status, not 1"
tr -d '\r' <err | grep -qxF 'quirefold: P001.ASC: File already open' ||
  fail "a redirected P001.ASC cut with prefix p: no refusal on standard error: $(tr -d '\r' <err)"
cmp -s P001.ASC before || fail "the source P001.ASC was written: $(wc -c <P001.ASC) bytes, not $(wc -c <before)"

run -v - q <P001.ASC >out 2>err
status=$?
[ "$status" -eq 0 ] || fail "a redirected P001.ASC cut with prefix q: status $status: $(tr -d '\r' <err)"
head -n 59 before | cmp -s - Q001.ASC || fail "Q001.ASC is not lines 1 to 59"
sed -n 120,130p before | cmp -s - Q068.ASC || fail "Q068.ASC is not lines 120 to 130"
cmp -s P001.ASC before || fail "the source P001.ASC changed"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "ok: a source redirected by the shell is never written, and is cut as any other"
