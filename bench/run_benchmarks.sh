#!/usr/bin/env bash
# Measures the conversion side by side in one run, pinned to a few CPUs, every contender in turn in each
# round (so that other load on the machine falls on all of them alike), and prints the median and the
# minimum of the rounds:
#   - our batch in one process, and the same batch by a baseline build when one is given;
#   - libheif's decode plus TurboJPEG's encode of the same files alone (the steps' sum, libheif applying
#     the transformations): what no converter built on the two libraries can go below on one file at a time;
#   - heif-convert once per file, and the same loop four files at a time (xargs -P4);
#   - `vips copy in.heic out.jpg[Q=90]` once per file (4:4:4, primary image only: the like-for-like peer).
# Besides the whole batch it times two single files that stress the transformations (arrow.heic, a
# rotated phone photo, and 200MP.heic), the steps of one batch as it pays them, and peak memory.
#
#   BASELINE=<other build>/bench/batch_bench_driver bench/run_benchmarks.sh
#   CORPUS_DIR=<folder>   photographs (default shared/corpus beside the work tree or its parent; synthetic
#                         ones without)
#   ROUNDS=<n>            rounds of every contender (default 3)
#   CPUS=<list>           the CPUs to pin to, as taskset takes them (default 0-3)
#   MIN_FILES=<n>         copies of the distinct photos up to at least this many files (default 50)
#   SKIP_HUGE=1           leave out 200MP.heic (about 13 s a round for each contender)
#   PEERS=0               leave out heif-convert and vips (ours, the baseline and libheif's sum only)
# Nothing is written outside the build folder and a temporary folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/release}
corpus=${CORPUS_DIR:-$root/../shared/corpus}
[[ -d $corpus || -n ${CORPUS_DIR:-} || ! -d $root/../../shared/corpus ]] || corpus=$root/../../shared/corpus
min_files=${MIN_FILES:-50}
rounds=${ROUNDS:-3}
cpus=${CPUS:-0-3}
baseline=${BASELINE:-}

cmake --preset release -B "$build" -DTOSUKAYA_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target single_file_bench batch_bench_driver >/dev/null
driver=$build/bench/batch_bench_driver
pin=(taskset -c "$cpus")

if [[ -n $baseline && ! -x $baseline ]]; then
  echo "BASELINE=$baseline is not an executable batch_bench_driver" >&2
  exit 2
fi
have_vips=1
if ! command -v vips >/dev/null; then
  have_vips=0
  echo "note: vips is not installed, so the vips column is left out (Debian: apt-get install libvips-tools)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tosukaya-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/distinct" "$work/in" "$work/arrow" "$work/huge"

