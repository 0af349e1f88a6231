#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan, and runs one of them.
#   fuzz.sh [TARGET] [SECONDS]     e.g. fuzz.sh fuzz_play 1800
#   fuzz.sh merge TARGET           folds the run's new inputs into fuzz/corpus/NAME, keeping
#                                  only those that reach edges the others do not
# Targets: fuzz_document (reads a document), fuzz_play (plays it on the recording device),
# fuzz_effect (effect text, compiled by the GL driver on SDL's offscreen video driver),
# fuzz_module (resource-module files and names), fuzz_settings (the settings file), fuzz_photo
# (a photo's EXIF orientation, turned and scaled as the importer and --photos store it),
# fuzz_photo_folder (the files that name the picture folder), and the
# D3DX readers fuzz_picture, fuzz_dds, fuzz_xfile, fuzz_pe.
# New inputs go to build/fuzz/corpus-TARGET; fuzz/corpus/NAME seeds it, and the tests replay
# it. An input that takes longer than the timeout is a finding (a hang), not something to
# wait for; so is a single allocation past the malloc limit (a count taken from the input).
set -euo pipefail
cd "$(dirname "$0")/.."
merge=false
if [[ ${1:-} == merge ]]; then
  merge=true
  shift
fi
target=${1:-fuzz_document}
seconds=${2:-600}
name=${target#fuzz_}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELLUMINE_FUZZ=ON -DVELLUMINE_TESTS=OFF >/dev/null
cmake --build build/fuzz --target "$target"
work=build/fuzz/corpus-$target
mkdir -p "$work" "fuzz/corpus/$name"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export SDL_VIDEODRIVER=offscreen

seeds=("fuzz/corpus/$name")
limits=(-timeout=20)
case $name in
  # The play target starts from every document the reader's corpus holds too; a frame that
  # takes seconds on a stored count is a finding.
  play) seeds+=(fuzz/corpus/document); limits=(-timeout=10 -malloc_limit_mb=1024) ;;
  document | module | settings | photo | photo_folder) limits=(-timeout=10 -malloc_limit_mb=1024) ;;
esac

if $merge; then
  merged=$(mktemp -d)
  # Only the inputs that reach new edges: counting hits as features keeps far more.
  "build/fuzz/bin/$target" -merge=1 -use_counters=0 "${limits[@]}" "$merged" "${seeds[@]}" "$work"
  rm -f "fuzz/corpus/$name"/*
  cp "$merged"/* "fuzz/corpus/$name"/
  rm -rf "$merged"
  echo "fuzz/corpus/$name: $(ls "fuzz/corpus/$name" | wc -l) inputs"
  exit 0
fi
"build/fuzz/bin/$target" "$work" "${seeds[@]}" -max_total_time="$seconds" \
  -rss_limit_mb=4096 "${limits[@]}" -print_final_stats=1 -artifact_prefix="build/fuzz/$name-"
