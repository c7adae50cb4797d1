# The main screen's lines where they belong, and F10 as the way out of a terminal too small for
# the screen: at the prompt, while a stalled FIFO is read and at the stop report's key wait, F10
# ends the program with that place's status while every other key rings the bell.
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh"

BIN=$(cd "$(dirname "$QF_BIN")" && pwd)/$(basename "$QF_BIN")  # run from another directory
lines() { for n in $(seq "$1" "$2"); do printf 'line %d\r\n' "$n"; done; }

# start_in NAME: the program at 80 x 24 in its own directory $WORK/NAME/files, at its prompt,
# with what the pane is sent in $WORK/NAME/out.
start_in() {
  local name=$1
  mkdir -p "$WORK/$name/files"
  start "$name" 80 24 xterm-256color C.UTF-8 sh -c 'cd "$1" && exec "$0"' "$BIN" \
    "$WORK/$name/files"
  touch "$WORK/$name/out"
  tm pipe-pane -t "$name" -o "cat >> $WORK/$name/out"
  wait_text "$name" "Path Name to process" || { fail "$name: no prompt"; return 1; }
}

type_names() {
  tm send-keys -t "$1" -l "$2"
  tm send-keys -t "$1" Enter
  tm send-keys -t "$1" -l "$3"
  tm send-keys -t "$1" Enter
}

bells_of() { LC_ALL=C tr -cd '\a' < "$WORK/$1/out" | wc -c; }
bells_at_least() { [ "$(bells_of "$1")" -ge "$2" ]; }

# shrink_then_f10 NAME STATUS: at 70 x 20 the notice says F10 quits; a letter rings the bell and
# leaves the program running; F10 ends it with STATUS and the terminal as it was.
shrink_then_f10() {
  local name=$1 status=$2 before
  tm resize-window -t "$name" -x 70 -y 20
  if ! wait_text "$name" "enlarge the terminal"; then
    fail "$name: no notice at 70 x 20: $(screen_of "$name" | head -3)"
    return 1
  fi
  has_text "$name" "keys are refused with a bell; F10 quits." \
    && pass "$name: the notice says F10 quits" \
    || fail "$name: the notice: $(screen_of "$name" | head -3)"
  before=$(bells_of "$name")
  tm send-keys -t "$name" -l x
  if wait_until 10 bells_at_least "$name" $((before + 1)); then
    sleep 0.3
    has_ended "$name" && fail "$name: the letter ended the program" \
      || pass "$name: a letter is refused with a bell"
  else
    fail "$name: no bell for a letter"
  fi
  tm send-keys -t "$name" F10
  if wait_end "$name"; then
    [ "$(status_of "$name")" = "$status" ] && pass "$name: F10 ends with status $status" \
      || fail "$name: F10 gave status $(status_of "$name"), want $status"
    expect_sane "$name"
  else
    fail "$name: F10 did not end the program at 70 x 20"
  fi
}

# The prompt: first the main screen as it is drawn; then too small, F10 ends at the path field.
start_in prompt
starts=$(screen_of prompt | sed -n '15,22p' | awk '{ match($0, /[^ ]/); printf "%d ", RSTART }')
[ "$starts" = "25 29 26 26 28 20 14 14 " ] \
  && pass "prompt: rows 15-22 start at columns $starts" \
  || fail "prompt: rows 15-22 start at columns $starts"
screen_of prompt | sed -n '15,22p' | cut -c80- | grep -q '[^ ]' \
  && fail "prompt: a line reaches column 80" || pass "prompt: every line ends by column 79"
shrink_then_f10 prompt 0
ls "$WORK/prompt/files" | grep -q 'ASC$' && fail "prompt: page files written" \
  || pass "prompt: no page file written"

# Formatting a FIFO whose writer stalls: F10 ends the run, the page written kept.
start_in fifo
mkfifo "$WORK/fifo/files/src.fifo"
(exec 3<>"$WORK/fifo/files/src.fifo"; lines 1 100 >&3; exec sleep 600) &
WRITER=$!
type_names fifo src.fifo ltr
if wait_text fifo "Line Count: 100"; then
  shrink_then_f10 fifo 0
  [ "$(cat "$WORK/fifo/files/LTR001.ASC" 2>/dev/null)" = "$(lines 1 59)" ] \
    && pass "fifo: page 1 kept whole" || fail "fifo: page 1: $(ls "$WORK/fifo/files")"
  [ -e "$WORK/fifo/files/LTR002.ASC" ] || [ -e "$WORK/fifo/files/LTR068.ASC" ] \
    && fail "fifo: pages after F10: $(ls "$WORK/fifo/files")" || pass "fifo: no page after F10"
else
  fail "fifo: the lines did not come: $(screen_of fifo | sed -n 10p)"
fi
kill "$WRITER" 2>/dev/null

# The stop report's "Hit any key": F10 is that key, and the failure's status stands.
start_in report
lines 1 3 > "$WORK/report/files/src.txt"
type_names report src.txt no/x
if wait_text report "Hit any key to return to system"; then
  shrink_then_f10 report 1
  grep -q '^Path not found in module ' "$WORK/report/stderr" \
    && pass "report: standard error repeats the report" \
    || fail "report: standard error: $(cat "$WORK/report/stderr")"
else
  fail "report: no stop report: $(screen_of report)"
fi

finish
