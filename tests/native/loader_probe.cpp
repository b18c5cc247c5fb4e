// SPDX-License-Identifier: GPL-3.0-or-later
// Helper program for the loader tests: reports whether the program-side loader found
// the native library next to this executable, and the key it derived either way, as
// "native=<0|1> key=<hex>". It must print nothing else.
#include "core/crypto/Argon2.h"

#include <cstdio>

int main() {
    using namespace ombrel;
    const QByteArray salt = QByteArrayLiteral("saltsaltsaltsalt");
    const bool native = nativeArgon2id(secureUtf8(QStringLiteral("1+2=3")), salt).has_value();
    const SecureBytes key = argon2id(QStringLiteral("1+2=3"), salt);
    std::printf("native=%d key=%s\n", native ? 1 : 0, view(key).toByteArray().toHex().constData());
    return 0;
}
