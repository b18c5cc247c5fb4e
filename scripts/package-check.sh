#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a configured build folder (default build/) and checks
# it: what it holds, its desktop entry and metainfo, its manual page, lintian (no error
# and no warning), and that the program unpacked into a temporary folder (not
# installed) answers --version.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
APP_ID=org.ombrel.Ombrel

rm -rf "$BUILD/package"
cpack --config "$BUILD/CPackConfig.cmake" >/dev/null 2>&1 || cpack --config "$BUILD/CPackConfig.cmake"
version=$(sed -n 's/^project(Ombrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$BUILD/package/ombrel_${version}_amd64.deb"
[[ -f $deb ]] || { echo "package-check: $deb was not built" >&2; exit 1; }

contents=$(dpkg-deb --contents "$deb")
for path in usr/bin/ombrel usr/lib/ombrel/ombrel usr/lib/ombrel/libkelbrin.so \
            usr/lib/ombrel/assets/licenses/common.txt usr/lib/ombrel/assets/licenses/native_linux.txt \
            usr/lib/ombrel/assets/licenses/GPL-2 usr/lib/ombrel/assets/licenses/LGPL-2.1 \
            usr/lib/ombrel/assets/licenses/program.txt usr/lib/ombrel/assets/licenses/GPL-3 \
            usr/share/applications/$APP_ID.desktop usr/share/metainfo/$APP_ID.metainfo.xml \
            usr/share/icons/hicolor/48x48/apps/$APP_ID.png usr/share/icons/hicolor/256x256/apps/$APP_ID.png \
            usr/share/man/man1/ombrel.1.gz usr/share/doc/ombrel/copyright; do
  grep -Eq " \./$path( ->|$)" <<<"$contents" || { echo "package-check: the package lacks /$path" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6core6 libsqlite3-0 libc6 libavformat59 libswscale6; do
  grep -q "$library" <<<"$depends" || { echo "package-check: Depends lacks $library: $depends" >&2; exit 1; }
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/$APP_ID.desktop"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/$APP_ID.metainfo.xml" >/dev/null
# The application menu shows a calculator and nothing else.
if grep -Eiq 'vault|password|encrypt|secret|hidden' "$unpacked/usr/share/applications/$APP_ID.desktop"; then
  echo "package-check: the desktop entry gives the program away" >&2; exit 1
fi
# The manual page renders without a warning.
manual_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$unpacked/usr/share/man/man1/ombrel.1.gz" 2>&1 >/dev/null)
[[ -z $manual_warnings ]] || { echo "package-check: the manual page: $manual_warnings" >&2; exit 1; }
# CPack's own maintainer scripts run ldconfig because the native library lies below
# /usr/lib, although in the program's private folder; that is no file of the program's.
lintian --fail-on error,warning --suppress-tags maintscript-calls-ldconfig "$deb"
[[ $("$unpacked/usr/bin/ombrel" --version) == "ombrel $version" ]] || { echo "package-check: --version" >&2; exit 1; }
"$unpacked/usr/bin/ombrel" --help | grep -q -- --version
echo "package-check: $(basename "$deb") passed"
