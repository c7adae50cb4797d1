# A failure ends with the stop report on the screen and, once the terminal is given back, the
# report and a line naming the file on standard error: whether a key, SIGTERM or SIGHUP ends the
# wait at "Hit any key to return to system".
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh"

BIN=$(cd "$(dirname "$QF_BIN")" && pwd)/$(basename "$QF_BIN")  # run from another directory
lines() { for n in $(seq "$1" "$2"); do printf 'line %d\r\n' "$n"; done; }

# start_failing NAME: the program in its own directory, given a source and a prefix whose
# directory does not exist; waits for the stop report's question.
start_failing() {
  local name=$1
  mkdir -p "$WORK/$name/files"
  lines 1 3 > "$WORK/$name/files/src.txt"
  start "$name" 80 25 xterm-256color C.UTF-8 sh -c 'cd "$1" && exec "$0"' "$BIN" \
    "$WORK/$name/files"
  wait_text "$name" "Path Name to process" || { fail "$name: no prompt"; return 1; }
  tm send-keys -t "$name" -l "src.txt"
  tm send-keys -t "$name" Enter
  tm send-keys -t "$name" -l "no/x"
  tm send-keys -t "$name" Enter
  wait_text "$name" "Hit any key to return to system" || { fail "$name: no stop report: $(screen_of "$name")"; return 1; }
}

# expect_reported NAME STATUS HOW [SIGNAL]: ended with STATUS, and standard error holds the
# report's line and the file's own line, then the line of the SIGNAL that ended the wait, if any,
# nothing else.
expect_reported() {
  local name=$1 status=$2 how=$3 signal=${4:-}
  if ! wait_end "$name"; then
    fail "$name: $how did not end the program"
    return
  fi
  [ "$(status_of "$name")" = "$status" ] && pass "$name: $how ends with status $status" \
    || fail "$name: $how gave status $(status_of "$name"), want $status"
  local err="$WORK/$name/stderr" lines=2 ended=""
  [ -n "$signal" ] && lines=3 ended="quirefold: ended by SIG$signal"
  if [ "$(wc -l < "$err")" = "$lines" ] \
     && sed -n 1p "$err" | grep -qE '^Path not found in module [A-Z_]{8} at address [0-9A-F]{4}:[0-9A-F]{4}$' \
     && [ "$(sed -n 2p "$err")" = "quirefold: NO/X068.ASC: No such file or directory" ] \
     && [ "$(sed -n 3p "$err")" = "$ended" ]; then
    pass "$name: standard error repeats the report and names the file"
  else
    fail "$name: standard error: $(cat "$err")"
  fi
  expect_sane "$name"
}

if start_failing key; then
  screen_of key | grep -qE '^Path not found in module [A-Z_]{8} at address ' \
    && pass "key: the report is on the screen" || fail "key: screen: $(screen_of key)"
  screen_of key | grep -qF "quirefold:" && fail "key: the host's line reached the screen" \
    || pass "key: the screen holds only the report"
  # Keys typed during the report's short pause count as typed ahead and are discarded.
  sleep 0.5
  tm send-keys -t key -l "x"
  expect_reported key 1 "a key"
fi

for signal in TERM HUP; do
  name=sig$signal
  if start_failing "$name"; then
    kill -s "$signal" "$(pid_of "$name")"
    [ "$signal" = TERM ] && want=143 || want=129
    expect_reported "$name" "$want" "SIG$signal at the report" "$signal"
  fi
done

finish
