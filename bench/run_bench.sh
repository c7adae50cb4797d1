#!/usr/bin/env bash
# Quirefold against peers that do the same durable work, measured in one run: paired runs,
# interleaved (the pair's order alternates), after one warm-up pair that is not counted. Before
# each timed run, outside the clock, the previous run's files are removed and `sync` settles the
# disk; the sources are synced once, when made. For each figure it prints the median ratio
# quirefold / peer of the pairs with their spread [min-max], the target, the verdict and the median
# times of both sides. It exits 0 when every target is met, 1 when one is missed (or a run fails),
# 2 when it cannot measure (a bad setting, or a working directory in memory).
#
#   bash bench/run_bench.sh path/to/quirefold
#
#   PAIRS=15       timed pairs per figure (default 11, the fewest the verdicts are meant for),
#                  after the warm-up pair
#   ONLY=long,append   only these figures (small, wide, long, append, screen, fulldir, memory)
#   SCALE=0.01     every source's line count, and the full directory's file count, times SCALE
#                  (a quick look: the verdicts are still printed, but they are not the bench's)
#   BENCH_DIR=DIR  where the working directory is made (default TMPDIR, else /tmp); it must be on
#                  a disk: on tmpfs or ramfs fsync costs nothing, so the bench refuses to run there
#
# The sources: every line of 80 (or 32,000) bytes and CR LF, so no line is empty and page 68 gets
# every line from line 4,020 on. Quirefold writes its pages with the command line
# (`quirefold SOURCE PREFIX`) unless the figure says otherwise; every run of it must end with
# status 0 and a page 68 of the expected size, or the bench stops. The peers sync what they write
# as quirefold puts its pages on the disk: the files, and the directory that got their names.
#
#   small    4,100 x 80 B source, into an empty directory
#            peer: split -l 60 -a 3 -d SOURCE P && sync -- P* .                    target <= 0.80
#   wide     4,100 x 32,000 B source, into an empty directory
#            peer: cat SOURCE > F && sync -- F .                                   target <= 0.90
#   long     2,000,000 x 80 B source, into an empty directory (no page 68 yet)
#            peer: cat SOURCE > F && sync -- F .                                   target <= 0.85
#   append   the long source again with the same prefix: page 68 exists, as the first run of
#            the long source left it (pages 1-67 removed as the previous run's files)
#            peer: cat SOURCE >> F && sync -- F . with F of page 68's size         target <= 1.00
#            Both files are cut back to that size before each run, then synced.
#   screen   the full-screen program in a tmux pane, from the Enter that ends the prefix to the
#            moment the pane shows the question with the final line count (the run is watched
#            through a control-mode client that is attached before the clock starts, so no tmux
#            start-up is timed); peer: the command line, both on the long source, empty
#            directories                                                           target <= 1.05
#   fulldir  4,100 x 80 B into a directory of 100,000 files (made once), a prefix never used
#            before in each run; peer: the same into an empty directory, also a fresh prefix
#                                                                                  target <= 1.20
#   memory   peak memory of the command line on the long source, without page 68 and appending
#            to it: the largest resident set of the process as /usr/bin/time reports it (every
#            page it had in memory: its heap and stack, its binary and libraries, and the pages
#            of any file it maps); no peer                                   target < 32 MiB
set -euo pipefail

die() {
  echo "run_bench.sh: $*" >&2
  exit 2
}

bin=$(realpath "${1:?usage: run_bench.sh path/to/quirefold}")
[[ -x $bin ]] || die "$bin is not an executable"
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
for tool in awk sync split truncate stat tmux; do
  command -v "$tool" > /dev/null || die "needs $tool (bash tools/ensure_deps.sh bench)"
done
[[ -x /usr/bin/time ]] || die "needs /usr/bin/time (bash tools/ensure_deps.sh bench)"

# fsync and writeback cost nothing in memory: figures taken there would say nothing.
parent=${BENCH_DIR:-${TMPDIR:-/tmp}}
[[ -d $parent ]] || die "$parent is not a directory"
fs_type=$(stat -f -c %T "$parent")
case $fs_type in
  tmpfs | ramfs)
    die "$parent is on $fs_type, where syncing costs nothing; set BENCH_DIR to a directory on a disk"
    ;;
