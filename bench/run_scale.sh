#!/usr/bin/env bash
# The cost as the source grows: Quirefold's command line, cat + sync and the floor program
# (bench/floor.c) on sources of 10,000 to 20,000,000 lines of 80 B and CR LF, on a log scale, in
# rounds as bench/run_bench.sh takes them (interleaved, each run after the disk has settled, a
# warm-up round first), into an empty directory each time. Before a size is timed, the floor's
# pages are compared with Quirefold's, byte for byte. Writes a table and a picture:
#
#   OUT/scale.csv   one row a size: the median time of each (and its spread over the rounds),
#                   the median ratios quirefold / cat, quirefold / floor and floor / cat (and their
#                   spread), and each one's time per line
#   OUT/scale.svg   time against lines for each, both axes logarithmic, with the ratios beside
#
# and says on standard output, for each, from what size on its cost is linear: its time per line
# within 15 % of its time per line at the largest size, at that size and every larger one.
#
#   bash bench/run_scale.sh path/to/quirefold [path/to/quirefold_floor]
#
#   The floor program is by default bench/quirefold_floor beside the binary; OUT is the same
#   folder (build/bench for `make bench-scale`).
#   PAIRS=5        timed rounds per size (default 5), after the warm-up round
#   SIZES="10000 100000"   the line counts (default 10,000 to 20,000,000 in steps of 1, 2, 5)
#   BENCH_DIR=DIR  where the working directory is made (default TMPDIR, else /tmp); on tmpfs or
#                  ramfs it refuses to run, as the bench does
#
# The disk must hold a source and two cuts of it at once (the comparison), and 512 MiB more: the
# sizes that do not fit are left out, the largest cut down to what fits, and the cut is said.
# Exits 0 once the files are written, 1 when a run fails, 2 when it cannot measure (a bad
# setting, a working directory in memory, a disk too full for even the smallest size, or the
# floor's pages differing from Quirefold's).
set -euo pipefail

me=run_scale.sh
here=$(dirname "$(realpath "$0")")
# shellcheck source=bench/bench_lib.sh
. "$here/bench_lib.sh"

take_programs "$@"
results=$(dirname "$floor")
pairs=${PAIRS:-5}
[[ $pairs =~ ^[1-9][0-9]*$ ]] || die "PAIRS must be a whole number of 1 or more, not '$pairs'"
sizes=${SIZES:-10000 20000 50000 100000 200000 500000 1000000 2000000 5000000 10000000 20000000}
for size in $sizes; do
  [[ $size =~ ^[1-9][0-9]*$ ]] || die "SIZES: '$size' is not a line count"
done
# shellcheck disable=SC2086  # one line count a word
read -r -a sizes <<< "$(printf '%s\n' $sizes | sort -n -u | tr '\n' ' ')"
for tool in awk sync truncate stat diff df; do
  command -v "$tool" > /dev/null || die "needs $tool"
done

make_work_dir
trap 'rm -rf "$work"' EXIT

# What fits: a source and two cuts of it (82 B a line each), with 512 MiB to spare.
line_bytes=82
free=$(df -B1 --output=avail "$work" | tail -n 1 | tr -d ' ')
spare=$((512 << 20))
fits=$(((free - spare) / (3 * line_bytes)))
if ((fits < sizes[0])); then
  die "$((free >> 20)) MiB free in $work: not even ${sizes[0]} lines fit (they need" \
    "$(((3 * line_bytes * sizes[0] + spare) >> 20)) MiB)"
fi
cut=
kept=()
for size in "${sizes[@]}"; do
  if ((size <= fits)); then
    kept+=("$size")
  elif [[ -z $cut ]]; then
    cut="the disk has $((free >> 20)) MiB free: sizes above $fits lines left out"
    kept+=("$fits")
  fi
done
sizes=("${kept[@]}")
[[ -z $cut ]] || echo "$me: cut: $cut (the largest is $fits lines)" >&2

out=$work/out
source=$work/scale.txt source_name=scale.txt
csv=$results/scale.csv
svg=$results/scale.svg
mkdir -p "$results"
header="lines,bytes,quirefold_ms,quirefold_min_ms,quirefold_max_ms,cat_ms,cat_min_ms,cat_max_ms"
header+=",floor_ms,floor_min_ms,floor_max_ms,quirefold_per_cat,quirefold_per_cat_min"
header+=",quirefold_per_cat_max,quirefold_per_floor,quirefold_per_floor_min"
header+=",quirefold_per_floor_max,floor_per_cat,floor_per_cat_min,floor_per_cat_max"
header+=",quirefold_ns_per_line,cat_ns_per_line,floor_ns_per_line"
rows=()

