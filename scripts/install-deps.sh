#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: packages already present are left as they are.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config git
  # libraries
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libqt6svg6-dev qt6-l10n-tools
  qcoro-qt6-dev libssl-dev libargon2-dev libsqlite3-dev nlohmann-json3-dev
  libmpv-dev libqrcodegencpp-dev libglib2.0-dev
  # lengths and thumbnails of videos added to a vault
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # Qt's own dialogs in the program's languages
  qt6-translations-l10n
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth argon2 sqlite3 strace
  # the QR code read back (zbarimg) and a private message bus for the session-lock tests
  zbar-tools dbus-daemon
  # the program in a real window: window manager, input, clipboard, screenshots
  openbox xdotool xclip x11-utils imagemagick libxcb1-dev
  # the Debian package and its checks
  dpkg-dev file lintian desktop-file-utils appstream
  # test clips are made at test time
  ffmpeg
  # fonts the screens need (Latin and CJK)
  fonts-dejavu-core fonts-noto-cjk
)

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