# Distinct readable photos, each under a .heic name so that the batch takes it. The 200-megapixel file is
# timed on its own: in the batch it alone would outweigh the rest together.
if [[ -d $corpus ]]; then
  for file in "$corpus"/*.heic "$corpus"/*.heif "$corpus"/*.hif; do
    [[ -f $file ]] || continue
    name=$(basename "$file")
    heif-info "$file" >/dev/null 2>&1 || continue
    case $name in
      200MP.heic) [[ -n ${SKIP_HUGE:-} ]] || cp "$file" "$work/huge/$name" ;;
      *) cp "$file" "$work/distinct/${name%.*}.heic" ;;
    esac
    [[ $name == arrow.heic ]] && cp "$file" "$work/arrow/$name"
  done
fi
if [[ -z $(ls -A "$work/distinct") ]]; then
  echo "no readable photos in $corpus: making synthetic ones"
  "$driver" make-photo "$work/distinct/synthetic.heic"
fi

distinct=("$work"/distinct/*.heic)
copies=$(( (min_files + ${#distinct[@]} - 1) / ${#distinct[@]} ))
for ((i = 1; i <= copies; i++)); do
  for file in "${distinct[@]}"; do
    cp "$file" "$work/in/$(basename "$file" .heic)-$i.heic"
  done
done
count=$(ls "$work/in" | wc -l)
echo "== $count files (${#distinct[@]} distinct, $copies copies each), pinned to CPUs $cpus" \
     "($(taskset -c "$cpus" nproc) usable of $(nproc)), $rounds rounds, load before: $(cut -d' ' -f1-3 /proc/loadavg)"

field() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
now() { date +%s.%N; }
declare -A times

# Runs one contender once and adds its seconds to the list of its column.
record() { times[$1]+="$2 "; }
wall() {  # wall-clock seconds of a command, pinned
  local start; start=$(now)
  "${pin[@]}" "$@" >/dev/null 2>&1 || echo "  (failed: $*)" >&2
  awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'
}
per_file() {  # $1: heif-convert or vips; $2: input folder; $3: output folder
  local tool=$1 in=$2 out=$3
  mkdir -p "$out"
  for file in "$in"/*.heic; do
    local target=$out/$(basename "$file" .heic).jpg
    if [[ $tool == vips ]]; then vips copy "$file" "$target[Q=90]"; else heif-convert -q 90 "$file" "$target"; fi ||
      true  # a file the tool cannot read costs it what it costs, as a failed file costs the batch
  done >/dev/null 2>&1
}
four_at_a_time() {  # heif-convert on four files at once, as a shell loop would run it
  mkdir -p "$2"
  ls "$1"/*.heic | xargs -P4 -I{} bash -c 'heif-convert -q 90 "$1" "$2/$(basename "$1" .heic).jpg" >/dev/null 2>&1 || true' _ {} "$2"
}
export -f per_file four_at_a_time

run_set() {  # $1: name of the set; $2: folder
  local set=$1 in=$2 out=$work/out
  rm -rf "$out"
  record "$set/ours" "$(wall "$driver" batch "$in" "$out/ours")"
  if [[ -n $baseline ]]; then
    rm -rf "$out"; record "$set/baseline" "$(wall "$baseline" batch "$in" "$out/baseline")"
  fi
  rm -rf "$out"
  local steps; steps=$("${pin[@]}" "$driver" steps "$in" "$out/steps" --libheif-transforms)
  record "$set/libheif decode + encode" "$(awk -v d="$(field decode "$steps")" -v e="$(field encode "$steps")" 'BEGIN { printf "%.3f", d + e }')"
  if [[ $set != 200MP && ${PEERS:-1} != 0 ]]; then
    rm -rf "$out"; record "$set/heif-convert per file" "$(wall bash -c 'per_file heif-convert "$0" "$1"' "$in" "$out/hc")"
    rm -rf "$out"; record "$set/heif-convert 4 at a time" "$(wall bash -c 'four_at_a_time "$0" "$1"' "$in" "$out/hc4")"
    if ((have_vips)); then
      rm -rf "$out"; record "$set/vips copy per file" "$(wall bash -c 'per_file vips "$0" "$1"' "$in" "$out/vips")"
    fi
  fi
  rm -rf "$out"
}

sets=("batch:$work/in")
[[ -n $(ls -A "$work/arrow") ]] && sets+=("arrow:$work/arrow")
[[ -n $(ls -A "$work/huge") ]] && sets+=("200MP:$work/huge")
for ((round = 1; round <= rounds; round++)); do
  echo "== round $round of $rounds"
  for entry in "${sets[@]}"; do run_set "${entry%%:*}" "${entry#*:}"; done
done

stats() {  # median and minimum of a list of numbers
  tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f", m, v[1] }'
}
echo
echo "== seconds, median and minimum of $rounds rounds; ratios of medians (of minimums in brackets)"
for entry in "${sets[@]}"; do
  set=${entry%%:*}
  read -r ours_median ours_min <<<"$(stats "${times[$set/ours]}")"
  base_median= base_min=
  [[ -n $baseline ]] && read -r base_median base_min <<<"$(stats "${times[$set/baseline]}")"
  printf '%-8s %-28s %9s %9s %16s %16s\n' "$set" contender median min "/ baseline" "/ ours"
  for key in ours baseline "libheif decode + encode" "heif-convert per file" "heif-convert 4 at a time" "vips copy per file"; do
    [[ -n ${times[$set/$key]:-} ]] || continue
    read -r median minimum <<<"$(stats "${times[$set/$key]}")"
    vs_base=-
    [[ -n $base_median ]] && vs_base=$(awk -v a="$median" -v b="$base_median" -v c="$minimum" -v d="$base_min" 'BEGIN { printf "%.2f (%.2f)", a / b, c / d }')
    vs_ours=$(awk -v a="$median" -v b="$ours_median" -v c="$minimum" -v d="$ours_min" 'BEGIN { printf "%.2f (%.2f)", a / b, c / d }')
    printf '%-8s %-28s %9s %9s %16s %16s\n' "" "$key" "$median" "$minimum" "$vs_base" "$vs_ours"
  done
done

echo
echo "== steps of the batch as it pays them (the faster of two runs; repack includes the transformations)"
best=
for _ in 1 2; do
  run=$("${pin[@]}" "$driver" steps "$work/in" "$work/out-steps"); rm -rf "$work/out-steps"
  if [[ -z $best ]] || awk -v a="$(field seconds "$run")" -v b="$(field seconds "$best")" 'BEGIN { exit !(a < b) }'; then best=$run; fi
done
echo "$best"

photo=$work/distinct/pug.heic
[[ -f $photo ]] || photo=${distinct[0]}
echo
echo "== steps of one photo ($(basename "$photo")), Google Benchmark; each repack round gets fresh pages"
"${pin[@]}" "$build/bench/single_file_bench" --photo="$photo" --benchmark_min_time=0.5 2>/dev/null |
  sed -n '/^Benchmark/,$p'

echo
echo "== peak memory (/usr/bin/time -v): the batch against the largest file alone"
peak_of() { /usr/bin/time -v "${pin[@]}" "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
batch_peak=$(peak_of "$driver" batch "$work/in" "$work/out-peak"); rm -rf "$work/out-peak"
largest=0 largest_name=
for file in "${distinct[@]}" "$work"/huge/*.heic; do
  [[ -f $file ]] || continue
  rm -rf "$work/alone"; mkdir -p "$work/alone"; cp "$file" "$work/alone/"
  peak=$(peak_of "$driver" batch "$work/alone" "$work/out-alone"); rm -rf "$work/out-alone"
  if [[ $(basename "$file") == 200MP.heic ]]; then
    echo "200MP.heic alone: $((peak / 1024)) MiB (not in the batch)"
    continue
  fi
  if ((peak > largest)); then largest=$peak largest_name=$(basename "$file"); fi
done
awk -v p="$batch_peak" -v l="$largest" -v n="$largest_name" 'BEGIN {
  printf "batch %.0f MiB, largest file alone %.0f MiB (%s): %.2f (aim <= 1.5)\n", p / 1024, l / 1024, n, p / l }'
