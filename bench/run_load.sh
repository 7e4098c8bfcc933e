#!/usr/bin/env bash
# Load figures for the batch command in one process: many small files in many folders (time and peak
# memory should grow linearly with the count), and the largest photograph of the corpus against
# libheif's decode of it alone.
#
#   bench/run_load.sh                    counts 1000 3000 10000, ten files a folder
#   COUNTS="1000 10000" bench/run_load.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/release}
corpus=${CORPUS_DIR:-$root/../shared/corpus}
counts=${COUNTS:-1000 3000 10000}

cmake --preset release -B "$build" -DTOSUKAYA_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target batch_bench_driver >/dev/null
driver=$build/bench/batch_bench_driver

work=$(mktemp -d "${TMPDIR:-/tmp}/tosukaya-load-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$driver" make-photo "$work/small.heic" 320 240
echo "== many small files ($(stat -c %s "$work/small.heic")-byte 320x240 photos, ten a folder); $(nproc) cores"
for count in $counts; do
  rm -rf "$work/in" "$work/out"
  for ((i = 0; i < count; i++)); do
    folder=$work/in/$((i / 10))
    ((i % 10)) || mkdir -p "$folder"
    cp "$work/small.heic" "$folder/$i.heic"
  done
  line=$("$driver" batch "$work/in" "$work/out")
  seconds=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$line")
  echo "$line folders=$((count / 10)) ms_per_file=$(awk -v s="$seconds" -v n="$count" 'BEGIN{printf "%.3f", 1000*s/n}')"
done

huge=$corpus/200MP.heic
if [[ -f $huge ]]; then
  echo "== the 200-megapixel photograph"
  rm -rf "$work/in" "$work/out"
  mkdir -p "$work/in"
  cp "$huge" "$work/in/"
  decode=$("$driver" decode "$huge")
  batch=$("$driver" batch "$work/in" "$work/out")
  echo "decode alone: $decode"
  echo "batch:        $batch"
  awk -v d="$(sed -n 's/.*peak_mib=\([0-9.]*\).*/\1/p' <<<"$decode")" \
      -v b="$(sed -n 's/.*peak_mib=\([0-9.]*\).*/\1/p' <<<"$batch")" \
      'BEGIN{printf "batch peak / decode-alone peak: %.2f (aim <= 1.5)\n", b/d}'
fi
