// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/ScratchBuffer.h"

#include <openssl/crypto.h>

#include <vector>

namespace ombrel {

namespace {
// A handful is all one thread holds at once (reader, writer, verifier).
constexpr std::size_t kKeptPerThread = 6;
thread_local std::vector<QByteArray> pool;
} // namespace

ScratchBuffer::ScratchBuffer() {
    if (!pool.empty()) {
        _bytes = std::move(pool.back());
        pool.pop_back();
    }
}

ScratchBuffer::~ScratchBuffer() {
    // Only an unshared buffer can be reused; one still shared belongs to its other owner.
    if (!_bytes.isDetached() || pool.size() >= kKeptPerThread) {
        if (_bytes.isDetached()) OPENSSL_cleanse(_bytes.data(), std::size_t(_bytes.size()));
        return;
    }
    _bytes.resize(_bytes.capacity()); // within the allocation: wipe all of it
    OPENSSL_cleanse(_bytes.data(), std::size_t(_bytes.size()));
    _bytes.resize(0); // keeps the capacity
    pool.push_back(std::move(_bytes));
}

} // namespace ombrel
