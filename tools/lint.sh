#!/usr/bin/env bash
# `make lint`: the includes of src/ in the order of the layers (tools/check_includes.py, and its
# self-test), no file of src/ over 450 lines, every C++ file in the project's format, and
# clang-tidy's checks (.clang-tidy) clean over src/. BUILD_DIR holds the compile commands. Fails on the first kind of finding it meets.
#   bash tools/lint.sh BUILD_DIR [JOBS]
set -euo pipefail
build=${1:?usage: lint.sh BUILD_DIR [JOBS]}
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
cd "$(dirname "$0")/.."

echo "includes: the order of the layers"
python3 tools/check_includes.py
python3 tools/check_includes.py --self-test

echo "length: the files of src/"
long=$(git ls-files 'src/*.cc' 'src/*.h' | xargs wc -l | awk '$2 != "total" && $1 > 450')
if [[ -n $long ]]; then echo "lint: over 450 lines:"; echo "$long"; exit 1; fi

echo "clang-format: every C++ file, and the bench's C program"
git ls-files -z '*.cc' '*.h' '*.c' | xargs -0 clang-format --dry-run -Werror

echo "clang-tidy: src/"
# Over the files the build compiles: those for Windows only (the console machine) are not in its
# compile commands.
compiled() {
  local file
  git ls-files 'src/*.cc' | while read -r file; do
    if grep -qF "\"$PWD/$file\"" "$build/compile_commands.json"; then printf '%s\0' "$file"; fi
  done
}
# clang-tidy counts the warnings it suppressed in system headers on standard error; only
# findings matter.
status=0
compiled | xargs -0 -P "$jobs" -n 4 clang-tidy -p "$build" --quiet 2> >(
  grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' >&2) || status=$?
wait
if ((status != 0)); then echo "lint: clang-tidy findings above"; exit 1; fi
echo "lint: clean"
