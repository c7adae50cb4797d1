#!/usr/bin/env bash
# Typing in the path field in a real terminal: the typed text shows, the cursor follows it, and
# Ins switches the cursor between the overtype underline and the insert block.
# Usage: bash line_edit_test.sh path/to/quirefold
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh"
set -eo pipefail
# One UTF-8 locale for tmux, the program and the column arithmetic on captured rows.
export LC_ALL=C.UTF-8

bin=$(realpath "$QF_BIN")
work=$WORK

fail() {
  echo "FAIL: $*" >&2
  echo "--- screen:" >&2
  tm capture-pane -p -t t 2>/dev/null >&2 || true
  exit 1
}

# Waits about five seconds at most for the command after the description to succeed.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 100); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  fail "timed out waiting for $what"
}

screen_has() { tm capture-pane -p -t t | grep -qF -- "$1"; }
row_is() {  # row (from 1), first column (from 1), expected text
  local line
  line=$(tm capture-pane -p -t t | sed -n "$1p")
  [[ "${line:$(($2 - 1)):${#3}}" == "$3" ]]
}
cursor_is() { [[ "$(tm display -p -t t '#{cursor_x} #{cursor_y}')" == "$1" ]]; }
# DECSCUSR sequences the program has written so far, one per line (e.g. "4" for "ESC [ 4 q").
shapes() { grep -ao $'\e\\[[0-9] q' "$work/out" | tr -dc '0-9\n' || true; }
last_shape() { shapes | tail -n 1; }
underline() { [[ "$(last_shape)" == [34] ]]; }  # blinking or steady underline
block() { [[ "$(last_shape)" == [12] ]]; }      # blinking or steady block
cursor_shown() { [[ "$(tm display -p -t t '#{cursor_flag}')" == 1 ]]; }

# The program starts only once everything it writes is being recorded.
tm new-session -d -s t -x 80 -y 25 \
  "cd '$work' && while [ ! -e '$work/go' ]; do sleep 0.02; done; env TERM=tmux-256color '$bin'; echo \$? > '$work/status'"
tm pipe-pane -t t -o "cat >> '$work/out'"
touch "$work/go"

wait_for "the path prompt" screen_has "Path Name to process"
wait_for "the cursor in the path field" cursor_is "5 9"
wait_for "the overtype underline at the start" underline
wait_for "the cursor shown while editing" cursor_shown

tm send-keys -t t -l "abc"
wait_for "the typed text" row_is 10 6 "abc"
wait_for "the cursor after the text" cursor_is "8 9"

tm send-keys -t t Left
wait_for "the cursor one to the left" cursor_is "7 9"

tm send-keys -t t IC
wait_for "the insert block after Ins" block
tm send-keys -t t -l "X"
wait_for "the character inserted" row_is 10 6 "abXc"
wait_for "the cursor after the insert" cursor_is "8 9"

tm send-keys -t t IC
wait_for "the underline after Ins again" underline
tm send-keys -t t -l "Y"
wait_for "the character overtyped" row_is 10 6 "abXY"

# F10 is acted on once the field is ended; the program leaves without asking anything else.
tm send-keys -t t F10
tm send-keys -t t Enter
# The shell around the program writes its exit status (tmux's own record of it is not reliable).
wait_for "the program to end" test -s "$work/status"
status=$(cat "$work/status")
[[ "$status" == 0 ]] || fail "exit status $status"
echo "ok"
