# Keys typed in tmux reach the program as the PC keyboard's pairs, with the pane's TERM set to
# screen and to xterm-256color (tmux sends xterm sequences whatever TERM says); the cursor
# hides, shows and changes its shape as the program asks.
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh"

# has_key NAME "CHAR SCAN": the probe logged that pair.
has_key() { screen_of "$1" | sed 's/ *$//' | grep -qFx -- "KEY $2"; }

check_keys() {
  local name=$1 term=$2 missing=0 pair
  start "$name" 80 25 "$term" C.UTF-8 "$QF_PROBE" keys
  wait_text "$name" "keys:" || { fail "$name: probe did not start: $(cat "$WORK/$name/stderr")"; return; }
  tm send-keys -t "$name" Home End C-Left C-Right C-End Up Down Left Right PPage NPage IC DC F1 \
    BSpace Enter C-c y
  sleep 0.1
  tm send-keys -t "$name" Escape  # alone: told from a sequence by the delay
  for pair in "0 71" "0 79" "0 115" "0 116" "0 117" "0 72" "0 80" "0 75" "0 77" "0 73" "0 81" \
              "0 82" "0 83" "0 59" "8 14" "13 28" "3 46" "121 21" "27 1"; do
    wait_until 5 has_key "$name" "$pair" || { missing=$((missing + 1)); fail "$name ($term): no key $pair"; }
  done
  [ "$missing" = 0 ] && pass "$name ($term): Home, End, Ctrl+Left and the other keys decoded"
  tm send-keys -t "$name" F10
  if wait_end "$name"; then
    [ "$(status_of "$name")" = 0 ] && pass "$name: F10 ends with status 0" \
      || fail "$name: status $(status_of "$name")"
    expect_sane "$name"
  else
    fail "$name: F10 did not end the probe"
  fi
}

check_keys keys_screen screen
check_keys keys_xterm xterm-256color

# The cursor: shown at the program's position, hidden and shown again, block and underline
# through the terminal's cursor-style capability.
cursor_flag_is() { [ "$(pane "$1" '#{cursor_flag}')" = "$2" ]; }
log_has() { LC_ALL=C grep -qF -- "$2" "$WORK/$1/output"; }
start cursor 80 25 xterm-256color C.UTF-8 "$QF_PROBE" keys
if wait_text cursor "keys:"; then
  tm pipe-pane -t cursor -o "cat >> $WORK/cursor/output"
  [ "$(pane cursor '#{cursor_flag} #{cursor_x},#{cursor_y}')" = "1 6,0" ] \
    && pass "cursor: shown where the program put it" || fail "cursor: $(pane cursor '#{cursor_flag} #{cursor_x},#{cursor_y}')"
  tm send-keys -t cursor F2
  wait_until 5 cursor_flag_is cursor 0 && pass "cursor: hidden" || fail "cursor: not hidden"
  tm send-keys -t cursor F2
  wait_until 5 cursor_flag_is cursor 1 && pass "cursor: shown again" || fail "cursor: not shown again"
  tm send-keys -t cursor F3
  wait_until 5 log_has cursor $'\e[1 q' && pass "cursor: insert shape as a block" || fail "cursor: no block"
  tm send-keys -t cursor F4
  wait_until 5 log_has cursor $'\e[3 q' && pass "cursor: overtype shape as an underline" \
    || fail "cursor: no underline"
  tm send-keys -t cursor F10
  wait_end cursor && wait_until 5 log_has cursor $'\e[2 q' && pass "cursor: style reset at the end" \
    || fail "cursor: style not reset"
else
  fail "cursor: probe did not start"
fi

# On 24 rows, row 25 is left out until it holds text with the cursor on it; then the view
# follows the cursor.
start follow 80 24 xterm-256color C.UTF-8 "$QF_PROBE" keys
if wait_text follow "keys:"; then
  tm send-keys -t follow F5
  if wait_text follow ROW25; then
    [ "$(screen_of follow | tail -n 1)" = ROW25 ] && ! has_text follow "keys:" \
      && [ "$(pane follow '#{cursor_x},#{cursor_y}')" = "5,23" ] \
      && pass "follow: the view shows rows 2-25 with the cursor on row 25" \
      || fail "follow: $(screen_of follow | sed -n '1p;$p' | tr '\n' '|') cursor $(pane follow '#{cursor_x},#{cursor_y}')"
  else
    fail "follow: row 25 not shown"
  fi
else
  fail "follow: probe did not start"
fi

finish
