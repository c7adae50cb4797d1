#!/usr/bin/env bash
# Runs a Windows program under wine with a console, as a program started in a terminal window has
# one: inside a pseudo-terminal of 80 x 25 made by script (util-linux). The console tests' emulator:
#   tools/wine_console_run.sh WINE_DIR PROGRAM [ARGUMENT ...]
# What wine draws goes to the pseudo-terminal; the program's standard error (where the console
# tests write their own lines) comes out on standard output once the program has ended, and its
# exit status is this script's. Listing the tests (--gtest_list_tests) needs no console: that runs
# under plain wine. Without script a test is skipped (status 77, as tests/CMakeLists.txt's smoke
# scripts skip for want of a tool, with the "SKIP:" line tools/check_skips.sh reads). Without wine
# it fails (127), so a test can never pass for want of wine.
set -euo pipefail
. "$(dirname "$0")/wine_env.sh"

[ $# -ge 2 ] || { echo "usage: $0 WINE_DIR PROGRAM [ARGUMENT ...]" >&2; exit 2; }
wine_require || exit 127
wine_env "$1"
shift
wine_prefix

case " $* " in
  *" --gtest_list_tests "*) exec "${WINE[@]}" "$@" 2>&1 ;;
esac
if ! command -v script >/dev/null; then
  echo "SKIP: script is not installed (bsdutils): no pseudo-terminal to give the program a console"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qf-console.XXXXXX")
trap 'rm -rf "$work"' EXIT
# script's input is held open and empty: at its end script would type the end-of-file character,
# which reaches the console as a key.
mkfifo "$work/input"
exec 3<>"$work/input"
command="stty rows 25 cols 80; $(printf '%q ' "${WINE[@]}" "$@") 2>$(printf '%q' "$work/output")"
status=0
script -qec "$command" /dev/null <&3 >"$work/terminal" || status=$?
exec 3>&-
cat "$work/output" 2>/dev/null || true
exit "$status"
