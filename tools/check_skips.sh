#!/usr/bin/env bash
# The tests of the last `make test` in BUILD_DIR that were skipped because a tool they need is
# missing: each is named with the reason it gave. Such a test ends with status 77, which ctest
# takes as a skip (SKIP_RETURN_CODE in tests/CMakeLists.txt); a skip by design (a unit test that
# does not apply under a sanitizer, say) matches a SKIP_REGULAR_EXPRESSION instead and is not
# listed. Fails when there is one, so that CI cannot pass with tests left untried; with --list
# only names them (as `make test` does, leaving the verdict to ctest).
#   bash tools/check_skips.sh [--list] BUILD_DIR
set -euo pipefail
strict=1
if [ "${1:-}" = --list ]; then
  strict=0
  shift
fi
build=${1:?usage: check_skips.sh [--list] BUILD_DIR}
report=$build/test-report.xml  # written by `make test` (ctest --output-junit)
if [ ! -f "$report" ]; then
  echo "check_skips: no test report $report; run make test first" >&2
  exit $((strict ? 2 : 0))
fi

# ctest's JUnit report: a skipped test is a <testcase> holding <skipped message="..."/> and its
# output in <system-out>; the reason is the output's "SKIP:" line.
skipped=$(awk '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
    gsub(/&amp;/, "\\&", s)
    return s
  }
  /<testcase / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7); want = 0; why = "" }
  /<skipped message="SKIP_RETURN_CODE=77"/ { want = 1 }
  want && why == "" && match($0, /SKIP: .*/) { why = substr($0, RSTART + 6) }
  /<\/testcase>/ && want { print unescape(name) ": " (why == "" ? "skipped" : unescape(why)) }
' "$report")

[ -z "$skipped" ] && exit 0
count=$(printf '%s\n' "$skipped" | wc -l)
echo "$count test(s) skipped for want of a tool:"
printf '%s\n' "$skipped" | sed 's/^/  /'
if ((strict)); then
  echo "check_skips: install what they need (tools/ensure_deps.sh) and run them" >&2
  exit 1
fi
