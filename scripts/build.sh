#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds everything (program, tools, tests, benchmarks) into build/
# (Ninja, RelWithDebInfo). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DOMBREL_BUILD_TESTS=ON -DOMBREL_BUILD_BENCH=ON "$@" >/dev/null
cmake --build build -j2
