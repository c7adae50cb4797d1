#!/usr/bin/env bash
# Builds the program of a revision of this repository, for the bench to time as the old binary
# beside the new one, and prints the binary's path. The revision's files are taken from git
# (git archive: its committed tree, not the work tree) into DIR/baseline-COMMIT/source and built
# as `make build` builds (g++, the default build type) into DIR/baseline-COMMIT/build, the
# program alone; a build already there is used again. What the build printed is kept in
# DIR/baseline-COMMIT/build.log.
#
#   bash bench/build_baseline.sh REV DIR
set -euo pipefail
rev=${1:?usage: build_baseline.sh REV DIR}
dir=${2:?usage: build_baseline.sh REV DIR}
cd "$(dirname "$0")/.."
commit=$(git rev-parse --verify --quiet "$rev^{commit}") || {
  echo "build_baseline.sh: no revision '$rev' in this repository" >&2
  exit 2
}
place=$(realpath -m "$dir/baseline-$commit")
binary=$place/build/quirefold
if [[ ! -x $binary ]]; then
  echo "build_baseline.sh: building $rev ($commit) into $place" >&2
  rm -rf "$place"
  mkdir -p "$place/source"
  git archive "$commit" | tar -x -C "$place/source"
  if ! {
    cmake -S "$place/source" -B "$place/build" -DCMAKE_CXX_COMPILER=g++ &&
      cmake --build "$place/build" --target quirefold -j "${JOBS:-$(nproc 2> /dev/null || echo 2)}"
  } > "$place/build.log" 2>&1; then
    tail -n 20 "$place/build.log" >&2
    echo "build_baseline.sh: the build of $commit failed (all of it in $place/build.log)" >&2
    exit 1
  fi
fi
echo "$binary"
