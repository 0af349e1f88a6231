#!/usr/bin/env bash
# Installs what is missing, builds, and shows the scene the player carries.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
bin=build/release/bin
"$bin/vellumine-pack" info "$bin/vellumine"
"$bin/vellumine"
