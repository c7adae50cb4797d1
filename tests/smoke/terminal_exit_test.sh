# Every end leaves the terminal as it was found: F10 (status 0), SIGTERM (143) and SIGHUP (129)
# at a key wait or while working, Ctrl+Break from outside ignored, and a terminal type that
# cannot show the screen refused at once with status 1 and nothing drawn.
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh"

drawn() { [ "$(pane "$1" '#{alternate_on}')" = 1 ] && screen_of "$1" | grep -q '[^ ]'; }

expect_end() {
  local name=$1 status=$2 what=$3
  if wait_end "$name"; then
    [ "$(status_of "$name")" = "$status" ] && pass "$name: $what ends with status $status" \
      || fail "$name: $what gave status $(status_of "$name"), want $status"
    expect_sane "$name"
  else
    fail "$name: $what did not end the program"
  fi
}

# The program itself: F10 quits (at the latest when the field being edited is left).
start quit 80 25 xterm-256color C.UTF-8 "$QF_BIN"
if wait_until 10 drawn quit; then
  tm send-keys -t quit F10
  wait_until 2 has_ended quit || tm send-keys -t quit Enter
  expect_end quit 0 "F10"
else
  fail "quit: the program did not draw its screen: $(cat "$WORK/quit/stderr")"
fi

# Redirected standard streams do not disturb the screen: the terminal is /dev/tty.
start redirected 80 25 xterm-256color C.UTF-8 sh -c 'exec "$0" < /dev/null > /dev/null' "$QF_BIN"
if wait_until 10 drawn redirected; then
  pass "redirected: the screen is drawn with standard input and output redirected"
  kill -s TERM "$(pid_of redirected)"
  expect_end redirected 143 "SIGTERM"
else
  fail "redirected: nothing drawn: $(cat "$WORK/redirected/stderr")"
fi

# A crash gives the terminal back before the program dies of it.
start crash 80 25 xterm-256color C.UTF-8 "$QF_PROBE" keys
if wait_text crash "keys:"; then
  kill -s SEGV "$(pid_of crash)"
  expect_end crash 139 "SIGSEGV"
else
  fail "crash: probe did not start"
fi

# Signals while the program waits for a key.
for signal in TERM HUP; do
  name=sig$signal
  start "$name" 80 25 screen C.UTF-8 "$QF_BIN"
  if wait_until 10 drawn "$name"; then
    kill -s "$signal" "$(pid_of "$name")"
    [ "$signal" = TERM ] && want=143 || want=129
    expect_end "$name" "$want" "SIG$signal at a key wait"
  else
    fail "$name: the program did not draw its screen"
  fi
done

# SIGTERM while working (check points), and SIGINT (Ctrl+Break) ignored.
start busy 80 25 xterm-256color C.UTF-8 "$QF_PROBE" busy
if wait_text busy "busy"; then
  kill -s INT "$(pid_of busy)"
  sleep 0.3
  has_ended busy && fail "busy: SIGINT ended the program" || pass "busy: SIGINT ignored"
  kill -s TERM "$(pid_of busy)"
  expect_end busy 143 "SIGTERM while working"
else
  fail "busy: probe did not start"
fi

# Terminal types that cannot show the screen: refused, one line on standard error, nothing drawn.
for term in dumb no-such-terminal; do
  name=refuse_$term
  start "$name" 80 25 "$term" C.UTF-8 "$QF_BIN"
  if wait_end "$name"; then
    [ "$(status_of "$name")" = 1 ] && pass "$name: status 1" || fail "$name: status $(status_of "$name")"
    lines=$(wc -l < "$WORK/$name/stderr")
    [ "$lines" = 1 ] && grep -q '^quirefold: ' "$WORK/$name/stderr" \
      && pass "$name: one line on standard error: $(cat "$WORK/$name/stderr")" \
      || fail "$name: standard error: $(cat "$WORK/$name/stderr")"
    screen_of "$name" | grep -q '[^ ]' && fail "$name: something was drawn" || pass "$name: nothing drawn"
  else
    fail "$name: the program did not end"
  fi
done

finish
