#!/usr/bin/env bash
# Measures the conversion in one run on the same files: the timed steps of one 12-megapixel photo, a batch of
# at least 50 files in one process against heif-convert run once per file, the share of the batch's time
# spent outside decoding and encoding, and the batch's peak memory against that of its largest file alone.
#
#   bench/run_benchmarks.sh            uses ../shared/corpus beside the work tree when it is there
#   CORPUS_DIR=<folder> bench/run_benchmarks.sh
# Without photos it makes synthetic ones. Nothing is written outside the build folder and a temporary folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/release}
corpus=${CORPUS_DIR:-$root/../shared/corpus}
min_files=${MIN_FILES:-50}

cmake --preset release -B "$build" -DTOSUKAYA_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target single_file_bench batch_bench_driver >/dev/null
driver=$build/bench/batch_bench_driver

work=$(mktemp -d "${TMPDIR:-/tmp}/tosukaya-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/distinct" "$work/in"

# Distinct readable photos, each under a .heic name so that the batch takes it. The 200-megapixel file is left
# out unless asked for: it alone takes longer than the rest of the batch together.
if [[ -d $corpus ]]; then
  for file in "$corpus"/*.heic "$corpus"/*.heif "$corpus"/*.hif; do
    [[ -f $file ]] || continue
    name=$(basename "$file")
    [[ $name == 200MP.heic && -z ${INCLUDE_HUGE:-} ]] && continue
    heif-info "$file" >/dev/null 2>&1 || continue
    cp "$file" "$work/distinct/${name%.*}.heic"
  done
fi
if [[ -z $(ls -A "$work/distinct") ]]; then
  echo "no readable photos in $corpus: making synthetic ones"
  "$driver" make-photo "$work/distinct/synthetic.heic"
fi

# The 12-megapixel photo for the step benchmark: the phone photo when there is one.
photo=$work/distinct/pug.heic
[[ -f $photo ]] || photo=$(ls "$work"/distinct/*.heic | head -n 1)

distinct=("$work"/distinct/*.heic)
copies=$(( (min_files + ${#distinct[@]} - 1) / ${#distinct[@]} ))
for ((i = 1; i <= copies; i++)); do
  for file in "${distinct[@]}"; do
    base=$(basename "$file" .heic)
    cp "$file" "$work/in/$base-$i.heic"
  done
done
count=$(ls "$work/in" | wc -l)
echo "== files: $count (${#distinct[@]} distinct, $copies copies each); machine: $(nproc) cores"

field() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
now() { date +%s.%N; }

echo "== steps of one photo ($(basename "$photo")), Google Benchmark"
"$build/bench/single_file_bench" --photo="$photo" --benchmark_min_time=1 2>/dev/null |
  sed -n '/^Benchmark/,$p'

# Other work on the machine shows up as noise: the batch and the timed steps run by turns, twice each, and
# the faster run of each counts.
pick_faster() { if [[ -z $1 ]] || awk -v a="$(field seconds "$2")" -v b="$(field seconds "$1")" 'BEGIN { exit !(a < b) }'; then echo "$2"; else echo "$1"; fi; }
batch= steps=
for round in 1 2; do
  echo "== round $round: batch in one process (arenas limited to 2), then the same files through the timed steps"
  run=$("$driver" batch "$work/in" "$work/out-batch"); echo "$run"; batch=$(pick_faster "$batch" "$run")
  run=$("$driver" steps "$work/in" "$work/out-steps"); echo "$run"; steps=$(pick_faster "$steps" "$run")
done

echo "== batch in one process (glibc's default arenas)"
batch_free=$("$driver" batch "$work/in" "$work/out-batch-free" --no-arena-limit)
echo "$batch_free"

echo "== heif-convert -q 90, one process per file"
mkdir -p "$work/out-heif-convert"
start=$(now)
for file in "$work"/in/*.heic; do
  heif-convert -q 90 "$file" "$work/out-heif-convert/$(basename "$file" .heic).jpg" >/dev/null 2>&1 ||
    echo "heif-convert failed on $(basename "$file")"
done
heif_convert_seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
echo "seconds=$heif_convert_seconds"

echo "== each distinct file alone (peak memory)"
largest_peak=0
largest_name=
for file in "${distinct[@]}"; do
  mkdir -p "$work/alone"
  cp "$file" "$work/alone/"
  alone=$("$driver" batch "$work/alone" "$work/out-alone")
  peak=$(field peak_mib "$alone")
  echo "$(basename "$file"): $alone"
  if awk -v p="$peak" -v m="$largest_peak" 'BEGIN { exit !(p > m) }'; then
    largest_peak=$peak
    largest_name=$(basename "$file")
  fi
  rm -rf "$work/alone" "$work/out-alone"
done

batch_seconds=$(field seconds "$batch")
batch_peak=$(field peak_mib "$batch")
batch_free_peak=$(field peak_mib "$batch_free")
awk -v batch="$batch_seconds" -v hc="$heif_convert_seconds" \
    -v steps_total="$(field seconds "$steps")" -v decode="$(field decode "$steps")" \
    -v repack="$(field repack "$steps")" -v encode="$(field encode "$steps")" -v write="$(field write "$steps")" \
    -v peak="$batch_peak" -v peak_free="$batch_free_peak" -v largest="$largest_peak" -v largest_name="$largest_name" '
  BEGIN {
    print "== summary"
    printf "batch time / heif-convert time          %.3f   (%.2f s / %.2f s; aim <= 0.6)\n", batch / hc, batch, hc
    printf "share of time not decode/encode         %.1f %%  (aim < 5 %%; repack, write and the rest of the steps)\n",
           100 * (steps_total - decode - encode) / steps_total
    printf "batch time / timed steps time           %.3f   (the walk, naming and events on top; both runs are noisy)\n",
           batch / steps_total
    printf "  of the steps: decode %.2f s, repack %.2f s, encode %.2f s, write %.2f s, other %.2f s\n",
           decode, repack, encode, write, steps_total - decode - repack - encode - write
    printf "batch peak memory / largest file alone  %.2f   (%.0f MiB / %.0f MiB for %s; aim <= 1.5)\n",
           peak / largest, peak, largest, largest_name
    printf "  with glibc default arenas             %.2f   (%.0f MiB)\n", peak_free / largest, peak_free
  }'
