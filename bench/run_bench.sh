#!/usr/bin/env bash
# Quirefold against peers that do the same durable work, and against the floor program
# (bench/floor.c: the same durable work by the shortest path this host allows), measured in one
# run: rounds of runs, interleaved (the order changes from round to round so that each run goes
# first as often as the others), after one warm-up round that is not counted. Before each timed
# run, outside the clock, the previous run's files are removed and `sync` settles the disk; the
# sources are synced once, when made. For each figure it prints the median ratio quirefold / peer
# of the rounds with their spread [min-max], the target, the verdict and the median times of both
# sides; below it the same for quirefold / floor and for the floor / peer, and with a baseline
# for new / old. It exits 0 when every target is met, 1 when one is missed (or a run fails), 2
# when it cannot measure (a bad setting, or a working directory in memory) or refuses to report:
# when the floor's pages differ from Quirefold's on a source of the bench, or when the floor is
# slower than its peer on the long or the wide source (a slow floor flatters every ratio to it).
#
#   bash bench/run_bench.sh path/to/quirefold [path/to/quirefold_floor]
#
#   The floor program is by default bench/quirefold_floor beside the binary (the build's).
#
#   PAIRS=15       timed rounds per figure (default 11, the fewest the verdicts are meant for),
#                  after the warm-up round
#   ONLY=long,append   only these figures (small, wide, long, append, screen, fulldir, memory)
#   SCALE=0.01     every source's line count, and the full directory's file count, times SCALE
#                  (a quick look: the verdicts are still printed, but they are not the bench's)
#   BENCH_DIR=DIR  where the working directory is made (default TMPDIR, else /tmp); it must be on
#                  a disk: on tmpfs or ramfs fsync costs nothing, so the bench refuses to run there
#   BASELINE=PATH  an old binary, timed in the same rounds as the new one (every figure gets a
#                  line new / old, its median and spread; memory both peaks)
#   BENCH_BASELINE=REV   the same for a revision of this repository, built first into
#                  bench/baseline-COMMIT beside the binary (bench/build_baseline.sh), once
#
# The sources: every line of 80 (or 32,000) bytes and CR LF, so no line is empty and page 68 gets
# every line from line 4,020 on. Quirefold writes its pages with the command line
# (`quirefold SOURCE PREFIX`) unless the figure says otherwise; every run of it must end with
# status 0 and a page 68 of the expected size, or the bench stops. The peers sync what they write
# as quirefold puts its pages on the disk: the files, and the directory that got their names.
# Before a source is timed, Quirefold and the floor each cut it once into a directory of their
# own (and append it once to the same page 68), and their files are compared byte for byte.
#
#   small    4,100 x 80 B source, into an empty directory
#            peer: split -l 60 -a 3 -d SOURCE P && sync -- P* .                    target <= 0.80
#            the floor, the same run                                               target <= 1.10
#   wide     4,100 x 32,000 B source, into an empty directory
#            peer: cat SOURCE > F && sync -- F .                                   target <= 0.90
#            the floor, the same run                                               target <= 1.10
#   long     2,000,000 x 80 B source, into an empty directory (no page 68 yet)
#            peer: cat SOURCE > F && sync -- F .                                   target <= 0.85
#            the floor, the same run                                               target <= 1.10
#   append   the long source again with the same prefix: page 68 exists, as the first run of
#            the long source left it (pages 1-67 removed as the previous run's files)
#            peer: cat SOURCE >> F && sync -- F . with F of page 68's size         target <= 1.00
#            the floor, the same run onto a page 68 of its own                     target <= 1.10
#            Each file is cut back to that size before each run, then synced.
#   screen   the full-screen program in a tmux pane, from the Enter that ends the prefix to the
#            moment the pane shows the question with the final line count (the run is watched
#            through a control-mode client that is attached before the clock starts, so no tmux
#            start-up is timed); peer: the command line, both on the long source, empty
#            directories                                                           target <= 1.05
#            the floor: the command-line run of the floor (no target)
#   fulldir  4,100 x 80 B into a directory of 100,000 files (made once), a prefix never used
#            before in each run; peer: the same into an empty directory, also a fresh prefix
#                                                                                  target <= 1.20
#            the floor: the floor's run into the full directory; the floor's own ratio is its
#            run there against its run into an empty one (no target)
#   memory   peak memory of the command line on the long source, without page 68 and appending
#            to it: the largest resident set of the process as /usr/bin/time reports it (every
#            page it had in memory: its heap and stack, its binary and libraries, and the pages
#            of any file it maps); no peer                                   target < 32 MiB
set -euo pipefail

