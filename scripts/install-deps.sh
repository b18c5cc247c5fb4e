#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the project needs. Idempotent: packages already present
# are left as they are.
#   bash scripts/install-deps.sh        everything: build, run, test, benchmark, package
#   bash scripts/install-deps.sh run    only what building and running the program need
set -euo pipefail

# Building and running the program.
RUN_PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config
  # libraries
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libqt6svg6-dev
  qcoro-qt6-dev libssl-dev libargon2-dev libsqlite3-dev nlohmann-json3-dev
  libmpv-dev libqrcodegencpp-dev libglib2.0-dev libxcb1-dev
  # lengths and thumbnails of videos added to a vault
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # Qt's own dialogs in the program's languages
  qt6-translations-l10n
  # fonts the screens need (Latin and CJK)
  fonts-dejavu-core fonts-noto-cjk
)
# Everything else: tests, benchmarks, checks and the Debian package.
DEVELOPER_PACKAGES=(
  git qt6-l10n-tools
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth argon2 sqlite3 strace
  # the QR code read back (zbarimg) and a private message bus for the session-lock tests
  zbar-tools dbus-daemon
  # the program in a real window: window manager, input, clipboard, screenshots
  openbox xdotool xclip x11-utils imagemagick
  # the Debian package and its checks
  dpkg-dev file lintian desktop-file-utils appstream man-db
  # test clips are made at test time
  ffmpeg
)

case "${1:-all}" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  all) PACKAGES=("${RUN_PACKAGES[@]}" "${DEVELOPER_PACKAGES[@]}") ;;
  *) echo "usage: bash scripts/install-deps.sh [run|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
