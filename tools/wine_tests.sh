#!/usr/bin/env bash
# Runs the Windows build's tests under wine:
#   tools/wine_tests.sh BUILD_DIR [CTEST_ARGUMENT ...]
# Makes the wine prefix in BUILD_DIR/wine once, starts a wineserver that stays between the test
# programs (each would otherwise start and stop its own) and warms it with one program, runs
# ctest, and ends the wineserver through the prefix afterwards, whether the tests passed, failed
# or were interrupted. The exit status is ctest's; without wine it is 1.
set -euo pipefail
. "$(dirname "$0")/wine_env.sh"

[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CTEST_ARGUMENT ...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
wine_require || exit 1
wine_env "$build/wine"

seconds_since() { local to=$EPOCHREALTIME; awk -v from="${1/,/.}" -v to="${to/,/.}" 'BEGIN { printf "%.1f", to - from }'; }

start=$EPOCHREALTIME
if [ ! -f "$WINE_DIR/prefix.made" ]; then
  wine_prefix
  echo "wine: prefix made in $(seconds_since "$start") s ($WINEPREFIX)"
fi

# A wineserver left running by a run that was killed is ended first, then ours is started.
wine_stop
ctest_pid=
stop() {
  [ -z "$ctest_pid" ] || kill "$ctest_pid" 2>/dev/null || true
  wine_stop
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

start=$EPOCHREALTIME
wineserver -p
"${WINE[@]}" cmd.exe /c exit 0
echo "wine: wineserver started and warmed in $(seconds_since "$start") s"

[ -f "$build/windows_left_out.txt" ] && cat "$build/windows_left_out.txt"
start=$EPOCHREALTIME
status=0
# ctest runs in the background so that a signal to this script is acted on at once, not after it.
(cd "$build" && exec ctest --output-on-failure --no-tests=error "$@") &
ctest_pid=$!
wait "$ctest_pid" || status=$?
ctest_pid=
echo "wine: tests ran in $(seconds_since "$start") s"
exit "$status"
