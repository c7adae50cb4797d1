# The console as the source, typed in tmux: /dev/tty on Linux, CON on Windows (quirefold.exe
# under wine), with the same keys and the same outcome. Each Enter gives a line (the count shows
# it; nothing typed is shown), Backspace takes a character back, F10 ends the program at once
# (the source not ended: no page 68). On Linux also: while the terminal is too small the keys
# are refused, and Ctrl+Z then Enter ends the source, page 68 holding the lines. Wine's console
# follows no resize of its terminal and takes no Ctrl+Z from it: on Windows those are left to
# the whole-run tests on the scripted machine (run_cycle/console_source_test.cc) and, for
# Ctrl+Z, to win32_program_test, which types it into the console itself.
#   bash console_source_test.sh QUIREFOLD [TERMINAL_PROBE]        the Linux build
#   bash console_source_test.sh --wine WINE_DIR QUIREFOLD_EXE     the Windows build under wine
if [ "${1-}" = --wine ]; then
  WINE_DIR=$(realpath -m "${2:?usage: $0 --wine WINE_DIR QUIREFOLD_EXE}")
  EXE=$(realpath "${3:?usage: $0 --wine WINE_DIR QUIREFOLD_EXE}")
  set -- "$EXE" "$EXE"
  SOURCE=CON
else
  WINE_DIR=
  SOURCE=/dev/tty
fi
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh"
BIN=$(cd "$(dirname "$QF_BIN")" && pwd)/$(basename "$QF_BIN")
TOOLS=$(cd "${BASH_SOURCE[0]%/*}/../../tools" && pwd)
# Wine starts slowly, the more so under a loaded machine.
FIRST_WAIT=$([ -n "$WINE_DIR" ] && echo 90 || echo 10)

# start_in NAME: the program at 80 x 25 in its own directory $WORK/NAME/files, its source typed
# as the console and the prefix p, waiting for the first line.
start_in() {
  local name=$1
  mkdir -p "$WORK/$name/files"
  if [ -n "$WINE_DIR" ]; then
    start "$name" 80 25 xterm-256color C.UTF-8 sh -c 'cd "$1" && exec bash "$2" "$3" "$0"' \
      "$BIN" "$WORK/$name/files" "$TOOLS/wine_run.sh" "$WINE_DIR"
  else
    start "$name" 80 25 xterm-256color C.UTF-8 sh -c 'cd "$1" && exec "$0"' "$BIN" \
      "$WORK/$name/files"
  fi
  track "$name"
  touch "$WORK/$name/out"
  tm pipe-pane -t "$name" -o "cat >> $WORK/$name/out"
  wait_until "$FIRST_WAIT" has_text "$name" "Path Name to process" ||
    { fail "$name: no prompt: $(screen_of "$name" | head -3)"; return 1; }
  type_names "$name" "$SOURCE" p
  wait_text "$name" "Processing File: ${SOURCE^^}" ||
    { fail "$name: the console is not the source: $(screen_of "$name" | sed -n 9p)"; return 1; }
}

count_is() { screen_of "$1" | grep -qE "Line Count: $2( |$)"; }
bells_of() { LC_ALL=C tr -cd '\a' <"$WORK/$1/out" | wc -c; }
bells_at_least() { [ "$(bells_of "$1")" -ge "$2" ]; }

# type_lines NAME COUNT: a line with a character taken back and one without, then the count.
type_lines() {
  tm send-keys -t "$1" -l helloX
  tm send-keys -t "$1" BSpace Enter
  tm send-keys -t "$1" -l abc
  tm send-keys -t "$1" Enter
  if wait_until 10 count_is "$1" 2; then
    pass "$1: each Enter gives the source a line"
  else
    fail "$1: the count after two lines: $(screen_of "$1" | sed -n 10p)"
  fi
  if screen_of "$1" | grep -qE 'hello|abc'; then
    fail "$1: what was typed is shown: $(screen_of "$1" | grep -E 'hello|abc')"
  else
    pass "$1: nothing typed is shown"
  fi
}

trap end_tracked EXIT

# F10 ends the program at once, wherever the typing stands; the source never ended, so no page.
start_in f10 && {
  type_lines f10
  tm send-keys -t f10 -l unended
  tm send-keys -t f10 F10
  if wait_end f10; then
    [ "$(status_of f10)" = 0 ] && pass "f10: F10 ends the program with status 0" ||
      fail "f10: F10 gave status $(status_of f10)"
    [ -z "$(ls "$WORK/f10/files")" ] && pass "f10: no page file" ||
      fail "f10: page files: $(ls "$WORK/f10/files")"
  else
    fail "f10: F10 did not end the program: $(screen_of f10 | sed -n 9,10p)"
  fi
}

# Too small for the screen: a key is refused with a bell and is no part of the source.
[ -z "$WINE_DIR" ] && start_in small && {
  tm send-keys -t small -l one
  tm send-keys -t small Enter
  wait_until 10 count_is small 1 || fail "small: the first line is not counted"
  tm resize-window -t small -x 70 -y 20
  if wait_text small "enlarge the terminal"; then
    before=$(bells_of small)
    tm send-keys -t small -l x
    tm send-keys -t small Enter
    wait_until 10 bells_at_least small $((before + 2)) && pass "small: keys are refused with a bell" ||
      fail "small: no bell for the keys typed while too small"
    tm resize-window -t small -x 80 -y 25
    wait_text small "Line Count: 1" || fail "small: the screen did not come back"
    tm send-keys -t small -l two
    tm send-keys -t small Enter
    if wait_until 10 count_is small 2; then
      pass "small: the refused Enter gave no line"
    else
      fail "small: the count: $(screen_of small | sed -n 10p)"
    fi
  else
    fail "small: no notice at 70 x 20: $(screen_of small | head -3)"
  fi
  tm send-keys -t small F10
  wait_end small || fail "small: F10 did not end the program"
}

# Ctrl+Z then Enter ends the source: page 68 holds the lines typed, and the question follows.
if [ -z "$WINE_DIR" ]; then
  start_in ctrlz && {
    type_lines ctrlz
    tm send-keys -t ctrlz C-z Enter
    if wait_text ctrlz "Process another file?"; then
      printf 'hello\r\nabc\r\n' | cmp -s - "$WORK/ctrlz/files/P068.ASC" &&
        pass "ctrlz: Ctrl+Z then Enter ends the source, page 68 holds its lines" ||
        fail "ctrlz: P068.ASC: $(od -c "$WORK/ctrlz/files/P068.ASC" 2>&1 | head -3)"
    else
      fail "ctrlz: Ctrl+Z then Enter did not end the source: $(screen_of ctrlz | sed -n 9,10p)"
    fi
    tm send-keys -t ctrlz n
    wait_end ctrlz && [ "$(status_of ctrlz)" = 0 ] || fail "ctrlz: N did not end with 0"
  }
fi

finish
