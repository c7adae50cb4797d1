#!/usr/bin/env bash
# Runs the fuzz targets built in BUILD_DIR for SECONDS each; fails on the first finding.
#   bash fuzz/run_fuzz.sh build-fuzz 20
set -euo pipefail
build=${1:?usage: run_fuzz.sh BUILD_DIR SECONDS}
seconds=${2:-20}
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# A few seeds with every byte the rule cares about.
printf '\x00A\r\nB\rC\nD\n\rE\x00F\r\r\n\x1aG' > "$corpus/seed1"
printf '\x01\n\n\r\r\n\r\x00\n\r\n' > "$corpus/seed2"
for target in "$build"/fuzz/*_fuzz; do
  echo "fuzzing $(basename "$target") for ${seconds}s"
  "$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$build/" "$corpus" 2>&1 | tail -n 12
  status=${PIPESTATUS[0]}
  if ((status != 0)); then echo "$(basename "$target") failed"; exit "$status"; fi
done
