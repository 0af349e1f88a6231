#!/usr/bin/env bash
# Builds what the package holds in the release flavour with Debian's hardening flags, in a
# build folder of its own (build/package-release), makes the Debian package in build/package/,
# and checks it (the ctest label "package": its file list, lintian, appstreamcli).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# dpkg-buildflags gives the flags a Debian package is built with: fortified functions, the
# strong stack protector, read-only relocations bound at load (PIE is the compiler's default).
# No -g: the package ships no debug symbols, and the player cannot be stripped.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
build=build/package-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" >/dev/null
# Everything: cpack installs every target (its preinstall step builds what is missing).
cmake --build "$build" -j "$(nproc)"
cpack --config "$build/CPackConfig.cmake" -B build/package
rm -rf build/package/_CPack_Packages
ctest --test-dir "$build" -L package --output-on-failure
ls -l build/package/*.deb
