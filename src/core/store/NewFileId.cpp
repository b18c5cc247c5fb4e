// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/store/NewFileId.h"

#include "core/crypto/Random.h"

#include <QByteArray>

namespace ombrel {

// Draws 16 bytes from secureRandom into an unfilled buffer and returns them as lower-case hex
// text.
QString newFileId() {
    QByteArray bits(16, Qt::Uninitialized);
    secureRandom(bits.data(), std::size_t(bits.size()));
    return QString::fromLatin1(bits.toHex());
}

} // namespace ombrel