esac
work=$(mktemp -d "$parent/quirefold-bench.XXXXXX")
socket="quirefold-bench-$$"
cleanup() {
  tmux -L "$socket" kill-server > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

wanted() { [[ ",$only," == *",$1,"* ]]; }
scaled() { awk -v n="$1" -v s="$scale" 'BEGIN { n = int(n * s); print (n < 1 ? 1 : n) }'; }
now_us() { now=${EPOCHREALTIME/./}; }  # microseconds since the epoch, no process started

# make_source FILE COUNT LENGTH: COUNT lines of LENGTH bytes each and CR LF, words and digits, so
# that neighbouring lines differ; synced once made.
make_source() {
  local file=$1 count=$2 length=$3
  awk -v count="$count" -v len="$length" 'BEGIN {
    base = "The quick brown fox jumps over the lazy dog 0123456789 "
    while (length(base) < len + 16) base = base base
    for (i = 1; i <= count; i++) printf "%s\r\n", substr(base, i % 16 + 1, len)
  }' > "$file"
  sync -- "$file"
  source_lines[$file]=$count
  # Page 68 gets every line after the last full page (pages 1-67 end at line 4,019).
  local pages=$((count / 60 > 67 ? 67 : count / 60))
  local first=$((pages == 0 ? 1 : pages * 60))
  tail_bytes[$file]=$(((count - first + 1) * (length + 2)))
}
declare -A source_lines tail_bytes

# fail WHAT: a run went wrong; the bench cannot judge a figure from it.
fail() {
  echo "run_bench.sh: $figure: $*" >&2
  [[ -s $work/stderr ]] && sed 's/^/  /' "$work/stderr" >&2
  exit 1
}

# expect_size FILE BYTES: FILE was written whole.
expect_size() {
  local size
  size=$(stat -c %s "$1" 2> /dev/null) || fail "no $1 after the run"
  [[ $size == "$2" ]] || fail "$1 holds $size bytes, $2 expected"
}

# fresh_dir DIR: DIR empty (the previous run's files removed) and the disk settled.
fresh_dir() {
  rm -rf "$1"
  mkdir "$1"
  sync
}

# timed DIR COMMAND: runs the shell command in DIR on the clock; sets elapsed (us). A run that
# fails stops the bench.
timed() {
  local dir=$1 command=$2 start
  now_us
  start=$now
  (cd "$dir" && eval "$command") > /dev/null 2> "$work/stderr" || fail "this run failed: $command"
  now_us
  elapsed=$((now - start))
}

# The runs the figures pair. Each sets elapsed; the source is $source (a file in $work).
out=$work/out
q_run() {
  fresh_dir "$out"
  timed "$out" "'$bin' ../$source_name P"
  expect_size "$out/P068.ASC" "${tail_bytes[$source]}"
}
split_run() {
  fresh_dir "$out"
  timed "$out" "split -l 60 -a 3 -d ../$source_name P && sync -- P* ."
}
cat_run() {
  fresh_dir "$out"
  timed "$out" "cat ../$source_name > F && sync -- F ."
}

# Appending: both sides start from a file of the size of the page 68 that the first run of the
# long source leaves, cut back to it (and synced) before each run.
append_q=$work/append-q
append_peer=$work/append-peer
append_size=0
make_append_files() {
  mkdir "$append_q" "$append_peer"
  (cd "$append_q" && "$bin" "../$source_name" P > /dev/null 2> "$work/stderr") ||
    fail "the first run of the long source failed"
  append_size=${tail_bytes[$source]}
  expect_size "$append_q/P068.ASC" "$append_size"
  cp -- "$append_q/P068.ASC" "$append_peer/F"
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

# median: the median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# measure FIGURE TARGET RUN_A RUN_B PEER: a warm-up pair and PAIRS timed pairs, A and B taking
# turns at going first; prints the figure's line; sets missed=1 when the median ratio A/B is above
# TARGET.
missed=0
measure() {
  local target=$2 run_a=$3 run_b=$4 peer=$5 a b i
  figure=$1
  local ratios=() times_a=() times_b=()
  for ((i = 0; i <= pairs; i++)); do
    if ((i % 2 == 0)); then
      $run_a
      a=$elapsed
      $run_b
      b=$elapsed
    else
      $run_b
      b=$elapsed
      $run_a
      a=$elapsed
    fi
    ((i == 0)) && continue  # the warm-up pair
    times_a+=("$a")
    times_b+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / (b > 0 ? b : 1) }')")
  done
  local ratio low high ta tb verdict
  ratio=$(printf '%s\n' "${ratios[@]}" | median)
  low=$(printf '%s\n' "${ratios[@]}" | sort -g | head -n 1)
  high=$(printf '%s\n' "${ratios[@]}" | sort -g | tail -n 1)
  ta=$(printf '%s\n' "${times_a[@]}" | median)
  tb=$(printf '%s\n' "${times_b[@]}" | median)
  if awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }'; then
    verdict=met
  else
    verdict=MISSED
    missed=1
  fi
  printf '%-8s %5.2f [%.2f-%.2f]  <= %.2f  %-6s %9.1f ms %9.1f ms  %s\n' "$figure" "$ratio" \
    "$low" "$high" "$target" "$verdict" "$(awk -v t="$ta" 'BEGIN { print t / 1000 }')" \
    "$(awk -v t="$tb" 'BEGIN { print t / 1000 }')" "$peer"
}

