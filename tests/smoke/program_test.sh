#!/usr/bin/env bash
# The built program in a real terminal: tmux runs it in an 80 x 25 pane, send-keys types,
# capture-pane reads what a person would see. Usage: program_test.sh path/to/quirefold [...]
# (further arguments are not used here).
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh"
BIN=$(cd "$(dirname "$QF_BIN")" && pwd)/$(basename "$QF_BIN")
export LC_ALL=C.UTF-8 LANG=C.UTF-8

# The session of the run started last; the helpers below look at and type into it.
CURRENT=

screen() { tm capture-pane -p -t "$CURRENT"; }
screen_colours() { tm capture-pane -p -e -t "$CURRENT"; }
# Row n (from 1) of the pane.
row() { screen | sed -n "${1}p"; }
keys() { tm send-keys -t "$CURRENT" "$@"; }
text() { tm send-keys -t "$CURRENT" -l "$1"; }

# Waits up to $2 seconds (default 10) for the pane to show the fixed text $1.
wait_for() {
  local deadline=$((SECONDS + ${2:-10}))
  while [ $SECONDS -lt $deadline ]; do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
wait_gone() {
  local deadline=$((SECONDS + ${2:-10}))
  while [ $SECONDS -lt $deadline ]; do
    screen | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  return 1
}
wait_file() {
  local deadline=$((SECONDS + ${2:-10}))
  while [ $SECONDS -lt $deadline ]; do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# Starts the program in a pane of a new session `name`. The pane records the terminal settings
# before and after the run and the exit status, then stays open for a look at what was left
# behind. The sessions of earlier runs stay too: a server whose last session is killed exits,
# and a session asked for at that moment would be lost with it.
start_program() {
  local name=$1
  mkdir -p "$WORK/$name"
  cat >"$WORK/$name/run.sh" <<EOF
cd '$WORK/$name'
stty -g >../$name.before
'$BIN'
echo \$? >../$name.status
stty -g >../$name.after
echo "shell prompt is back"
exec sleep 600
EOF
  CURRENT=$name
  tm new-session -d -s "$name" -x 80 -y 25 "sh '$WORK/$name/run.sh'"
  tm set-option -t "$name" status off >/dev/null
  wait_for "Quirefold V.1.0" || fail "$name: the main screen did not appear"
}

# After the program ended: its status, and a terminal as it was before.
expect_ended() {
  local name=$1 want=$2
  if ! wait_file "$WORK/$name.status"; then
    fail "$name: the program did not end"
    return
  fi
  local status
  status=$(cat "$WORK/$name.status")
  [ "$status" = "$want" ] && pass "$name: exit status $status" ||
    fail "$name: exit status $status, wanted $want"
  wait_file "$WORK/$name.after"
  cmp -s "$WORK/$name.before" "$WORK/$name.after" && pass "$name: terminal modes restored" ||
    fail "$name: terminal modes differ after the run"
  wait_for "shell prompt is back" || fail "$name: the shell's screen did not come back"
  local flags
  flags=$(tm display-message -p -t "$CURRENT" '#{alternate_on} #{cursor_flag}')
  [ "$flags" = "0 1" ] && pass "$name: normal screen, cursor shown" ||
    fail "$name: alternate screen / cursor flags are '$flags', wanted '0 1'"
}

# ---- The main screen, the error box, a whole run, the answer N.
start_program main
main_screen=$(screen)
row3=$(row 3)
[ "$row3" = "                    Quirefold V.1.0" ] && pass "title at row 3, column 21" ||
  fail "row 3 is '$row3'"
row 7 | grep -q '^   ┌─*┐$' && pass "prompt panel's top border" || fail "row 7 is '$(row 7)'"
row 12 | grep -qE '^   └─{71}┘$' && pass "prompt panel's bottom border" ||
  fail "row 12 is '$(row 12)'"
row 9 | grep -qF "│ Path Name to process (d:/Pathname/Filename):" && pass "path label" ||
  fail "row 9 is '$(row 9)'"
row 11 | grep -qF "│ Default file name prefix (5 Chars Max):" && pass "prefix label" ||
  fail "row 11 is '$(row 11)'"
[ "$(row 22 | cut -c14-67)" = "ends it, at a question or a message with the next key." ] &&
  pass "help line tells how F10 acts in a field" || fail "row 22 is '$(row 22)'"

# Colours: white on blue, the red status bar, the black shadow. capture-pane -e gives each run
# of cells its SGR codes: the foreground, then the background.
colours=$(screen_colours)
echo "$colours" | sed -n 3p | grep -qE $'(44|48;5;4)m {20}Quirefold V.1.0' &&
  pass "title white on blue" || fail "row 3 is not on blue"
echo "$colours" | sed -n 3p | grep -qE $'\e\\[(97|1;37|38;5;15)m' && pass "bright white text" ||
  fail "row 3 is not bright white"
echo "$colours" | sed -n 24p | grep -qE $'(41|48;5;1)m {79}\e' && pass "red status bar" ||
  fail "no red status bar on row 24"
echo "$colours" | sed -n 13p | grep -qE $'\e\\[30(m\e\\[|;)40m {73}\e' && pass "black shadow" ||
  fail "no black shadow on row 13"

# The error box opens over the middle of the screen and any key closes it. The path is a long
# one (40 characters), so that the shorter path after it shows whether row 9 was cleared.
text "missing/and/gone/for/good/now/this/a.txt"
keys Enter
text "ltr"
keys Enter
if wait_for "Path name not found!"; then
  pass "error box shown"
  screen | sed -n 12,18p | grep -qF "╔" && screen | grep -qF "!ERROR!" &&
    screen | grep -qF "<Any Key Continues>" && pass "error box frame and messages" ||
    fail "error box incomplete: $(screen | sed -n 12,18p)"
  echo "$(screen_colours)" | sed -n 13p | grep -qE $'\e\\[(93|1;33|38;5;11)m\e\\[41m║' &&
    pass "error box yellow on red" || fail "error box is not yellow on red"
else
  fail "the error box did not open"
fi
keys Right
if wait_gone "Path name not found!"; then
  pass "error box closed by an arrow key"
  after=$(screen)
  [ "$(echo "$after" | sed -n 12,23p)" = "$(echo "$main_screen" | sed -n 12,23p)" ] &&
    pass "screen under the box restored" || fail "rows 12-23 differ after the box"
else
  fail "the error box did not close"
fi

# A whole run: 130 lines give three page files.
mkdir -p "$WORK/main/letters"
lines() { for n in $(seq "$1" "$2"); do printf 'line %d\r\n' "$n"; done; }
lines 1 130 >"$WORK/main/letters/offer.txt"
text 'letters\offer.txt'
keys Enter
text "ltr"
keys Enter
if wait_for "Process another file?" 20; then
  pass "question asked"
  row 10 | grep -qF "Line Count: 130" && pass "line count 130" || fail "row 10 is '$(row 10)'"
  row 9 | grep -qF "Processing File: LETTERS\\OFFER.TXT" && pass "path shown in capitals" ||
    fail "row 9 is '$(row 9)'"
  row9=$(row 9)
  [ "${row9:39:23}" = "$(printf '%23s' '')" ] && pass "no tail of the longer path on row 9" ||
    fail "row 9 is '$row9'"
else
  fail "the run did not reach the question"
fi
expect_page() {
  local file=$1 first=$2 last=$3
  if cmp -s "$WORK/main/$file" <(lines "$first" "$last"); then
    pass "$file holds lines $first to $last"
  else
    fail "$file does not hold lines $first to $last"
  fi
}
expect_page LTR001.ASC 1 59
expect_page LTR002.ASC 60 119
expect_page LTR068.ASC 120 130
keys n
expect_ended main 0

# ---- F10 while a field is edited: nothing until the field ends, then status 0.
start_program quit
text "abc"
keys F10
sleep 0.5
if [ -e "$WORK/quit.status" ]; then
  fail "F10 ended the program before the field was ended"
else
  pass "F10 waits for the field to end"
fi
row 10 | grep -qF "│ abc " && pass "F10 did not reach the field" || fail "row 10 is '$(row 10)'"
keys Enter
expect_ended quit 0
ls "$WORK/quit" | grep -q 'ASC$' && fail "F10 run made page files" ||
  pass "F10 run made no page file"

finish
