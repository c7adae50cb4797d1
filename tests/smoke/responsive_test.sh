# The program stays responsive whatever it reads: with /dev/zero as the source (NUL bytes without
# end) F10, SIGTERM and SIGHUP end it within 100 ms; while a sparse file's hole is read the screen
# shows the count and the names; a FIFO whose writer pauses shows what was read and still quits.
# QF_RESPONSE_MS (default 500) is the bound the tests hold the times to, generous for a loaded
# machine; each time measured is printed.
source "${BASH_SOURCE[0]%/*}/tmux_lib.sh"

QF_BIN=$(realpath "$QF_BIN")
BOUND_MS=${QF_RESPONSE_MS:-500}
lines() { for n in $(seq "$1" "$2"); do printf 'line %d\r\n' "$n"; done; }

# A deaf program would read on after the test; end whatever is still running.
end_leftovers() {
  [ -n "${WRITER:-}" ] && kill "$WRITER" 2>/dev/null
  end_tracked
}
trap end_leftovers EXIT

# run_in NAME: the program in an 80 x 25 pane, started in $WORK/NAME (where its page files go).
run_in() {
  local name=$1
  mkdir -p "$WORK/$name"
  track "$name"
  start "$name" 80 25 xterm-256color C.UTF-8 sh -c 'cd "$0" && exec "$1"' "$WORK/$name" "$QF_BIN"
  wait_text "$name" "Path Name to process" || fail "$name: no prompt: $(cat "$WORK/$name/stderr")"
}

# ends_in_time NAME STATUS WHAT START_US: the run ended with STATUS within the bound.
ends_in_time() {
  local name=$1 status=$2 what=$3 start=$4 ms
  if ! wait_end "$name"; then
    fail "$name: $what did not end the program"
    return
  fi
  ms=$(ms_since "$name" "$start")
  [ "$(status_of "$name")" = "$status" ] && pass "$name: $what ends with status $status" \
    || fail "$name: $what gave status $(status_of "$name"), want $status"
  ((ms <= BOUND_MS)) && pass "$name: $what took effect in $ms ms" \
    || fail "$name: $what took $ms ms (bound $BOUND_MS ms)"
  expect_sane "$name"
}

# NUL bytes without end: the reader never finishes its first line.
for how in F10 TERM HUP; do
  name=zero_$how
  run_in "$name"
  type_names "$name" /dev/zero p
  # The screen is brought up to date while the line is read.
  if wait_text "$name" "Processing File: /DEV/ZERO" && has_text "$name" "Output File:"; then
    pass "$name: the names are shown while /dev/zero is read"
  else
    fail "$name: the screen froze: $(screen_of "$name" | sed -n '9p;24p' | tr '\n' '|')"
  fi
  start_us=$(now_us)
  case $how in
    F10) tm send-keys -t "$name" F10; want=0 ;;
    TERM) kill -s TERM "$(pid_of "$name")"; want=143 ;;
    HUP) kill -s HUP "$(pid_of "$name")"; want=129 ;;
  esac
  ends_in_time "$name" "$want" "$how while /dev/zero is read" "$start_us"
  ls "$WORK/$name" | grep -q 'ASC$' && fail "$name: a page file was made" || pass "$name: no page file"
done

# A sparse file: 130 lines, then a hole of 16 GiB read as NUL bytes. While the hole is read, the
# count and the page last written are on the screen.
run_in sparse
lines 1 130 > "$WORK/sparse/holey.txt"
truncate -s +16G "$WORK/sparse/holey.txt"
if [ "$(du -k "$WORK/sparse/holey.txt" | cut -f1)" -gt 1024 ]; then
  # A file system without holes would have to write all of it.
  fail "sparse: $WORK holds no sparse files; give TMPDIR one that does"
  rm -f "$WORK/sparse/holey.txt"
fi
type_names sparse holey.txt ltr
if wait_text sparse "Line Count: 130" && screen_of sparse | sed -n 24p | grep -qE "Output File: +LTR002.ASC"; then
  pass "sparse: count and page shown while the hole is read"
else
  fail "sparse: $(screen_of sparse | sed -n '10p;24p' | tr '\n' '|')"
fi
start_us=$(now_us)
tm send-keys -t sparse F10
ends_in_time sparse 0 "F10 in the hole" "$start_us"
cmp -s "$WORK/sparse/LTR002.ASC" <(lines 60 119) && pass "sparse: LTR002.ASC complete" \
  || fail "sparse: LTR002.ASC is not lines 60-119"
[ -e "$WORK/sparse/LTR068.ASC" ] && fail "sparse: page 68 written after F10" \
  || pass "sparse: no page 68"
rm -f "$WORK/sparse/holey.txt"

# A FIFO whose writer pauses after 5,000 lines (it keeps its end open): the screen shows all
# 5,000 lines read and the 67 pages written while the program waits, page 68 growing from line
# 4,020 on; F10 ends it there, and page 68, which the source had not finished, goes again.
run_in fifo
mkfifo "$WORK/fifo/src.fifo"
(exec 3<>"$WORK/fifo/src.fifo"; lines 1 5000 >&3; exec sleep 600) &
WRITER=$!
type_names fifo src.fifo pg
if wait_text fifo "Line Count: 5000" && screen_of fifo | sed -n 24p | grep -qE "Output File: +PG068.ASC"; then
  pass "fifo: the lines read so far are on the screen while the source waits"
else
  fail "fifo: $(screen_of fifo | sed -n '10p;24p' | tr '\n' '|')"
fi
pages=$(ls "$WORK/fifo" | grep -c 'ASC$')
# A page 68 that was not there grows as a file no name reaches: it appears only whole.
[ "$pages" = 67 ] && [ ! -e "$WORK/fifo/PG068.ASC" ] \
  && pass "fifo: 67 pages on disk, the growing page 68 not yet seen" \
  || fail "fifo: $pages pages on disk"
start_us=$(now_us)
tm send-keys -t fifo F10
ends_in_time fifo 0 "F10 while the source waits" "$start_us"
pages=$(ls "$WORK/fifo" | grep -c 'ASC$')
[ "$pages" = 67 ] && [ ! -e "$WORK/fifo/PG068.ASC" ] && pass "fifo: page 68 put back (gone)" \
  || fail "fifo: $pages pages on disk after F10"
cmp -s "$WORK/fifo/PG067.ASC" <(lines 3960 4019) && pass "fifo: PG067.ASC complete" \
  || fail "fifo: PG067.ASC is not lines 3960-4019"
kill "$WRITER" 2>/dev/null
WRITER=

finish
