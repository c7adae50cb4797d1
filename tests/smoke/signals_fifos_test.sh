# The full-screen program at the host's edges, in a real terminal: every signal whose default
# ends a process ends it in order (status 128 + n, one line on standard error, `stty -a` as it
# was), Ctrl-C and Ctrl-\ from outside do nothing; a FIFO source is read whole, ten times out of
# ten, and one without a writer yet is waited for with F10 and the signals acting; a FIFO page is
# refused at once; a wait for page 68 names it on the status bar. QF_RESPONSE_MS (default 500)
# is the bound the times are held to, generous for a loaded machine; each time is printed.
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh"

QF_BIN=$(realpath "$QF_BIN")
BOUND_MS=${QF_RESPONSE_MS:-500}

trap end_tracked EXIT

# run_in NAME: the program in an 80 x 25 pane, in $WORK/NAME, started by sh -c (so no
# interactive shell puts the terminal right afterwards); `stty -a` before it goes to
# $WORK/NAME/stty_before.
run_in() {
  local name=$1
  mkdir -p "$WORK/$name"
  track "$name"
  start "$name" 80 25 xterm-256color C.UTF-8 \
    sh -c 'cd "$0" && stty -a > stty_before && exec "$1"' "$WORK/$name" "$QF_BIN"
}
prompted() { wait_text "$1" "Path Name to process" || fail "$1: no prompt: $(cat "$WORK/$1/stderr")"; }

# lines_match PATTERNS FILE: FILE has as many lines as PATTERNS, each matching its own (an
# extended regular expression).
lines_match() {
  local -a want=() got=()
  local i
  [ -n "$1" ] && mapfile -t want <<< "$1"
  mapfile -t got < "$2"
  [ "${#want[@]}" = "${#got[@]}" ] || return 1
  for i in "${!want[@]}"; do [[ ${got[i]} =~ ^${want[i]}$ ]] || return 1; done
}

# ended NAME STATUS WHAT [STDERR]: ended with STATUS, standard error as given (its lines
# matched as extended regular expressions), `stty -a` as it was before, the main screen back and
# the cursor shown.
ended() {
  local name=$1 status=$2 what=$3 err=${4-}
  if ! wait_end "$name"; then
    fail "$name: $what did not end the program"
    return
  fi
  [ "$(status_of "$name")" = "$status" ] && pass "$name: $what ends with status $status" \
    || fail "$name: $what gave status $(status_of "$name"), want $status"
  if lines_match "$err" "$WORK/$name/stderr"; then
    pass "$name: standard error as it should be"
  else
    fail "$name: standard error '$(cat "$WORK/$name/stderr")', want '$err'"
  fi
  cmp -s "$WORK/$name/stty_before" "$WORK/$name/stty" && pass "$name: stty -a as before" \
    || fail "$name: stty -a differs: $(diff "$WORK/$name/stty_before" "$WORK/$name/stty" | tr '\n' ' ')"
  expect_sane "$name"
}

# ---- Signals at the prompt, all at once in panes of their own.
ending=(USR1 USR2 XCPU VTALRM PROF PWR SYS RTMIN RTMAX TERM HUP)
for sig in "${ending[@]}" INT QUIT ALRM; do run_in "sig_$sig"; done
for sig in "${ending[@]}" INT QUIT ALRM; do prompted "sig_$sig"; done
for sig in "${ending[@]}" INT QUIT ALRM; do kill -s "$sig" "$(pid_of "sig_$sig")"; done
for sig in "${ending[@]}"; do
  number=$(kill -l "$sig")
  ended "sig_$sig" $((128 + number)) "SIG$sig at the prompt" "quirefold: ended by SIG$sig"
done
# Ctrl+Break from outside, and SIGALRM (the frame timer's own): nothing happens.
sleep 0.3
for sig in INT QUIT ALRM; do
  name=sig_$sig
  if has_ended "$name"; then
    fail "$name: SIG$sig ended the program"
  else
    pass "$name: SIG$sig ignored"
    tm send-keys -t "$name" F10 Enter
    ended "$name" 0 "F10 after SIG$sig"
  fi
done

# ---- A FIFO source whose writer already waits, ten times in one run: each time page 68 gets
# both lines (the file-exists test must not open the FIFO and let the writer write into a pipe
# that is closed again).
run_in fifo
prompted fifo
mkfifo "$WORK/fifo/f"
whole=0
for round in 1 2 3 4 5 6 7 8 9 10; do
  rm -f "$WORK/fifo/N068.ASC"
  (printf 'a\r\nb\r\n' > "$WORK/fifo/f" &)
  sleep 0.05
  [ "$round" = 1 ] || wait_text fifo "Path Name to process"
  type_names fifo f n
  if wait_text fifo "Process another file?"; then
    [ "$(od -An -c "$WORK/fifo/N068.ASC" | tr -s ' ')" = " a \r \n b \r \n" ] && whole=$((whole + 1))
    tm send-keys -t fifo y
  else
    fail "fifo: round $round did not end: $(screen_of fifo | sed -n '10p;24p' | tr '\n' '|')"
    break
  fi
