#!/usr/bin/env bash
# Builds what the package holds in the release flavour (build/release), makes the Debian
# package in build/package/, and checks its file list (the ctest label "package").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target vellumine vellumine-pack common_res vellumine-man-pages
cpack --config build/release/CPackConfig.cmake -B build/package
rm -rf build/package/_CPack_Packages
ctest --test-dir build/release -L package --output-on-failure
ls -l build/package/*.deb
