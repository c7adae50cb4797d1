#!/usr/bin/env bash
# The floor program writes Quirefold's pages, byte for byte: a source of 4,100 short CR LF lines
# cut into an empty directory (page 68 new), then again onto a page 68 that ends in a Ctrl-Z
# (appended from it, over it), and leaves no file of its own behind (the undo record, a
# temporary). Each is run in a directory of its own.
#   bash bench/floor_test.sh path/to/quirefold path/to/quirefold_floor
set -euo pipefail
quirefold=$(realpath "${1:?usage: floor_test.sh QUIREFOLD FLOOR}")
floor=$(realpath "${2:?usage: floor_test.sh QUIREFOLD FLOOR}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
awk 'BEGIN { for (i = 1; i <= 4100; i++) printf "line %04d\r\n", i }' > source.txt
mkdir q f

# run WHAT: both programs on the source, with prefix P, each in its own directory; the two
# directories must then hold the same files.
run() {
  (cd q && "$quirefold" ../source.txt P) || { echo "FAIL: quirefold failed ($1)"; exit 1; }
  (cd f && "$floor" ../source.txt P) || { echo "FAIL: the floor program failed ($1)"; exit 1; }
  if ! diff -r q f; then
    echo "FAIL: the floor's files differ from Quirefold's ($1)"
    exit 1
  fi
  [[ $(find f -type f | wc -l) == 68 ]] || { echo "FAIL: not 68 pages ($1)"; ls f; exit 1; }
}

run "page 68 new"
printf 'old\r\n\x1A' > q/P068.ASC
cp q/P068.ASC f/P068.ASC
run "page 68 ending in a Ctrl-Z"
[[ $(head -c 9 f/P068.ASC) == $'old\r\nline' ]] || { echo "FAIL: not appended over the Ctrl-Z"; exit 1; }
echo "floor_test: the floor's pages are Quirefold's"