# peak_kib DIR: the peak resident memory, in KiB, of one command-line run of the long source in
# DIR (prefix P).
peak_kib() {
  (cd "$1" && /usr/bin/time -f %M -o "$work/peak" "$bin" "../$source_name" P > /dev/null \
    2> "$work/stderr") || fail "the run under /usr/bin/time failed"
  tail -n 1 "$work/peak"
}

echo "quirefold: $bin"
echo "working directory: $work ($fs_type)"
echo "pairs: $pairs after a warm-up pair; ratio = quirefold / peer, median [min-max]"
if [[ $scale != 1 ]] || ((pairs < 11)); then
  echo "a quick look (SCALE=$scale, PAIRS=$pairs): its verdicts are not the bench's"
fi
printf '%-8s %5s %-11s  %-7s  %-6s %12s %12s  %s\n' figure ratio spread target verdict \
  quirefold peer "peer (or B)"

small=$work/small.txt
wide=$work/wide.txt
long=$work/long.txt
if wanted small || wanted fulldir; then make_source "$small" "$(scaled 4100)" 80; fi
if wanted wide; then make_source "$wide" "$(scaled 4100)" 32000; fi
if wanted long || wanted append || wanted screen || wanted memory; then
  make_source "$long" "$(scaled 2000000)" 80
fi

if wanted small; then
  source=$small source_name=small.txt
  measure small 0.80 q_run split_run "split -l 60 -a 3 -d SOURCE P && sync -- P* ."
fi
if wanted wide; then
  source=$wide source_name=wide.txt
  measure wide 0.90 q_run cat_run "cat SOURCE > F && sync -- F ."
fi
if wanted long; then
  source=$long source_name=long.txt
  measure long 0.85 q_run cat_run "cat SOURCE > F && sync -- F ."
fi
if wanted append || wanted memory; then
  source=$long source_name=long.txt
  figure=append
  make_append_files
fi
if wanted append; then
  measure append 1.00 q_append_run cat_append_run "cat SOURCE >> F && sync -- F . (F as page 68)"
fi
if wanted screen; then
  source=$long source_name=long.txt
  measure screen 1.05 screen_run q_run "B: the command line, same source"
fi
if wanted fulldir; then
  source=$small source_name=small.txt
  figure=fulldir
  files=$(scaled 100000)
  mkdir "$full"
  (cd "$full" && seq -f 'filler%06g.txt' 1 "$files" | xargs touch)
  sync
  measure fulldir 1.20 full_run empty_run "B: the same into an empty directory"
fi
if wanted memory; then
  source=$long source_name=long.txt
  figure=memory
  fresh_dir "$out"
  peak_new=$(peak_kib "$out")
  expect_size "$out/P068.ASC" "${tail_bytes[$source]}"
  rm -f "$append_q"/P0[0-5][0-9].ASC "$append_q"/P06[0-7].ASC
  truncate -s "$append_size" "$append_q/P068.ASC"
  peak_append=$(peak_kib "$append_q")
  peak=$((peak_new > peak_append ? peak_new : peak_append))
  if ((peak < 32 * 1024)); then verdict=met; else verdict=MISSED; missed=1; fi
  printf '%-8s %5.1f MiB peak        < 32 MiB %-6s  no page 68 yet %.1f MiB, appending %.1f MiB\n' \
    memory "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$verdict" \
    "$(awk -v k="$peak_new" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$peak_append" 'BEGIN { print k / 1024 }')"
fi

if ((missed)); then
  echo "some targets missed"
  exit 1
fi
echo "all targets met"
