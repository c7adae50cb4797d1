#!/usr/bin/env bash
# Quirefold against peers that do the same durable work, measured in one run: paired runs,
# interleaved (the pair's order alternates), after one warm-up pair, each run in a fresh output
# directory made before the clock starts. For each figure it prints the median ratio of the pairs
# with their spread [min-max], the median times, and whether the target is met; it exits 1 when a
# target is missed.
#
#   bash bench/run_bench.sh path/to/quirefold
#
#   PAIRS=9        timed pairs per figure (default 7), after the warm-up pair
#   ONLY=small,fs  only these figures (small, wide, long, screen, fulldir)
#   SCALE=0.01     every source's line count times SCALE (a quick look; targets still judged)
#
# The figures and their targets (peers sync their output as quirefold puts its pages on disk:
# the files, and the directory that got their new names):
#   small    4,100 x 80 B source       vs split -l 60 && sync P* .            <= 1.0
#   wide     4,100 x 32,000 B source    vs cat > F && sync F .                   <= 1.2
#   long     2,000,000 x 80 B source    vs cat > F && sync F .                   <= 2.0,
#            and quirefold's peak memory under 32 MiB
#   screen   the full-screen program in tmux, from the Enter on the prefix to the question,
#            vs the command line, same 2,000,000-line source                      <= 1.1
#   fulldir  4,100 x 80 B into a directory already holding 100,000 files
#            vs into an empty one                                                 <= 1.2
set -euo pipefail

bin=$(realpath "${1:?usage: run_bench.sh path/to/quirefold}")
pairs=${PAIRS:-7}
only=${ONLY:-small,wide,long,screen,fulldir}
scale=${SCALE:-1}
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/quirefold-bench.XXXXXX")
socket="quirefold-bench-$$"
cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

wanted() { [[ ",$only," == *",$1,"* ]]; }
scaled() { awk -v n="$1" -v s="$scale" 'BEGIN { n = int(n * s); print (n < 1 ? 1 : n) }'; }

# COUNT lines of LENGTH bytes each, then CR LF: words and digits, so no two lines are alike.
make_source() {
  local count=$1 length=$2 file=$3
  awk -v count="$count" -v len="$length" 'BEGIN {
    base = "The quick brown fox jumps over the lazy dog 0123456789 "
    while (length(base) < len + 16) base = base base
    for (i = 1; i <= count; i++) printf "%s\r\n", substr(base, i % 16 + 1, len)
  }' > "$file"
}

# Microseconds since the epoch, without starting a process.
now_us() { local t=${EPOCHREALTIME/./}; echo "$t"; }

# A fresh, empty output directory (made before any clock starts).
fresh_dir() {
  rm -rf "$work/out"
  mkdir "$work/out"
  echo "$work/out"
}

# time_in DIR COMMAND: runs COMMAND (a shell string) in DIR; prints its wall time in us.
time_in() {
  local dir=$1 command=$2 start end
  start=$(now_us)
  (cd "$dir" && eval "$command") > /dev/null
  end=$(now_us)
  echo $((end - start))
}

# The full-screen program in a tmux pane in DIR: prefix typed, then the clock runs from the Enter
# that ends the prefix to the moment the pane shows the question. Prints the time in us.
time_screen() {
  local dir=$1 source=$2 start end
  tmux -L "$socket" -f /dev/null kill-server > /dev/null 2>&1 || true
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "cd '$dir' && TERM=xterm-256color LC_ALL=C.UTF-8 exec '$bin'"
  until tmux -L "$socket" capture-pane -p | grep -q "Path Name"; do sleep 0.02; done
  tmux -L "$socket" send-keys -l "$source"
  tmux -L "$socket" send-keys Enter
  tmux -L "$socket" send-keys -l "P"
  sleep 0.2  # the typing is shown before the clock starts
  start=$(now_us)
  tmux -L "$socket" send-keys Enter
  until tmux -L "$socket" capture-pane -p | grep -q "Process another file"; do sleep 0.005; done
  end=$(now_us)
  tmux -L "$socket" send-keys n
  tmux -L "$socket" kill-server > /dev/null 2>&1 || true
  echo $((end - start))
}

