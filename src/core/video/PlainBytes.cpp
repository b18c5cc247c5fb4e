// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/video/PlainBytes.h"

#include <openssl/crypto.h>

namespace ombrel {

void wipeBytes(QByteArray& bytes) {
    // Tested before data() is called, because data() detaches a shared array: the zeros would land
    // in a fresh copy, not the shared bytes.
    if (bytes.isDetached() && !bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
}

PlainPiece makePlainPiece(QByteArray bytes) {
    return PlainPiece(new QByteArray(std::move(bytes)), [](QByteArray* piece) {
        wipeBytes(*piece);
        delete piece;
    });
}

} // namespace ombrel
