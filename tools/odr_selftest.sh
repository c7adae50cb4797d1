#!/usr/bin/env bash
# Shows that the duplicate-name check (`make odr`) catches what it is there for: in a copy of the
# tree (the files git tracks or would track, as they are in the working tree), a second class
# named SourceReader, every member of it inline, is added to a file that both the Linux and the
# Windows program link. Without link-time optimisation such a program links and runs, its two
# classes silently sharing what the linker merges. The copy's program is then built as `make odr`
# builds it, once for each host, and each build must fail with g++'s report of the class of that
# name defined twice; a build that passes, or fails for another reason, fails this script.
#
#   bash tools/odr_selftest.sh        (JOBS=N: as many compilers at once; all the cores by default)
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "odr_selftest: $*" >&2
  exit 1
}
note() { echo "odr_selftest: $*"; }

copy=$(mktemp -d "${TMPDIR:-/tmp}/quirefold-odr.XXXXXX")
# The Windows build's wineserver is never started: nothing is run, only built.
trap 'rm -rf "$copy"' EXIT
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null -T - -cf - | tar -xf - -C "$copy"

# command_line.cc is linked into the program on both hosts; the function makes the class reach
# the link.
planted=src/command_line.cc
[ -f "$copy/$planted" ] || fail "$planted is not in the tree: plant the class in another file"
cat >>"$copy/$planted" <<'EOF'

namespace quirefold {

// A second class of the formatter's name, every member inline.
struct SourceReader {
  explicit SourceReader(int planted) : planted_(planted) {}
  int Planted() const { return planted_; }
  int planted_;
};

int PlantedSourceReader(int n);
int PlantedSourceReader(int n) { return SourceReader(n).Planted(); }

}  // namespace quirefold
EOF

for host in linux windows; do
  log=$copy/odr-$host.log
  args=(build ODR=1 TARGETS=quirefold ${JOBS:+JOBS=$JOBS})
  [ $host = windows ] && args+=(WINDOWS=1)
  note "building the copy's program for $host with the planted class (make ${args[*]})"
  if make -C "$copy" "${args[@]}" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    fail "$host: the program linked with two classes named SourceReader: the check missed them"
  fi
  if ! grep -q "type .*SourceReader.* violates the C++ One Definition Rule" "$log"; then
    tail -n 40 "$log" >&2
    fail "$host: the build failed, but not on the two classes named SourceReader"
  fi
  note "$host: caught: $(grep -m1 'violates the C++ One Definition Rule' "$log" | sed "s|$copy/||")"
done
note "the duplicate-name check fails on a second SourceReader on both hosts"
