// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/SecureBytes.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace ombrel {

// Parameters of every vault derivation; changing any makes existing vaults unreachable.
inline constexpr std::uint32_t kArgon2MemoryKiB = 65536;
inline constexpr std::uint32_t kArgon2Passes = 3;
inline constexpr std::uint32_t kArgon2Lanes = 1;
inline constexpr std::uint32_t kArgon2OutputSize = 64;

// Signature of the native library's export.
using KbArgon2idFn = int (*)(const std::uint8_t* password, std::uint32_t passwordSize,
                             const std::uint8_t* salt, std::uint32_t saltSize,
                             std::uint32_t memoryKiB, std::uint32_t passes, std::uint32_t lanes,
                             std::uint8_t* out, std::uint32_t outSize);

namespace detail {

// Loads the native export once per process (safe under concurrent first use);
// null when the library or its export is missing.
KbArgon2idFn loadArgon2id();

} // namespace detail

// The native derivation with the vault parameters; nothing when the library is
// missing or cannot allocate its work area.
std::optional<SecureBytes> nativeArgon2id(const SecureBytes& password, QByteArrayView salt);

// The same function computed in this process. Throws OmbrelError on failure.
SecureBytes inProcessArgon2id(const SecureBytes& password, QByteArrayView salt,
                              std::uint32_t memoryKiB = kArgon2MemoryKiB,
                              std::uint32_t passes = kArgon2Passes,
                              std::uint32_t outSize = kArgon2OutputSize);

// Where a derivation runs: the native library's export when it can be loaded (the
// unlock's first choice), else this process. Both run the same code, on the vector unit
// where the processor has one.
enum class Argon2Path { native, inProcess };
Argon2Path argon2idPath();

// Blocking derivation on argon2idPath(), falling back to this process if the native
// library cannot allocate its work area. 64 bytes.
SecureBytes argon2id(const QString& password, QByteArrayView salt);

// argon2id on a background worker.
QCoro::Task<SecureBytes> argon2idAsync(QString password, QByteArray salt);

} // namespace ombrel
