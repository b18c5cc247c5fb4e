#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the whole project with AddressSanitizer + UndefinedBehaviorSanitizer
# (build-san-address) and with ThreadSanitizer (build-san-thread) and runs the whole
# test suite in each, as scripts/test.sh does. Slow; not part of CI.
#   bash scripts/sanitize.sh            both
#   bash scripts/sanitize.sh address    or: thread
# The first report ends the test that made it; the output is in
# build-san-KIND/Testing/Temporary/LastTest.log.
set -uo pipefail
cd "$(dirname "$0")/.."
supp=$PWD/scripts/sanitize
kinds=("$@")
((${#kinds[@]} > 0)) || kinds=(address thread)

# verify_asan_link_order=0: the crash tests preload their own small library into
# ASan-built children, ahead of the runtime. allocator_may_return_null=1: a request for
# more memory than there is fails as it does without the sanitizer (the tests of refused
# sizes expect that), instead of ending the process; the same for ThreadSanitizer.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:verify_asan_link_order=0:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=suppressions=$supp/ubsan.supp:halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1
export QT_QPA_PLATFORM=offscreen

status=0
for kind in "${kinds[@]}"; do
  # Mesa's software GL driver (the virtual display's) is unloaded when the display
  # connection closes. It keeps blocks in its own static state, which LeakSanitizer then
  # sees without an owner and without a module name a suppression could match; and
  # ThreadSanitizer ends the process when a library its suppressions name goes away.
  # Loaded from the start, the driver stays until the end.
  mesa=/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so
  preload=
  qtlibs=
  case $kind in
    address) flags=address,undefined; [[ -f $mesa ]] && preload=$mesa ;;
    thread)
      flags=thread
      [[ -f $mesa ]] && preload=$mesa
      # Qt instrumented too, so that its hand-overs between threads are seen.
      bash scripts/sanitize/qt-tsan.sh || { status=1; continue; }
      qtlibs=$PWD/build-san-qt/build/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH) ;;
    *) echo "unknown sanitizer: $kind" >&2; exit 2 ;;
  esac
  dir=build-san-$kind
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # The build runs some of its own programs (the icons), instrumented too.
  export LD_LIBRARY_PATH=$qtlibs
  cmake -S . -B "$dir" -G Ninja -DOMBREL_SANITIZE="$flags" -DOMBREL_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null &&
    cmake --build "$dir" -j2 || { status=1; continue; }
  # Tests that need OpenGL or a real X server run under a virtual display.
  LD_PRELOAD=$preload xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$dir" --output-on-failure -j2 --timeout 1200 || status=1
done
exit $status