# spread R: the median, least and greatest time of run R over the timed rounds, in ms.
spread() {
  local i list=()
  for ((i = 1; i <= pairs; i++)); do list+=("${times[$1,$i]}"); done
  printf '%s,%s,%s' "$(printf '%s\n' "${list[@]}" | median | awk '{ print $1 / 1000 }')" \
    "$(printf '%s\n' "${list[@]}" | sort -g | head -n 1 | awk '{ print $1 / 1000 }')" \
    "$(printf '%s\n' "${list[@]}" | sort -g | tail -n 1 | awk '{ print $1 / 1000 }')"
}

for size in "${sizes[@]}"; do
  figure="$size lines"
  echo "$me: $size lines: $((pairs + 1)) rounds of 3 runs" >&2
  make_source "$source" "$size" 80
  check_floor new
  run_rounds "$pairs" q_run cat_run "as_floor q_run"
  row="$size,$((size * line_bytes)),$(spread 0),$(spread 1),$(spread 2)"
  for pair in "0 1" "0 2" "2 1"; do
    # shellcheck disable=SC2086  # two run numbers
    ratio_of $pair "$pairs"
    row+=",$ratio,$low,$high"
  done
  rows+=("$row")
  rm -f "$source"
  unset "floor_checked[$source,new]"
done
rm -rf "$out"

# Time per line, and from what size on it stays within 15 % of the largest size's.
{
  echo "$header"
  printf '%s\n' "${rows[@]}" | awk -F, -v OFS=, '{
    print $0, $3 * 1e6 / $1, $6 * 1e6 / $1, $9 * 1e6 / $1
  }'
} > "$csv"

echo "quirefold: $bin"
echo "floor: $floor"
echo "working directory: $work ($fs_type)"
[[ -z $cut ]] || echo "cut: $cut"
echo "rounds: $pairs after a warm-up round; times are medians, ratios the median of each round's"
awk -F, 'NR == 1 { next }
  { printf "%10d lines  quirefold %9.1f ms  cat %9.1f ms  floor %9.1f ms   quirefold/cat %5.2f  quirefold/floor %5.2f  floor/cat %5.2f\n", $1, $3, $6, $9, $12, $15, $18 }' "$csv"
