#!/usr/bin/env bash
# Installs what building and running need, builds the program and its native library
# (no tests, benchmarks or tools) into build/, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DOMBREL_BUILD_TESTS=OFF -DOMBREL_BUILD_BENCH=OFF >/dev/null
cmake --build build -j2 --target ombrel
exec build/bin/ombrel "$@"
