# What bench/run_bench.sh and bench/run_scale.sh share: the working directory on a disk, the
# sources, settled and timed runs taken in rounds, the ratios' median and spread, and the check
# that the floor program writes Quirefold's pages. Sourced, not run; the script sets `me` (its
# name in messages) first.
# shellcheck shell=bash
# The variables set here are the scripts' to read, and `me` and `figure` theirs to set.
# shellcheck disable=SC2034,SC2154

die() {
  echo "$me: $*" >&2
  exit 2
}

# fail WHAT: a run went wrong; the bench cannot judge a figure from it.
fail() {
  echo "$me: $figure: $*" >&2
  [[ -s $work/stderr ]] && sed 's/^/  /' "$work/stderr" >&2
  exit 1
}

# make_work_dir: the working directory `work`, made under BENCH_DIR (or TMPDIR, else /tmp) and
# removed on exit; refused in memory, where fsync and writeback cost nothing and figures taken
# there would say nothing. Sets fs_type.
make_work_dir() {
  local parent=${BENCH_DIR:-${TMPDIR:-/tmp}}
  [[ -d $parent ]] || die "$parent is not a directory"
  fs_type=$(stat -f -c %T "$parent")
  case $fs_type in
    tmpfs | ramfs)
      die "$parent is on $fs_type, where syncing costs nothing; set BENCH_DIR to a directory on a disk"
      ;;
  esac
  work=$(mktemp -d "$parent/quirefold-bench.XXXXXX")
}

# take_programs QUIREFOLD [FLOOR]: the script's arguments, the program and the floor program
# (by default bench/quirefold_floor beside the program, as the build puts it); sets bin, floor.
take_programs() {
  (($# >= 1 && $# <= 2)) || die "usage: $me path/to/quirefold [path/to/quirefold_floor]"
  bin=$(realpath "$1")
  [[ -x $bin ]] || die "$bin is not an executable"
  floor=$(realpath "${2:-$(dirname "$bin")/bench/quirefold_floor}")
  [[ -x $floor ]] || die "no floor program $floor (it is built with the program: bench/floor.c)"
}

now_us() { now=${EPOCHREALTIME/./}; }  # microseconds since the epoch, no process started

# make_source FILE COUNT LENGTH: COUNT lines of LENGTH bytes each and CR LF, words and digits, so
# that neighbouring lines differ; synced once made. Notes its line count and the size of the page
# 68 it makes.
declare -A source_lines tail_bytes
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

# expect_size FILE BYTES: FILE was written whole.
expect_size() {
  local size
  size=$(stat -c %s "$1" 2> /dev/null) || fail "no $1 after the run"
  [[ $size == "$2" ]] || fail "$1 holds $size bytes, $2 expected"
}

# The runs timed in rounds. Each sets elapsed; the source is $source (a file in $work, named
# $source_name there), the program run is $bin, the pages go to $out; as_floor runs the same with
# the floor program $floor in place of $bin (appending to a page 68 of its own, $append_floor).
as_floor() {
  local bin=$floor append_q=${append_floor:-}
  "$@"
}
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

# same_pages DIR_A DIR_B WHAT: the two directories hold the same files, byte for byte; else the
# bench refuses to go on (a floor that writes other bytes is no floor).
same_pages() {
  local differences
  if ! differences=$(diff -r -q -- "$1" "$2" 2>&1); then
    echo "$me: $figure: the floor program's pages differ from Quirefold's ($3):" >&2
    printf '%s\n' "$differences" | head -n 5 | sed 's/^/  /' >&2
    exit 2
  fi
}

# check_floor: Quirefold and the floor each cut the source once into a directory of their own,
# or, with "append", append it once to the same page 68 (as the first run of the long source left
# it); their files must be the same. Once for each source and way.
declare -A floor_checked
check_floor() {
  local way=${1:-new} a=$work/check-q b=$work/check-floor
  [[ -z ${floor_checked[$source,$way]:-} ]] || return 0
  floor_checked[$source,$way]=1
  fresh_dir "$a"
  fresh_dir "$b"
  if [[ $way == append ]]; then
    cp -- "$append_q/P068.ASC" "$a/P068.ASC"
    truncate -s "$append_size" "$a/P068.ASC"
    cp -- "$a/P068.ASC" "$b/P068.ASC"
  fi
  timed "$a" "'$bin' ../$source_name P"
  timed "$b" "'$floor' ../$source_name P"
  same_pages "$a" "$b" "$source_name, page 68 $([[ $way == append ]] && echo existing || echo new)"
  rm -rf "$a" "$b"
}

# run_rounds ROUNDS RUN...: a warm-up round, then ROUNDS timed rounds, each running every RUN
# once (a command that sets elapsed). The order changes from round to round: each odd round runs
# the even round's order backwards, and each even round starts one further on, so every run goes
# first as often as the others and each two take turns at going first. Sets times[R,I], the time
# in microseconds of run R (counted from 0) in timed round I (1 to ROUNDS).
declare -A times
run_rounds() {
  local rounds=$1 i j r
  shift
  local runs=("$@") count=$#
  times=()
  for ((i = 0; i <= rounds; i++)); do
    for ((j = 0; j < count; j++)); do
      if ((i % 2 == 0)); then r=$(((i / 2 + j) % count)); else r=$(((i / 2 + count - 1 - j) % count)); fi
      ${runs[r]}
      times[$r,$i]=$elapsed
    done
  done
}

# median: the median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# ratio_of A B ROUNDS: the ratios run A / run B of the timed rounds: sets ratio (the median), low,
# high, and the median times of both in milliseconds, ms_a and ms_b.
ratio_of() {
  local a=$1 b=$2 rounds=$3 i list=() ta=() tb=()
  for ((i = 1; i <= rounds; i++)); do
    ta+=("${times[$a,$i]}")
    tb+=("${times[$b,$i]}")
    list+=("$(awk -v a="${times[$a,$i]}" -v b="${times[$b,$i]}" 'BEGIN { printf "%.4f", a / (b > 0 ? b : 1) }')")
  done
  ratio=$(printf '%s\n' "${list[@]}" | median)
  low=$(printf '%s\n' "${list[@]}" | sort -g | head -n 1)
  high=$(printf '%s\n' "${list[@]}" | sort -g | tail -n 1)
  ms_a=$(printf '%s\n' "${ta[@]}" | median | awk '{ print $1 / 1000 }')
  ms_b=$(printf '%s\n' "${tb[@]}" | median | awk '{ print $1 / 1000 }')
}

# at_most VALUE LIMIT: true when VALUE <= LIMIT.
at_most() { awk -v v="$1" -v l="$2" 'BEGIN { exit !(v <= l) }'; }