done
[ "$whole" = 10 ] && pass "fifo: page 68 whole in $whole of 10 runs" \
  || fail "fifo: page 68 whole in $whole of 10 runs"
# A writer still waiting for a reader (a round that failed) goes now.
exec {release}<>"$WORK/fifo/f"
exec {release}<&-
wait_text fifo "Path Name to process"
tm send-keys -t fifo F10 Enter
ended fifo 0 "F10 after ten FIFO sources"

# ---- A FIFO no writer has opened yet: the screen is live while the program waits for one; F10
# and SIGTERM end the wait at once, and a writer that comes is read whole.
for how in F10 TERM writer; do
  name=nowriter_$how
  run_in "$name"
  prompted "$name"
  mkfifo "$WORK/$name/f"
  type_names "$name" f w
  if wait_text "$name" "Processing File: F"; then
    pass "$name: the screen shows the source waited for"
  else
    fail "$name: $(screen_of "$name" | sed -n '9p;24p' | tr '\n' '|')"
  fi
  sleep 0.2
  has_ended "$name" && fail "$name: the run did not wait for a writer"
  start_us=$(now_us)
  case $how in
    F10) tm send-keys -t "$name" F10 ;;
    TERM) kill -s TERM "$(pid_of "$name")" ;;
    writer)
      # Bounded: a program that no longer reads the FIFO would keep the writer in its open.
      timeout 5 sh -c 'printf "late\r\n" > "$0"' "$WORK/$name/f"
      if wait_text "$name" "Process another file?"; then
        [ "$(cat "$WORK/$name/W068.ASC")" = $'late\r' ] && pass "$name: the late writer's line is page 68" \
          || fail "$name: page 68 holds '$(od -c "$WORK/$name/W068.ASC")'"
      else
        fail "$name: the late writer's text did not end the run"
      fi
      tm send-keys -t "$name" n
      ;;
  esac
  case $how in
    F10) want=0 err="" ;;
    TERM) want=143 err="quirefold: ended by SIGTERM" ;;
    writer) want=0 err="" ;;
  esac
  ended "$name" "$want" "$how while no writer has the FIFO" "$err"
  if [ "$how" != writer ]; then
    ms=$(ms_since "$name" "$start_us")
    ((ms <= BOUND_MS)) && pass "$name: $how took effect in $ms ms" \
      || fail "$name: $how took $ms ms (bound $BOUND_MS ms)"
  fi
done

# ---- A FIFO as page 68 (a reader holds it open, and would take whatever came): refused before
# anything is written, at once.
run_in page
prompted page
printf 'one\r\ntwo\r\n' > "$WORK/page/s.txt"
mkfifo "$WORK/page/M068.ASC"
exec {reader}<>"$WORK/page/M068.ASC"
type_names page s.txt m
start_us=$(now_us)
until has_text page "Path/File access error" || (( $(now_us) - start_us > 10000000 )); do :; done
ms=$(( ($(now_us) - start_us) / 1000 ))
if has_text page "Path/File access error in module"; then
  pass "page: a FIFO as page 68 is refused, the report shown $ms ms after the prefix was typed"
  ((ms <= BOUND_MS)) || fail "page: the refusal took $ms ms (bound $BOUND_MS ms)"
else
  fail "page: no report: $(screen_of page | tail -5 | tr '\n' '|')"
fi
sleep 0.5  # keys typed in the report's first moment are taken as typed ahead, and dropped
tm send-keys -t page x
ended page 1 "a FIFO as page 68" \
  "$(printf 'Path/File access error in module TAILPAGE at address [0-9A-F]{4}:[0-9A-F]{4}\nquirefold: M068.ASC: not a regular file')"
if read -r -t 0.1 -u "$reader" got; then fail "page: the FIFO received '$got'"; else pass "page: nothing reached the FIFO"; fi
exec {reader}<&-

# ---- Page 68 held by another run: the status bar names it while the run waits; F10 ends it.
run_in held
prompted held
printf 'one\r\n' > "$WORK/held/s.txt"
printf 'old\r\n' > "$WORK/held/H068.ASC"
exec {holder}<>"$WORK/held/H068.ASC"
flock "$holder"  # another run appends to page 68 all the while
type_names held s.txt h
if wait_until 5 sh -c "tmux -L '$SOCKET' -f /dev/null capture-pane -p -t held | sed -n 24p | grep -q 'Output File:  H068.ASC'"; then
  pass "held: the status bar names page 68 while it waits for it"
else
  fail "held: row 24 is '$(screen_of held | sed -n 24p)'"
fi
tm send-keys -t held F10
ended held 0 "F10 while page 68 is held"
[ "$(cat "$WORK/held/H068.ASC")" = $'old\r' ] && pass "held: page 68 as it was" || fail "held: page 68 changed"
exec {holder}<&-

finish
