#!/usr/bin/env bash
# Times `quirefold SOURCE PREFIX` against GNU `split -l 60` and `cat SOURCE > FILE` on generated
# sources of CR LF lines. Every peer syncs its output files, as quirefold puts its pages on the
# disk itself, so all three do the same durable work. Prints the median of RUNS runs per tool,
# the ratios, and peak memory (maximum resident set size). Exits 1 when a target is missed.
#
#   bash bench/run_bench.sh path/to/quirefold        RUNS=7 for more runs (default 5)
#   SOURCES='300 80 small,300 2000 wide,5000 80 long' for other sizes: comma-separated
#   "COUNT LENGTH KIND" (small, wide or long; the kind decides which targets apply)
set -euo pipefail

bin=$(realpath "${1:?usage: run_bench.sh path/to/quirefold}")
runs=${RUNS:-5}
IFS=, read -r -a sources <<< "${SOURCES:-4100 80 small,4100 32000 wide,2000000 80 long}"
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/quirefold-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# COUNT lines of LENGTH bytes of text each, then CR LF.
make_source() {
  local count=$1 length=$2 file=$3 text
  text=$(head -c "$length" /dev/zero | tr '\0' 'x')
  { yes "$text"$'\r' || true; } | head -n "$count" > "$file"
}

now_ns() { date +%s%N; }

# Runs the command RUNS times in a fresh output directory; prints the median in ms.
time_median() {
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    start=$(now_ns)
    (cd "$work/out" && eval "$1")
    end=$(now_ns)
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$((runs / 2 + 1))p"
}

# Peak resident memory of one run, in KiB.
peak_kib() {
  rm -rf "$work/out" && mkdir "$work/out"
  if [[ -x /usr/bin/time ]]; then
    (cd "$work/out" && /usr/bin/time -f %M -o "$work/peak" bash -c "$1")
    tail -n 1 "$work/peak"
  else
    echo "?"
  fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) b = 1; printf "%.2f", a / b }'; }

quirefold_cmd="'$bin' ../src.txt P"
split_cmd="split -l 60 -a 5 -d ../src.txt P && sync -- P*"
cat_cmd="cat ../src.txt > F && sync F"

verdict=0
printf '%-22s %10s %10s %10s %9s %9s %10s %10s\n' source quirefold split cat q/split q/cat \
  "peak MiB" "split MiB"
for source in "${sources[@]}"; do
  read -r count length kind <<< "$source"
  make_source "$count" "$length" "$work/src.txt"
  q=$(time_median "$quirefold_cmd")
  s=$(time_median "$split_cmd")
  c=$(time_median "$cat_cmd")
  qpeak=$(peak_kib "$quirefold_cmd")
  qpages=$(cd "$work/out" && ls | wc -l)
  speak=$(peak_kib "$split_cmd")
  sfiles=$(cd "$work/out" && ls | wc -l)
  qs=$(ratio "$q" "$s")
  qc=$(ratio "$q" "$c")
  printf '%-22s %8sms %8sms %8sms %9s %9s %10s %10s\n' "${count}x${length}B" "$q" "$s" "$c" \
    "$qs" "$qc" "$(awk -v k="$qpeak" 'BEGIN { printf "%.1f", k / 1024 }')" \
    "$(awk -v k="$speak" 'BEGIN { printf "%.1f", k / 1024 }')"
  echo "    (quirefold wrote $qpages pages, split $sfiles files)"
  if awk -v r="$qs" 'BEGIN { exit !(r > 1.0) }'; then
    echo "    target missed: slower than split"; verdict=1
  fi
  if [[ $kind != small ]] && awk -v r="$qc" 'BEGIN { exit !(r > 1.2) }'; then
    echo "    target missed: more than 1.2x cat"; verdict=1
  fi
  if [[ $kind == long ]]; then
    if [[ $qpeak == "?" ]]; then
      echo "    peak memory not measured (no /usr/bin/time)"
    elif ((qpeak >= 32 * 1024)); then
      echo "    target missed: peak memory not under 32 MiB"; verdict=1
    fi
  fi
done
if ((verdict == 0)); then echo "all targets met"; else echo "some targets missed"; fi
exit "$verdict"
