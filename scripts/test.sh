#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs every test (the fuzz corpora are replayed by the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_VIDEODRIVER=offscreen

# The GTK dialog tests draw real windows: without a display of the caller's they get an Xvfb of
# their own, on a display it picks free, stopped when they end. The rest draws off screen.
gtk_tests='^app_tests\.GtkDialogsTest\.'
gtk_display="${DISPLAY:-}"
xvfb=""
stop_xvfb() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
  fi
}
trap stop_xvfb EXIT
if [ -z "$gtk_display" ]; then
  number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
  xvfb=$!
  waited=0
  until [ -s "$number" ]; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ "$waited" -ge 600 ]; then
      echo "Xvfb did not start: the GTK dialog tests need it" >&2
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  gtk_display=":$(head -n 1 "$number")"
  rm -f "$number"
fi
status=0
DISPLAY="$gtk_display" ctest --test-dir build/asan --output-on-failure -j "$(nproc)" --timeout 600 \
  --no-tests=error -R "$gtk_tests" || status=1
stop_xvfb
# The package check builds a package of the whole build: scripts/package.sh runs it.
ctest --test-dir build/asan --output-on-failure -j "$(nproc)" --timeout 600 -LE package -E "$gtk_tests" || status=1
exit "$status"
