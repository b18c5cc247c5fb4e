// SPDX-License-Identifier: GPL-3.0-or-later
#include "KelbrinLibrary.h"

#include "core/crypto/NativeLibrary.h"

#include <QFile>

#include <dlfcn.h>

namespace ombrel::test {

namespace {

// Gives each test a private instance of the native library: the built file is copied into a
// temporary directory, the copy is loaded, and its exports are looked up by name into typed
// function pointers. Any failure ends the process through qFatal, so a constructed object has all
// its pointers set.
template <class Fn> Fn resolve(void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    if (!symbol) qFatal("libkelbrin.so does not export %s", name);
    return reinterpret_cast<Fn>(symbol);
}

} // namespace

QString KelbrinLibrary::builtLibraryPath() {
    return nativeLibraryPath();
}

KelbrinLibrary::KelbrinLibrary() {
    const QString copy = _dir.filePath(QStringLiteral("libkelbrin.so"));
    if (!_dir.isValid() || !QFile::copy(builtLibraryPath(), copy))
        qFatal("cannot copy %s", qPrintable(builtLibraryPath()));
    // RTLD_LOCAL keeps the equally named exports of several loaded copies apart.
    _handle = dlopen(QFile::encodeName(copy).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!_handle) qFatal("cannot load libkelbrin.so: %s", dlerror());
    init = resolve<decltype(init)>(_handle, "kb_init");
    openFn = resolve<decltype(openFn)>(_handle, "kb_open_fn");
    replyOpen = resolve<decltype(replyOpen)>(_handle, "kb_reply_open");
    replyRead = resolve<decltype(replyRead)>(_handle, "kb_reply_read");
    uri = resolve<decltype(uri)>(_handle, "kb_uri");
    argon2id = resolve<decltype(argon2id)>(_handle, "kb_argon2id");
}

KelbrinLibrary::~KelbrinLibrary() {
    dlclose(_handle);
}

} // namespace ombrel::test