# Peak resident memory of one command-line run in a fresh directory, in KiB.
peak_kib() {
  local dir
  dir=$(fresh_dir)
  (cd "$dir" && /usr/bin/time -f %M -o "$work/peak" "$bin" "$1" P > /dev/null)
  tail -n 1 "$work/peak"
}

# measure NAME TARGET RUN_A RUN_B: PAIRS timed pairs (and a warm-up pair first), A and B taking
# turns at going first. RUN_A and RUN_B are functions that print one time in us. Prints the
# line of the figure; sets missed=1 when the median ratio A/B is above TARGET.
missed=0
measure() {
  local name=$1 target=$2 run_a=$3 run_b=$4 a b i
  local ratios=() times_a=() times_b=()
  for ((i = 0; i <= pairs; i++)); do
    if ((i % 2 == 0)); then
      a=$($run_a)
      b=$($run_b)
    else
      b=$($run_b)
      a=$($run_a)
    fi
    ((i == 0)) && continue  # the warm-up pair fills the caches
    times_a+=("$a")
    times_b+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / (b > 0 ? b : 1) }')")
  done
  local median low high ta tb verdict
  median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')
  low=$(printf '%s\n' "${ratios[@]}" | sort -g | head -n 1)
  high=$(printf '%s\n' "${ratios[@]}" | sort -g | tail -n 1)
  ta=$(printf '%s\n' "${times_a[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  tb=$(printf '%s\n' "${times_b[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  if awk -v r="$median" -v t="$target" 'BEGIN { exit !(r <= t) }'; then
    verdict="met"
  else
    verdict="MISSED"
    missed=1
  fi
  printf '%-8s %6.2f [%.2f-%.2f]  target <= %-4s %-7s %9.1f ms %9.1f ms\n' "$name" "$median" \
    "$low" "$high" "$target" "$verdict" "$(awk -v t="$ta" 'BEGIN { print t / 1000 }')" \
    "$(awk -v t="$tb" 'BEGIN { print t / 1000 }')"
}

# The runs each figure pairs. Sources live in $work, outputs in a fresh $work/out.
q_run() { time_in "$(fresh_dir)" "'$bin' ../$source P"; }
split_run() { time_in "$(fresh_dir)" "split -l 60 -a 3 -d ../$source P && sync -- P* ."; }
cat_run() { time_in "$(fresh_dir)" "cat ../$source > F && sync F ."; }
screen_run() { time_screen "$(fresh_dir)" "../$source"; }
full_run() {
  rm -f "$work/full/"P*.ASC
  time_in "$work/full" "'$bin' ../$source P"
}

echo "pairs: $pairs (after a warm-up pair); ratio = quirefold / peer, median [min-max]"
printf '%-8s %-20s %-15s %-7s %12s %12s\n' figure ratio target verdict quirefold peer
if wanted small || wanted fulldir; then
  make_source "$(scaled 4100)" 80 "$work/small.txt"
fi
if wanted small; then
  source=small.txt
  measure small 1.0 q_run split_run
fi
if wanted wide; then
  make_source "$(scaled 4100)" 32000 "$work/wide.txt"
  source=wide.txt
  measure wide 1.2 q_run cat_run
fi
if wanted long || wanted screen; then
  make_source "$(scaled 2000000)" 80 "$work/long.txt"
fi
if wanted long; then
  source=long.txt
  measure long 2.0 q_run cat_run
  if [[ -x /usr/bin/time ]]; then
    peak=$(peak_kib "$work/long.txt")
    if ((peak < 32 * 1024)); then verdict=met; else verdict=MISSED; missed=1; fi
    printf '%-8s %6.1f MiB peak memory      target < 32 MiB %s\n' long \
      "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$verdict"
  else
    echo "long     peak memory not measured (no /usr/bin/time): MISSED"
    missed=1
  fi
fi
if wanted screen; then
  if command -v tmux > /dev/null; then
    source=long.txt
    measure screen 1.1 screen_run q_run
  else
    echo "screen   not measured (no tmux): MISSED"
    missed=1
  fi
fi
if wanted fulldir; then
  mkdir "$work/full"
  (cd "$work/full" && seq -f 'filler%06g.txt' 1 100000 | xargs touch)
  source=small.txt
  measure fulldir 1.2 full_run q_run
fi

if ((missed)); then
  echo "some targets missed"
  exit 1
fi
echo "all targets met"
