#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets of fuzz/ (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for SECONDS (default 60),
# one after the other: bash scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Each run starts from the committed seeds and reproducers (fuzz/corpus, fuzz/crashes)
# and keeps what it finds outside git: new inputs in build-fuzz/corpus/TARGET, inputs
# that crash, hang or run out of memory in build-fuzz/findings/TARGET, the log in
# build-fuzz/logs/TARGET.log. A fixed fault's input goes to fuzz/crashes/TARGET, where
# the test command runs it again.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(sed -n 's/^ombrel_fuzz_target(\([a-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DOMBREL_FUZZ=ON -DOMBREL_BUILD_TESTS=OFF \
  -DOMBREL_BUILD_BENCH=OFF >/dev/null || exit 1
cmake --build build-fuzz -j2 --target ombrel_fuzz || exit 1

failed=()
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/findings/$t" build-fuzz/logs
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="build-fuzz/findings/$t/")
  [[ -f fuzz/dict/$t.dict ]] && args+=(-dict="fuzz/dict/$t.dict")
  inputs=("build-fuzz/corpus/$t" "fuzz/corpus/$t")
  [[ -d fuzz/crashes/$t ]] && inputs+=("fuzz/crashes/$t")
  echo "== $t: ${seconds}s"
  # New inputs go to the first folder only.
  if QT_QPA_PLATFORM=offscreen "build-fuzz/bin/fuzz_$t" "${args[@]}" "${inputs[@]}" >"build-fuzz/logs/$t.log" 2>&1; then
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "build-fuzz/logs/$t.log" | tail -2
  else
    failed+=("$t")
    grep -E 'ERROR|SUMMARY|artifact' "build-fuzz/logs/$t.log" | head -5
  fi
done
if ((${#failed[@]} > 0)); then
  echo "findings in: ${failed[*]} (see build-fuzz/logs and build-fuzz/findings)"
  exit 1
fi
