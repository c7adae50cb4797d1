# The terminal is given back exactly as it was found (the whole of `stty -a` compared): after a
# set-up that throws at each of its steps once it has changed the terminal, which ends with
# status 1 and one line saying why, and after the usual ends (F10, a crash).
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh"

# start_noting_stty NAME TERM ARGS...: runs the probe with ARGS after noting `stty -a` of the pane
# in $WORK/NAME/stty.before.
start_noting_stty() {
  local name=$1 term=$2
  shift 2
  mkdir -p "$WORK/$name"
  start "$name" 80 25 "$term" C.UTF-8 sh -c 'stty -a > "$0"; exec "$@"' \
    "$WORK/$name/stty.before" "$QF_PROBE" "$@"
}

expect_stty_as_found() {
  local name=$1
  if cmp -s "$WORK/$name/stty.before" "$WORK/$name/stty"; then
    pass "$name: stty -a as before"
  else
    fail "$name: stty -a changed: $(diff "$WORK/$name/stty.before" "$WORK/$name/stty" | tr '\n' ' ')"
  fi
}

# TERM=linux has no alternate screen, so the screen is cleared at the end instead.
for term in xterm-256color linux; do
  for step in screen modes colours armed machine; do
    name="fault_${step}_${term%%-*}"
    start_noting_stty "$name" "$term" setup-fault "$step"
    if ! wait_end "$name"; then
      fail "$name: the probe did not end"
      continue
    fi
    want="terminal_probe: cannot set up the terminal: fault at $step (tty changed)"
    [ "$(status_of "$name")" = 1 ] && pass "$name: status 1" || fail "$name: status $(status_of "$name")"
    [ "$(cat "$WORK/$name/stderr")" = "$want" ] && pass "$name: says why" \
      || fail "$name: standard error: $(cat "$WORK/$name/stderr")"
    expect_stty_as_found "$name"
    expect_sane "$name"
  done
done

start_noting_stty f10 xterm-256color keys
if wait_text f10 "keys:"; then
  tm send-keys -t f10 F10
  wait_end f10 && expect_stty_as_found f10 || fail "f10: F10 did not end the probe"
else
  fail "f10: probe did not start"
fi

start_noting_stty crash xterm-256color keys
if wait_text crash "keys:"; then
  kill -s SEGV "$(pid_of crash)"
  wait_end crash && expect_stty_as_found crash || fail "crash: SIGSEGV did not end the probe"
else
  fail "crash: probe did not start"
fi

finish
