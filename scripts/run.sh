#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and running need, builds the program and its native library
# (no tests, benchmarks or tools) into build-run/, and starts it. Its own folder: the
# program keeps its vaults beside itself, and the test command starts from a clean build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake -S . -B build-run -G Ninja -DOMBREL_BUILD_TESTS=OFF -DOMBREL_BUILD_BENCH=OFF >/dev/null
cmake --build build-run -j2 --target ombrel
exec build-run/bin/ombrel "$@"
