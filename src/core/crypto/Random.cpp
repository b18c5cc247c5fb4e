// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/Random.h"

#include "core/Errors.h"

#include <openssl/rand.h>

#include <climits>

namespace ombrel {

// Fills a buffer from OpenSSL's RAND_bytes in slices of at most INT_MAX bytes, because that
// function takes its length as an int; a size of 0 requests nothing.
void secureRandom(void* buffer, std::size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const int n = size > INT_MAX ? INT_MAX : int(size);
        if (RAND_bytes(p, n) != 1) throw OmbrelError("secure random generator failed");
        p += n;
        size -= std::size_t(n);
    }
}

} // namespace ombrel
