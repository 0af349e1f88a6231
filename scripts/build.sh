#!/usr/bin/env bash
# Configures and builds one flavour: build.sh release|asan  (build/release, build/asan).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
case "$flavour" in
  release) options=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMINE_SANITIZE=ON) ;;
  *) echo "usage: build.sh release|asan" >&2; exit 2 ;;
esac
cmake -S . -B "build/$flavour" -G Ninja "${options[@]}" >/dev/null
cmake --build "build/$flavour" -j "$(nproc)"
