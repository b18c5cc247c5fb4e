#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Qt Core, Qt Concurrent and Qt DBus with ThreadSanitizer into
# build-san-qt/build/lib/ARCH, from Debian's source of the installed version and with
# Debian's configuration, so that they load in place of the system's. Debian's Qt is not
# instrumented: the hand-overs between a worker and the UI thread (QtConcurrent's
# results, queued calls, QThreadPool, QMutex) order memory through Qt's own atomics and
# futexes, which ThreadSanitizer cannot see, so every such hand-over looks like a race.
# All of those live in Core and Concurrent. Qt DBus locks its mutexes in inline code of
# its own and waits on them in Core's QWaitCondition, whose unlock an instrumented Core
# would see as the unlock of a mutex nobody locked. Qt Gui and Qt Widgets stay the
# system's (tsan.supp says why their reports are set aside). Slow (about half an hour on
# two cores); done once, then it returns at once.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$PWD/build-san-qt
targets=(Core Concurrent DBus)
# The marker names what was built, so a build from before a library joined the list
# is completed rather than taken as done.
[[ $(cat "$out/built" 2>/dev/null) == "${targets[*]}" ]] && exit 0

version=$(dpkg-query -W -f='${Version}' libqt6core6)
if ! apt-get source --print-uris "qt6-base=$version" >/dev/null 2>&1; then
  # Debian's own archives, for source packages as well.
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
    >/etc/apt/sources.list.d/ombrel-deb-src.sources
  apt-get update -qq
fi
# The build's own dependencies, as Debian builds it (libraries' -dev packages, tools).
DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq "qt6-base=$version" >/dev/null

mkdir -p "$out"
cd "$out"
if [[ ! -d src ]]; then
  rm -rf fetch && mkdir fetch
  (cd fetch && apt-get source -qq "qt6-base=$version" >/dev/null)
  mv fetch/qt6-base-*/ src
  rm -rf fetch
  # QProcess starts its children with clone(CLONE_VM | CLONE_VFORK), which
  # ThreadSanitizer's clone interceptor handles as a fork: the child's bookkeeping runs
  # in the parent's memory and marks the parent itself as a forked child, whose thread
  # is then ignored and which dies at its next new thread. A plain fork instead.
  sed -i 's|^    pid = clone(childFn, childStack.*|    (void)childFn; (void)childStack; (void)token; (void)pidfd; (void)cloneflags; (void)pid;\n    *system = 0;\n    return -1;|' \
    src/src/3rdparty/forkfd/forkfd_linux.c
  grep -q '^    \*system = 0;$' src/src/3rdparty/forkfd/forkfd_linux.c
fi

# Debian's configuration (debian/rules), with ThreadSanitizer on and without tests and
# examples: the libraries must match the system's, which the tests load beside them
# (the platform plugins, Qt Svg and Qt Test use Qt's private interfaces).
lib=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
cmake -S src -B build -G Ninja -Wno-dev --log-level=WARNING \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFEATURE_sanitize_thread=ON \
  -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DINSTALL_BINDIR=lib/qt6/bin \
  -DINSTALL_LIBDIR=$lib \
  -DINSTALL_LIBEXECDIR=lib/qt6/libexec \
  -DINSTALL_ARCHDATADIR=$lib/qt6 \
  -DINSTALL_DATADIR=share/qt6 \
  -DINSTALL_HOSTDATADIR=$lib/qt6 \
  -DINSTALL_SYSCONFDIR=/etc/xdg \
  -DINSTALL_INCLUDEDIR=include/${lib#lib/}/qt6 \
  -DINSTALL_PLUGINDIR=$lib/qt6/plugins \
  -DINSTALL_TRANSLATIONDIR=share/qt6/translations \
  -DINSTALL_MKSPECSDIR=$lib/qt6/mkspecs \
  -DFEATURE_mimetype_database=OFF -DFEATURE_dbus_linked=ON -DFEATURE_accessibility=ON \
  -DFEATURE_doubleconversion=ON -DFEATURE_glib=ON -DFEATURE_icu=ON -DFEATURE_pcre2=ON \
  -DFEATURE_system_pcre2=ON -DFEATURE_zlib=ON -DFEATURE_ssl=ON -DFEATURE_libproxy=ON \
  -DFEATURE_system_proxies=ON -DFEATURE_cups=ON -DFEATURE_fontconfig=ON \
  -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON -DFEATURE_gtk=ON -DFEATURE_directfb=OFF \
  -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON -DFEATURE_jpeg=ON \
  -DFEATURE_system_jpeg=ON -DFEATURE_png=ON -DFEATURE_system_png=ON \
  -DFEATURE_system_libb2=ON -DFEATURE_sctp=ON -DFEATURE_rpath=OFF \
  -DFEATURE_relocatable=OFF >/dev/null
cmake --build build -j2 --target "${targets[@]}"
echo "${targets[*]}" >"$out/built"
