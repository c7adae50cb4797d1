# --lf in the full-screen program: the screen is the same as without it, and a file with Unix
# line ends gives the pages of its CR LF twin, byte for byte. Without it, such a file is one line
# and standard error says so once the terminal is given back.
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh"

BIN=$(cd "$(dirname "$QF_BIN")" && pwd)/$(basename "$QF_BIN")  # run from another directory
lines() { for n in $(seq "$1" "$2"); do printf 'line %d%s\n' "$n" "$3"; done; }

# start_in NAME ARGS...: the program with ARGS in its own directory $WORK/NAME/files.
start_in() {
  local name=$1
  shift
  mkdir -p "$WORK/$name/files"
  start "$name" 80 25 xterm-256color C.UTF-8 sh -c 'cd "$1" && shift && exec "$@"' "$BIN" \
    "$WORK/$name/files" "$BIN" "$@"
  wait_text "$name" "Path Name to process" || fail "$name: no prompt: $(cat "$WORK/$name/stderr")"
}

# The option changes how the source is read, nothing on the screen.
start_in plain
start_in lf --lf
[ "$(screen_with_styles_of lf)" = "$(screen_with_styles_of plain)" ] \
  && pass "the main screen with --lf is the one without it" \
  || fail "the main screen differs with --lf: $(diff <(screen_of plain) <(screen_of lf))"
tm send-keys -t plain F10 Enter
tm send-keys -t lf F10 Enter

# The CR LF twin's pages, from the command-line form.
mkdir -p "$WORK/twin"
lines 1 130 $'\r' > "$WORK/twin/offer.txt"
(cd "$WORK/twin" && "$BIN" offer.txt ltr) || fail "the CR LF twin was not cut"

start_in run --lf
lines 1 130 "" > "$WORK/run/files/offer.txt"
tm send-keys -t run -l "offer.txt"
tm send-keys -t run Enter
tm send-keys -t run -l "ltr"
tm send-keys -t run Enter
if wait_text run "Process another file?"; then
  screen_of run | grep -qF "Line Count: 130" && pass "run: 130 lines counted" \
    || fail "run: $(screen_of run | sed -n 10p)"
  tm send-keys -t run n
  wait_end run && [ "$(status_of run)" = 0 ] && pass "run: N ends with status 0" \
    || fail "run: status $(status_of run 2>/dev/null)"
  for page in LTR001.ASC LTR002.ASC LTR068.ASC; do
    cmp -s "$WORK/run/files/$page" "$WORK/twin/$page" \
      && pass "run: $page is the CR LF twin's, byte for byte" \
      || fail "run: $page differs from the CR LF twin's"
  done
  [ "$(ls "$WORK/run/files" | grep -c 'ASC$')" = 3 ] && pass "run: three page files" \
    || fail "run: page files $(ls "$WORK/run/files")"
  [ -s "$WORK/run/stderr" ] && fail "run: standard error: $(cat "$WORK/run/stderr")" \
    || pass "run: nothing on standard error"
else
  fail "run: the question did not come: $(screen_of run)"
fi

start_in dos
lines 1 130 "" > "$WORK/dos/files/offer.txt"
tm send-keys -t dos -l "offer.txt"
tm send-keys -t dos Enter
tm send-keys -t dos -l "ltr"
tm send-keys -t dos Enter
if wait_text dos "Process another file?"; then
  screen_of dos | grep -qE "Line Count: 1 " && pass "dos: one line counted" \
    || fail "dos: $(screen_of dos | sed -n 10p)"
  tm send-keys -t dos n
  wait_end dos && [ "$(status_of dos)" = 0 ] && pass "dos: N ends with status 0" \
    || fail "dos: status $(status_of dos 2>/dev/null)"
  hint="quirefold: OFFER.TXT: holds LF but no CR, so it was read as one line; --lf reads Unix line ends"
  [ "$(cat "$WORK/dos/stderr")" = "$hint" ] && pass "dos: standard error hints at --lf" \
    || fail "dos: standard error: $(cat "$WORK/dos/stderr")"
else
  fail "dos: the question did not come: $(screen_of dos)"
fi

finish