linear_from() {
  awk -F, -v column="$1" 'NR == 1 { next }
    { lines[++n] = $1; cost[n] = $column }
    END {
      from = n
      for (i = n - 1; i >= 1 && cost[i] <= 1.15 * cost[n] && cost[i] >= cost[n] / 1.15; i--) from = i
      printf "%d %.1f %d", lines[from], cost[n], from == n
    }' "$csv"
}
linearity=()
for name in quirefold:21 cat:22 floor:23; do
  read -r from per_line last <<< "$(linear_from "${name#*:}")"
  if ((last)); then
    said="not linear over these sizes: none below the largest within 15 % of its ${per_line} ns a line"
  else
    said="linear from $from lines on (within 15 % of ${per_line} ns a line)"
  fi
  linearity+=("${name%%:*}: $said")
  echo "${name%%:*}: $said"
done

# The picture: log-log axes, a line and points for each, the min-max spread as a bar at each
# point, the ratios in a table beside.
awk -F, -v cut="$cut" -v q_line="${linearity[0]}" -v c_line="${linearity[1]}" \
  -v f_line="${linearity[2]}" '
  function lx(v) { return left + (log(v) / log(10) - x0) / (x1 - x0) * width }
  function ly(v) { return top + height - (log(v) / log(10) - y0) / (y1 - y0) * height }
  function label(v, unit) {
    if (unit == "lines") return v >= 1e6 ? v / 1e6 "M" : v >= 1e3 ? v / 1e3 "k" : v
    return v >= 1000 ? v / 1000 " s" : v " ms"
  }
  NR == 1 { next }
  {
    n++
    lines[n] = $1
    for (s = 0; s < 3; s++) { t[s, n] = $(3 + 3 * s); lo[s, n] = $(4 + 3 * s); hi[s, n] = $(5 + 3 * s) }
    qc[n] = $12; qf[n] = $15; fc[n] = $18
  }
  END {
    left = 80; top = 50; width = 560; height = 420
    x0 = int(log(lines[1]) / log(10)); x1 = int(log(lines[n]) / log(10) + 0.999)
    if (x1 <= x0) x1 = x0 + 1
    least = lo[0, 1]; most = hi[0, 1]
    for (i = 1; i <= n; i++) for (s = 0; s < 3; s++) {
      if (lo[s, i] < least) least = lo[s, i]
      if (hi[s, i] > most) most = hi[s, i]
    }
    if (t[0, n] * lines[1] / lines[n] < least) least = t[0, n] * lines[1] / lines[n]
    y0 = log(least) / log(10); y0 = y0 < 0 ? int(y0) - 1 : int(y0)
    y1 = int(log(most) / log(10) + 0.999); if (y1 <= y0) y1 = y0 + 1
    tx = left + width + 30; legend_x = tx; legend_y = top + 26 + 20 * (n + 2)
    color[0] = "#1f5fbf"; color[1] = "#d9731a"; color[2] = "#2e8b3a"
    name[0] = "Quirefold"; name[1] = "cat + sync"; name[2] = "floor program"
    printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"980\" height=\"600\" font-family=\"sans-serif\" font-size=\"12\">\n"
    printf "<rect width=\"980\" height=\"600\" fill=\"white\"/>\n"
    printf "<text x=\"%d\" y=\"28\" font-size=\"15\">Time against source lines (80 B and CR LF each), both axes logarithmic</text>\n", left
    for (e = x0; e <= x1; e++) {
      x = lx(10 ^ e)
      printf "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#ddd\"/>\n", x, top, x, top + height
      printf "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n", x, top + height + 18, label(10 ^ e, "lines")
    }
    for (e = y0; e <= y1; e++) {
      y = ly(10 ^ e)
      printf "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#ddd\"/>\n", left, y, left + width, y
      printf "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", left - 6, y + 4, label(10 ^ e, "ms")
    }
    printf "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#444\"/>\n", left, top, width, height
    printf "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">lines</text>\n", left + width / 2, top + height + 38
    printf "<text x=\"20\" y=\"%d\" transform=\"rotate(-90 20 %d)\" text-anchor=\"middle\">time (median of the rounds; bars: min-max)</text>\n", top + height / 2, top + height / 2
    for (s = 0; s < 3; s++) {
      points = ""
      for (i = 1; i <= n; i++) points = points sprintf("%.1f,%.1f ", lx(lines[i]), ly(t[s, i]))
      printf "<polyline points=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"2\"/>\n", points, color[s]
      for (i = 1; i <= n; i++) {
        printf "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\"/>\n", lx(lines[i]), ly(lo[s, i]), lx(lines[i]), ly(hi[s, i]), color[s]
        printf "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3.5\" fill=\"%s\"/>\n", lx(lines[i]), ly(t[s, i]), color[s]
      }
      printf "<rect x=\"%d\" y=\"%d\" width=\"14\" height=\"4\" fill=\"%s\"/>\n", legend_x, legend_y + 18 * s, color[s]
      printf "<text x=\"%d\" y=\"%d\">%s</text>\n", legend_x + 20, legend_y + 6 + 18 * s, name[s]
    }
    # What a cost proportional to the lines would look like, through the largest size of Quirefold.
    printf "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#888\" stroke-dasharray=\"5,4\"/>\n", lx(lines[1]), ly(t[0, n] * lines[1] / lines[n]), lx(lines[n]), ly(t[0, n])
    printf "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#888\" stroke-dasharray=\"5,4\"/>\n", legend_x, legend_y + 18 * 3 + 2, legend_x + 14, legend_y + 18 * 3 + 2
    printf "<text x=\"%d\" y=\"%d\">time in proportion to the lines</text>\n", legend_x + 20, legend_y + 6 + 18 * 3
    printf "<text x=\"%d\" y=\"%d\" font-weight=\"bold\">ratios (median of the rounds)</text>\n", tx, top + 4
    printf "<text x=\"%d\" y=\"%d\">lines</text><text x=\"%d\" y=\"%d\" text-anchor=\"end\">Q / cat</text>", tx, top + 26, tx + 150, top + 26
    printf "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">Q / floor</text><text x=\"%d\" y=\"%d\" text-anchor=\"end\">floor / cat</text>\n", tx + 220, top + 26, tx + 290, top + 26
    for (i = 1; i <= n; i++) {
      y = top + 26 + 20 * i
      printf "<text x=\"%d\" y=\"%d\">%d</text><text x=\"%d\" y=\"%d\" text-anchor=\"end\">%.2f</text>", tx, y, lines[i], tx + 150, y, qc[i]
      printf "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%.2f</text><text x=\"%d\" y=\"%d\" text-anchor=\"end\">%.2f</text>\n", tx + 220, y, qf[i], tx + 290, y, fc[i]
    }
    y = top + height + 62
    printf "<text x=\"%d\" y=\"%d\">%s</text>\n", left, y, q_line
    printf "<text x=\"%d\" y=\"%d\">%s</text>\n", left, y + 16, c_line
    printf "<text x=\"%d\" y=\"%d\">%s</text>\n", left, y + 32, f_line
    if (cut != "") printf "<text x=\"%d\" y=\"%d\">cut: %s</text>\n", left, y + 48, cut
    printf "</svg>\n"
  }' "$csv" > "$svg"
echo "written: $csv, $svg"
