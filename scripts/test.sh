#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is needed, builds everything from clean and runs every test:
# the main build, then the native library's tests under AddressSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
python3 scripts/check-names.py
python3 scripts/spdx.py --check

rm -rf build build-asan
bash scripts/build.sh -DOMBREL_WERROR=ON
export QT_QPA_PLATFORM=offscreen
# Tests that need OpenGL or a real X server run under a virtual display.
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir build --output-on-failure -j2 --timeout 300
bash scripts/package-check.sh build

if [[ -f tests/native/CMakeLists.txt ]]; then
  cmake -S . -B build-asan -G Ninja -DOMBREL_WERROR=ON -DOMBREL_SANITIZE=address -DOMBREL_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan -j2 --target native_tests
  ctest --test-dir build-asan --output-on-failure -R '^Kelbrin' --timeout 300
fi
