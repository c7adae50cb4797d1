# Job control from a shell, as a user has it: the full-screen program stopped (SIGTSTP from
# outside, or SIGSTOP) and brought back with `fg` takes keys again with its whole screen, the
# terminal's modes (`stty -g`) as found while it is stopped and its own once it is back; resumed
# in the background (`bg`), a SIGTERM still ends it, and nothing of it stops on the terminal.
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh"
need_tool bash

BIN=$(realpath "$QF_BIN")
trap end_tracked EXIT

# shell NAME: an interactive bash with job control in an 80 x 25 pane, in $WORK/NAME, with the
# pane's `stty -g` in $WORK/NAME/before.
shell() {
  local name=$1
  mkdir -p "$WORK/$name"
  for n in $(seq 1 130); do printf 'line %d\r\n' "$n"; done > "$WORK/$name/offer.txt"
  tm new-session -d -s "$name" -x 80 -y 25 \
    "cd '$WORK/$name' && exec env -i PATH='$PATH' HOME='$WORK/$name' TERM=xterm-256color LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile -i"
  wait_until 10 has_text "$name" '$' || fail "$name: no shell prompt"
  tty_of "$name" > /dev/null
  stty -g < "$(tty_of "$name")" > "$WORK/$name/before"
}
tty_of() { pane "$1" '#{pane_tty}'; }
modes_of() { stty -g < "$(tty_of "$1")"; }
program_pid() { pgrep -P "$(pane "$1" "#{pane_pid}")" -f "^$BIN\$"; }
state_of() { ps -o stat= -p "$1" 2>/dev/null | tr -d ' '; }
is_stopped() { [[ "$(state_of "$1")" == T* ]]; }
is_gone() { ! kill -0 "$1" 2>/dev/null; }
prompted() { wait_text "$1" "Path Name to process"; }

# run NAME: the program started from the shell; its pid in $WORK/NAME/pid, its modes while it
# runs in $WORK/NAME/running.
run() {
  local name=$1 pid
  tm send-keys -t "$name" "'$BIN' 2> err" Enter
  prompted "$name" || { fail "$name: the program did not start"; return 1; }
  wait_until 10 program_pid "$name" > /dev/null
  pid=$(program_pid "$name")
  echo "$pid" > "$WORK/$name/pid"
  modes_of "$name" > "$WORK/$name/running"
}

# stopped_then_fg NAME SIGNAL: the program stopped by SIGNAL and brought back with `fg`; then a
# whole run is typed and answered N.
stopped_then_fg() {
  local name=$1 signal=$2 pid
  shell "$name"
  run "$name" || return
  pid=$(cat "$WORK/$name/pid")
  kill -s "$signal" "$pid"
  if wait_until 10 is_stopped "$pid"; then
    pass "$name: SIG$signal stops the program"
  else
    fail "$name: not stopped by SIG$signal ($(state_of "$pid"))"
    return
  fi
  wait_until 10 has_text "$name" Stopped || fail "$name: the shell saw no stop"
  if [ "$signal" = TSTP ]; then
    # Handed back before the stop: the terminal as it was found, the main screen.
    [ "$(modes_of "$name")" = "$(cat "$WORK/$name/before")" ] \
      && pass "$name: stopped, stty -g as before the program" \
      || fail "$name: stopped, stty -g $(modes_of "$name"), before $(cat "$WORK/$name/before")"
    [ "$(pane "$name" '#{alternate_on}')" = 0 ] && pass "$name: stopped, the main screen shown" \
      || fail "$name: stopped, the alternate screen still on"
  fi
  tm send-keys -t "$name" "fg; echo \$? > status" Enter
  if prompted "$name" && wait_until 10 has_text "$name" "Type the path, then a prefix"; then
    pass "$name: back with its whole screen"
  else
    fail "$name: the screen after fg: $(screen_of "$name" | tr -s ' \n' ' ')"
  fi
  wait_until 10 test "$(modes_of "$name")" = "$(cat "$WORK/$name/running")" \
    && pass "$name: back, stty -g as while it ran" \
    || fail "$name: back, stty -g $(modes_of "$name"), while running $(cat "$WORK/$name/running")"
  type_names "$name" offer.txt ltr
  if wait_text "$name" "Process another file?"; then
    pass "$name: the keys typed after fg are taken, Enter among them"
    tm send-keys -t "$name" n
  else
    fail "$name: the typed run did not come through: $(screen_of "$name" | sed -n '8,12p;24p' | tr -s ' \n' ' ')"
    kill -KILL "$pid"
  fi
  if wait_until 10 test -s "$WORK/$name/status"; then
    [ "$(cat "$WORK/$name/status")" = 0 ] && pass "$name: ends with status 0" \
      || fail "$name: status $(cat "$WORK/$name/status")"
  else
    fail "$name: the program did not end"
  fi
  for page in LTR001.ASC LTR002.ASC LTR068.ASC; do
    [ -f "$WORK/$name/$page" ] || fail "$name: no $page"
  done
  [ "$(modes_of "$name")" = "$(cat "$WORK/$name/before")" ] && pass "$name: at the end, stty -g as before" \
    || fail "$name: at the end, stty -g $(modes_of "$name")"
}

stopped_then_fg tstp TSTP
stopped_then_fg sigstop STOP

# Stopped, then resumed in the background: it takes nothing of the terminal, and SIGTERM ends it
# at once, without stopping it on the terminal (SIGTTOU).
for signal in TSTP STOP; do
  name=bg_$signal
  shell "$name"
  run "$name" || continue
  pid=$(cat "$WORK/$name/pid")
  kill -s "$signal" "$pid"
  wait_until 10 is_stopped "$pid" || { fail "$name: not stopped"; continue; }
  wait_until 10 has_text "$name" Stopped
  tm send-keys -t "$name" bg Enter
  if wait_until 10 test "$(state_of "$pid" | cut -c1)" = S; then
    pass "$name: running in the background"
  else
    fail "$name: in the background it is $(state_of "$pid")"
  fi
  sleep 0.3
  [[ "$(state_of "$pid")" == S* ]] && pass "$name: not stopped for the terminal in the background" \
    || fail "$name: in the background it is $(state_of "$pid")"
  start_us=$(now_us)
  kill -s TERM "$pid"
  if wait_until 10 is_gone "$pid"; then
    pass "$name: SIGTERM ended it in the background in $(( ($(now_us) - start_us) / 1000 )) ms"
    tm send-keys -t "$name" "wait $pid; echo \$? > status" Enter
    wait_until 10 test -s "$WORK/$name/status"
    [ "$(cat "$WORK/$name/status")" = 143 ] && pass "$name: status 143" \
      || fail "$name: status $(cat "$WORK/$name/status")"
    grep -qx 'quirefold: ended by SIGTERM' "$WORK/$name/err" && pass "$name: says it was ended" \
      || fail "$name: standard error: $(cat "$WORK/$name/err")"
    [ "$(modes_of "$name")" = "$(cat "$WORK/$name/before")" ] \
      && pass "$name: stty -g as the shell keeps it" || fail "$name: stty -g $(modes_of "$name")"
  else
    fail "$name: SIGTERM did not end it in the background ($(state_of "$pid"))"
    kill -KILL "$pid"
  fi
done

finish
