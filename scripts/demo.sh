#!/usr/bin/env bash
# Installs what is missing, builds, and plays the demo scene in a test window (600 × 400).
# Without a display it renders the demo's first seconds to PNG files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
bin=build/release/bin
"$bin/vellumine-pack" info "$bin/vellumine"
if [ -n "${DISPLAY:-}" ]; then
  exec "$bin/vellumine" /t
fi
mkdir -p build/demo-frames
"$bin/vellumine" --render build/demo-frames/demo-%t.png --at 3,12,24 --size 960x540
echo "No display: rendered the demo to build/demo-frames/ (run 'vellumine /t' in a desktop session to watch it)."
