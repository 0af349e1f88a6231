#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan, and runs one of them.
#   fuzz.sh [TARGET] [SECONDS]     e.g. fuzz.sh fuzz_document 600
# New inputs go to build/fuzz/corpus-TARGET; fuzz/corpus/NAME seeds it. An input that takes
# longer than 20 s is a finding (a hang), not something to wait for.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-fuzz_document}
seconds=${2:-600}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELLUMINE_FUZZ=ON -DVELLUMINE_TESTS=OFF >/dev/null
cmake --build build/fuzz --target "$target"
work=build/fuzz/corpus-$target
mkdir -p "$work"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
"build/fuzz/bin/$target" "$work" "fuzz/corpus/${target#fuzz_}" -max_total_time="$seconds" \
  -rss_limit_mb=4096 -timeout=20 -print_final_stats=1
