#!/usr/bin/env bash
# Runs a Windows program under wine with wine's state in WINE_DIR (the Windows build's
# CMAKE_CROSSCOMPILING_EMULATOR, so ctest runs each test program through it):
#   tools/wine_run.sh WINE_DIR PROGRAM [ARGUMENT ...]
# The program's exit status is this script's. Without wine it fails (127), so a test can never
# pass for want of wine.
set -euo pipefail
. "$(dirname "$0")/wine_env.sh"

[ $# -ge 2 ] || { echo "usage: $0 WINE_DIR PROGRAM [ARGUMENT ...]" >&2; exit 2; }
wine_require || exit 127
wine_env "$1"
shift
wine_prefix
exec "${WINE[@]}" "$@"