me=run_bench.sh
here=$(dirname "$(realpath "$0")")
# shellcheck source=bench/bench_lib.sh
. "$here/bench_lib.sh"

take_programs "$@"
pairs=${PAIRS:-11}
only=${ONLY:-small,wide,long,append,screen,fulldir,memory}
scale=${SCALE:-1}
[[ $pairs =~ ^[1-9][0-9]*$ ]] || die "PAIRS must be a whole number of 1 or more, not '$pairs'"
if ! [[ $scale =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)$ ]] || ! awk -v s="$scale" 'BEGIN { exit !(s > 0) }'; then
  die "SCALE must be a number above 0, not '$scale'"
fi
for name in ${only//,/ }; do
  case $name in
    small | wide | long | append | screen | fulldir | memory) ;;
    *) die "ONLY: no figure named '$name' (small, wide, long, append, screen, fulldir, memory)" ;;
  esac
done
for tool in awk sync split truncate stat tmux diff; do
  command -v "$tool" > /dev/null || die "needs $tool (bash tools/ensure_deps.sh bench)"
done
[[ -x /usr/bin/time ]] || die "needs /usr/bin/time (bash tools/ensure_deps.sh bench)"
old_bin=
if [[ -n ${BASELINE:-} && -n ${BENCH_BASELINE:-} ]]; then
  die "BASELINE (a binary) or BENCH_BASELINE (a revision), not both"
elif [[ -n ${BASELINE:-} ]]; then
  old_bin=$(realpath "$BASELINE")
  [[ -x $old_bin ]] || die "BASELINE: $old_bin is not an executable"
elif [[ -n ${BENCH_BASELINE:-} ]]; then
  old_bin=$(bash "$here/build_baseline.sh" "$BENCH_BASELINE" "$(dirname "$bin")/bench") ||
    die "BENCH_BASELINE: could not build '$BENCH_BASELINE'"
fi

