// SPDX-License-Identifier: GPL-3.0-or-later
// A thumbnail from an item's description, decoded as the grid's tiles decode it.
// The first byte picks the tile's decode width (1 to 400 pixels).
#include "FuzzSupport.h"

#include "gui/vault/ThumbnailCache.h"

#include <cstdlib>

using namespace ombrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const int width = 1 + input.byte() * 399 / 255;
    const QImage image = ThumbnailCache::decodeImage(QByteArray(input.rest()), width);
    if (!image.isNull() && image.width() > width) std::abort();
    return 0;
}
