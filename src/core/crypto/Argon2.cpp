// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/Argon2.h"

#include "core/Errors.h"
#include "core/crypto/NativeLibrary.h"
#include "core/crypto/Workers.h"

#include <argon2id_derive.h>

#include <mutex>

namespace ombrel {

// Derives key material with Argon2id, either through a native library's export or in this process.
// argon2id converts the password, tries the native way and falls back to the in-process one;
// argon2idAsync runs the same function on the derivation pool. The export is looked up once and
// the outcome kept, so a library that was missing at first use stays unused until the process
// ends.
KbArgon2idFn detail::loadArgon2id() {
    static KbArgon2idFn fn = nullptr;
    static std::once_flag once;
    std::call_once(once, [] { fn = reinterpret_cast<KbArgon2idFn>(resolveNativeExport("kb_argon2id")); });
    return fn;
}

std::optional<SecureBytes> nativeArgon2id(const SecureBytes& password, QByteArrayView salt) {
    const KbArgon2idFn fn = detail::loadArgon2id();
    if (!fn) return std::nullopt;
    SecureBytes out(kArgon2OutputSize);
    const int rc = fn(password.data(), std::uint32_t(password.size()),
                      reinterpret_cast<const std::uint8_t*>(salt.data()), std::uint32_t(salt.size()),
                      kArgon2MemoryKiB, kArgon2Passes, kArgon2Lanes, out.data(), kArgon2OutputSize);
    // Any error code becomes an empty result, which argon2id answers by deriving in process.
    if (rc != 0) return std::nullopt;
    return out;
}

SecureBytes inProcessArgon2id(const SecureBytes& password, QByteArrayView salt,
                              std::uint32_t memoryKiB, std::uint32_t passes,
                              std::uint32_t outSize) {
    SecureBytes out(outSize);
    const int rc = argon2id_derive(password.data(), std::uint32_t(password.size()),
                                   reinterpret_cast<const std::uint8_t*>(salt.data()),
                                   std::uint32_t(salt.size()), memoryKiB, passes, kArgon2Lanes,
                                   out.data(), outSize);
    // Nothing is left to fall back to here, so a failure throws.
    if (rc != ARGON2ID_OK)
        throw OmbrelError(QStringLiteral("Argon2id failed: ") + QString::fromUtf8(argon2id_error_text(rc)));
    return out;
}

Argon2Path argon2idPath() {
    // The first call loads the library; later calls reuse the stored pointer.
    return detail::loadArgon2id() ? Argon2Path::native : Argon2Path::inProcess;
}

SecureBytes argon2id(const QString& password, QByteArrayView salt) {
    const SecureBytes pwd = secureUtf8(password);
    if (argon2idPath() == Argon2Path::native)
        if (auto native = nativeArgon2id(pwd, salt)) return std::move(*native);
    return inProcessArgon2id(pwd, salt);
}

QCoro::Task<SecureBytes> argon2idAsync(QString password, QByteArray salt) {
    // Password and salt are captured by copy, so the worker thread uses its own objects and not
    // this coroutine's parameters.
    auto derive = [password, salt] { return argon2id(password, salt); };
    auto job = runOnWorker(derivationPool(), std::move(derive));
    co_return co_await job;
}

} // namespace ombrel