make_work_dir
socket="quirefold-bench-$$"
cleanup() {
  tmux -L "$socket" kill-server > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

wanted() { [[ ",$only," == *",$1,"* ]]; }
scaled() { awk -v n="$1" -v s="$scale" 'BEGIN { n = int(n * s); print (n < 1 ? 1 : n) }'; }

# The runs the figures time (q_run, cat_run and as_floor are bench_lib.sh's). Each sets elapsed;
# the source is $source (a file in $work), and the program run is $bin: as_floor and as_old run
# the same with the floor program or the old binary (each appending to a page 68 of its own).
out=$work/out
as_old() {
  local bin=$old_bin append_q=$append_old
  "$@"
}
# Appending: every side starts from a file of the size of the page 68 that the first run of the
# long source leaves, cut back to it (and synced) before each run.
append_q=$work/append-q
append_peer=$work/append-peer
append_floor=$work/append-floor
append_old=$work/append-old
append_size=0
make_append_files() {
  mkdir "$append_q" "$append_peer" "$append_floor" "$append_old"
  (cd "$append_q" && "$bin" "../$source_name" P > /dev/null 2> "$work/stderr") ||
    fail "the first run of the long source failed"
  append_size=${tail_bytes[$source]}
  expect_size "$append_q/P068.ASC" "$append_size"
  cp -- "$append_q/P068.ASC" "$append_peer/F"
  cp -- "$append_q/P068.ASC" "$append_floor/P068.ASC"
  cp -- "$append_q/P068.ASC" "$append_old/P068.ASC"
  sync
}
q_append_run() {
  rm -f "$append_q"/P0[0-5][0-9].ASC "$append_q"/P06[0-7].ASC
  truncate -s "$append_size" "$append_q/P068.ASC"
  sync
  local tail=${tail_bytes[$source]}
  timed "$append_q" "'$bin' ../$source_name P"
  expect_size "$append_q/P068.ASC" $((append_size + tail))
}
cat_append_run() {
  truncate -s "$append_size" "$append_peer/F"
  sync
  timed "$append_peer" "cat ../$source_name >> F && sync -- F ."
}

# The full directory: made once; each run uses a prefix never used before (so no name it looks up
# is remembered from an earlier run) with as many letters as every other: Q and four digits.
full=$work/full
empty=$work/empty
prefix_count=0
previous_prefix=
next_prefix() {
  prefix_count=$((prefix_count + 1))
  prefix=$(printf 'Q%04d' "$prefix_count")
}
full_run() {
  [[ -z $previous_prefix ]] || rm -f "$full/$previous_prefix"*.ASC
  sync
  next_prefix
  previous_prefix=$prefix
  timed "$full" "'$bin' ../$source_name $prefix"
  expect_size "$full/${prefix}068.ASC" "${tail_bytes[$source]}"
}
empty_run() {
  fresh_dir "$empty"
  next_prefix
  timed "$empty" "'$bin' ../$source_name $prefix"
  expect_size "$empty/${prefix}068.ASC" "${tail_bytes[$source]}"
}
# tmux: a client command on the bench's own server.
tm() { tmux -L "$socket" -f /dev/null "$@"; }

# wait_pane PATTERN: until a line of the pane matches the extended regular expression (outside
# any clock).
wait_pane() {
  local tries=0
  until tm capture-pane -p -t bench | grep -Eq -- "$1"; do
    ((++tries < 1000)) || fail "the pane never showed /$1/"
    sleep 0.02
  done
}

# The full-screen run. The program is started in a tmux pane, the source path and the prefix
# typed, and a control-mode client attached; then the disk is settled and the clock started, and
# the client sends the Enter that ends the prefix. The client reports each output of the pane; on
# each (or after 50 ms without one) it asks for the pane's text, one request at a time. The run
# is over when the text shows the question on the status row together with the final line count
# (neither can be on the screen before the source has been read to its end); the clock stops at
# the last output before that request.
ask() {
  printf 'capture-pane -p -t bench\n' >&"${watch[1]}"
  pending=1
  dirty=0
  asked_at=$last_output
}
screen_run() {
  local lines=${source_lines[$source]} line start last_output asked_at
  local pending=0 skip=1 dirty=0 in_block=0 question=0 count=0
  fresh_dir "$out"
  tm kill-server > /dev/null 2>&1 || true
  tm new-session -d -s bench -x 80 -y 25 \
    "cd '$out' && TERM=xterm-256color LC_ALL=C.UTF-8 exec '$bin'"
  wait_pane "Path Name"
  tm send-keys -t bench -l "../$source_name"
  tm send-keys -t bench Enter
  tm send-keys -t bench -l P
  wait_pane 'Max\):P '
  coproc watch { tmux -L "$socket" -f /dev/null -C attach -t bench 2>&1; }
  # shellcheck disable=SC2154  # watch_PID is set by coproc
  watcher=$watch_PID
  printf 'display-message -p bench-ready\n' >&"${watch[1]}"
  while read -r -t 10 line <&"${watch[0]}"; do [[ $line == bench-ready ]] && break; done
  [[ $line == bench-ready ]] || fail "the tmux control client did not answer"
  while read -r -t 10 line <&"${watch[0]}"; do [[ $line == "%end "* ]] && break; done
  sync
  now_us
  start=$now
  last_output=$now
  printf 'send-keys -t bench Enter\n' >&"${watch[1]}"
  while :; do
    if IFS= read -r -t 0.05 line <&"${watch[0]}"; then
      case $line in
        "%output "*)
          now_us
          last_output=$now
          if ((pending)); then dirty=1; else ask; fi
          ;;
        "%begin "*)
          in_block=1
          question=0
          count=0
          ;;
        "%end "* | "%error "*)
          in_block=0
          if ((skip)); then
            skip=0  # the answer to the send-keys
          elif ((pending)); then
            pending=0
            ((question && count)) && break
            ((dirty)) && ask
          fi
          ;;
        "%exit"*) fail "the full-screen program ended before its question" ;;
        *)
          if ((in_block)); then
            [[ $line == " Process another file? Yes No"* ]] && question=1
            [[ $line == *"Line Count: $lines "* ]] && count=1
          fi
          ;;
      esac
    else
      ((pending)) || ask
    fi
    now_us
    ((now - start < 600000000)) || fail "no question after 600 s"
  done
  elapsed=$((asked_at - start))
  printf 'send-keys -t bench n\n' >&"${watch[1]}"
  tm kill-server > /dev/null 2>&1 || true
  wait "$watcher" 2> /dev/null || true
  expect_size "$out/P068.ASC" "${tail_bytes[$source]}"
}

