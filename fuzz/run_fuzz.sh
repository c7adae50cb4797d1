#!/usr/bin/env bash
# Runs every fuzz target (fuzz/*_fuzz) built in BUILD_DIR for SECONDS each; fails on the first
# finding.
#   bash fuzz/run_fuzz.sh build-fuzz 20
set -euo pipefail
build=${1:?usage: run_fuzz.sh BUILD_DIR SECONDS}
seconds=${2:-20}
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# A few seeds for each target. The reader (a byte for the read size and how lines are taken, a
# byte for whether they are taken as they stand, then the source): every byte the rule cares
# about.
mkdir -p "$corpus/source_reader_fuzz" "$corpus/key_decoder_fuzz"
printf '\x00A\r\nB\rC\nD\n\rE\x00F\r\r\n\x1aG' > "$corpus/source_reader_fuzz/seed1"
printf '\x01\n\n\r\r\n\r\x00\n\r\n' > "$corpus/source_reader_fuzz/seed2"
# Lines that are page bytes as they stand, taken many at a time, with a TAB, a lone CR, an LF.
printf '\x83\x01AB\r\n\r\nC\tD\r\nE\rF\r\nG\nH\r\nI\r' > "$corpus/source_reader_fuzz/seed3"
# The key decoder (a flag byte, a seed byte, then the terminal's bytes): the xterm, SS3, Linux
# console and rxvt forms, UTF-8, a lone Esc.
printf '\x01\x07\x1b[1;5D\x1bOP\x1b[21~\x1b[[A\x1b[2$a\xc3\xa9\x7f\r\x1b' > "$corpus/key_decoder_fuzz/seed1"
printf '\x02\x2a\x1b[3;5~\x1bOa\x1b[1;3H\x1b\x1b[Z\xe9\x1bO5P' > "$corpus/key_decoder_fuzz/seed2"
ran=0
for target in "$build"/fuzz/*_fuzz; do
  name=$(basename "$target")
  mkdir -p "$corpus/$name"
  echo "fuzzing $name for ${seconds}s"
  set +e
  "$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$build/$name-" "$corpus/$name" 2>&1 | tail -n 12
  status=${PIPESTATUS[0]}
  set -e
  if ((status != 0)); then echo "$name failed"; exit "$status"; fi
  ran=$((ran + 1))
done
if ((ran == 0)); then echo "no fuzz target in $build/fuzz"; exit 1; fi
echo "$ran fuzz targets ran"
