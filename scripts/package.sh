#!/usr/bin/env bash
# Builds the release flavour and makes the Debian package in build/package/, then checks its
# file list (the ctest label "package").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
cpack --config build/release/CPackConfig.cmake -B build/package
rm -rf build/package/_CPack_Packages
ctest --test-dir build/release -L package --output-on-failure
ls -l build/package/*.deb