# The report, printed once every figure is measured (and the floor found sound).
report=()
row() {
  report+=("$(printf '%-9s %5.2f [%.2f-%.2f]  %-8s %-6s %9.1f ms %9.1f ms  %s' "$@")")
}

# judge RATIO TARGET: sets verdict (met, MISSED) and notes a miss.
missed=0
judge() {
  if at_most "$1" "$2"; then
    verdict=met
  else
    verdict=MISSED
    missed=1
  fi
}

# measure FIGURE TARGET FLOOR_TARGET PEER RUN PEER_RUN FLOOR_RUN [FLOOR_PEER_RUN FLOOR_PEER]: a
# warm-up round and PAIRS timed rounds of Quirefold's run, the peer's, the floor's (and the
# floor's own peer's, where it is not the peer: FLOOR_PEER_RUN, described by FLOOR_PEER; and the
# old binary's run, with a baseline);
# adds the figure's rows to the report: quirefold / peer against TARGET, quirefold / floor
# against FLOOR_TARGET ("-" for none), the floor / its peer, new / old. Sets missed=1 when a
# median ratio is above its target.
declare -A floor_to_peer
measure() {
  local target=$2 floor_target=$3 peer=$4 runs=("$5" "$6" "$7") floor_peer=1 old=
  local floor_peer_text="the floor against the peer"
  figure=$1
  if (($# > 7)); then
    runs+=("$8")
    floor_peer=3
    floor_peer_text="the floor against $9"
  fi
  if [[ -n $old_bin ]]; then
    old=${#runs[@]}
    runs+=("as_old $5")
  fi
  echo "$me: $figure: $((pairs + 1)) rounds of ${#runs[@]} runs" >&2
  run_rounds "$pairs" "${runs[@]}"
  ratio_of 0 1 "$pairs"
  judge "$ratio" "$target"
  row "$figure" "$ratio" "$low" "$high" "<= $target" "$verdict" "$ms_a" "$ms_b" "$peer"
  ratio_of 0 2 "$pairs"
  if [[ $floor_target == - ]]; then
    row "  /floor" "$ratio" "$low" "$high" - - "$ms_a" "$ms_b" "the floor program, the same run"
  else
    judge "$ratio" "$floor_target"
    row "  /floor" "$ratio" "$low" "$high" "<= $floor_target" "$verdict" "$ms_a" "$ms_b" \
      "the floor program, the same run"
  fi
  ratio_of 2 "$floor_peer" "$pairs"
  floor_to_peer[$figure]=$ratio
  row "  floor/B" "$ratio" "$low" "$high" - - "$ms_a" "$ms_b" "$floor_peer_text"
  if [[ -n $old ]]; then
    ratio_of 0 "$old" "$pairs"
    row "  new/old" "$ratio" "$low" "$high" - - "$ms_a" "$ms_b" "the old binary, the same run"
  fi
}

# peak_kib DIR: the peak resident memory, in KiB, of one command-line run of the long source in
# DIR (prefix P).
peak_kib() {
  (cd "$1" && /usr/bin/time -f %M -o "$work/peak" "$bin" "../$source_name" P > /dev/null \
    2> "$work/stderr") || fail "the run under /usr/bin/time failed"
  tail -n 1 "$work/peak"
}

# memory_row LABEL: the peak of $bin without page 68 and appending to it; sets peak (KiB).
memory_row() {
  local peak_new peak_append
  fresh_dir "$out"
  peak_new=$(peak_kib "$out")
  expect_size "$out/P068.ASC" "${tail_bytes[$source]}"
  rm -f "$append_q"/P0[0-5][0-9].ASC "$append_q"/P06[0-7].ASC
  truncate -s "$append_size" "$append_q/P068.ASC"
  peak_append=$(peak_kib "$append_q")
  peak=$((peak_new > peak_append ? peak_new : peak_append))
  if [[ $1 == memory ]]; then
    if ((peak < 32 * 1024)); then verdict=met; else verdict=MISSED; missed=1; fi
  else
    verdict=-
  fi
  report+=("$(printf '%-9s %5.1f MiB peak        %-8s %-6s no page 68 yet %.1f MiB, appending %.1f MiB' \
    "$1" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$([[ $1 == memory ]] && echo '< 32 MiB' || echo -)" \
    "$verdict" "$(awk -v k="$peak_new" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$peak_append" 'BEGIN { print k / 1024 }')")")
}

small=$work/small.txt
wide=$work/wide.txt
long=$work/long.txt
if wanted small || wanted fulldir; then make_source "$small" "$(scaled 4100)" 80; fi
if wanted wide; then make_source "$wide" "$(scaled 4100)" 32000; fi
if wanted long || wanted append || wanted screen || wanted memory; then
  make_source "$long" "$(scaled 2000000)" 80
fi

if wanted small; then
  source=$small source_name=small.txt figure=small
  check_floor
  measure small 0.80 1.10 "split -l 60 -a 3 -d SOURCE P && sync -- P* ." \
    q_run split_run "as_floor q_run"
fi
if wanted wide; then
  source=$wide source_name=wide.txt figure=wide
  check_floor
  measure wide 0.90 1.10 "cat SOURCE > F && sync -- F ." q_run cat_run "as_floor q_run"
fi
if wanted long || wanted screen; then
  source=$long source_name=long.txt figure=long
  check_floor
fi
if wanted long; then
  measure long 0.85 1.10 "cat SOURCE > F && sync -- F ." q_run cat_run "as_floor q_run"
fi
if wanted append || wanted memory; then
  source=$long source_name=long.txt
  figure=append
  make_append_files
fi
if wanted append; then
  check_floor append
  measure append 1.00 1.10 "cat SOURCE >> F && sync -- F . (F as page 68)" \
    q_append_run cat_append_run "as_floor q_append_run"
fi
if wanted screen; then
  source=$long source_name=long.txt
  measure screen 1.05 - "B: the command line, same source" screen_run q_run "as_floor q_run"
fi
if wanted fulldir; then
  source=$small source_name=small.txt
  figure=fulldir
  check_floor
  files=$(scaled 100000)
  mkdir "$full"
  (cd "$full" && seq -f 'filler%06g.txt' 1 "$files" | xargs touch)
  sync
  measure fulldir 1.20 - "B: the same into an empty directory" \
    full_run empty_run "as_floor full_run" "as_floor empty_run" "its run into an empty directory"
fi
if wanted memory; then
  source=$long source_name=long.txt
  figure=memory
  memory_row memory
  if [[ -n $old_bin ]]; then
    bin=$old_bin append_q=$append_old memory_row "  old"
  fi
fi

# A floor slower than cat on the plain sources flatters every ratio to it: no report then (a
# quick look says so and reports all the same, its sources being too small to tell).
quick=0
if [[ $scale != 1 ]] || ((pairs < 11)); then quick=1; fi
for name in long wide; do
  if [[ -n ${floor_to_peer[$name]:-} ]] && ! at_most "${floor_to_peer[$name]}" 1.00; then
    echo "$me: $name: the floor program takes ${floor_to_peer[$name]} times as long as" \
      "cat + sync; a floor above its peer says nothing$( ((quick)) || echo ", so there is no report")" >&2
    ((quick)) || exit 2
  fi
done

echo "quirefold: $bin"
echo "floor: $floor"
[[ -z $old_bin ]] || echo "old: $old_bin"
echo "working directory: $work ($fs_type)"
echo "rounds: $pairs after a warm-up round; ratio = A / B of each round, median [min-max]"
echo "rows: quirefold / peer, then /floor (quirefold / the floor), floor/B (the floor / its peer)$(
  [[ -z $old_bin ]] || echo ", new/old (new / old binary)")"
if ((quick)); then
  echo "a quick look (SCALE=$scale, PAIRS=$pairs): its verdicts are not the bench's"
fi
printf '%-9s %5s %-11s  %-8s %-6s %12s %12s  %s\n' figure ratio spread target verdict A B \
  "B (A is quirefold, new)"
printf '%s\n' "${report[@]}"

if ((missed)); then
  echo "some targets missed"
  exit 1
fi
echo "all targets met"
