// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/PieceBuffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace ombrel {

namespace {

// Prepares the memory of large byte arrays before they are filled. reserveWhole() allocates the
// full capacity and asks for large pages, while makeRoom() has the pages up to a given size
// populated ahead of the writes. Neither changes the array's size, and a refused madvise() is
// ignored.
constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;

std::uintptr_t roundUp(std::uintptr_t at, std::uintptr_t to) {
    // The mask works only when "to" is a power of two: 5000 rounded to 4096 gives 8192.
    return (at + to - 1) & ~(to - 1);
}

std::uintptr_t roundDown(std::uintptr_t at, std::uintptr_t to) {
    return at & ~(to - 1);
}

} // namespace

bool reserveWhole(QByteArray& bytes, qint64 size) {
    if (size <= bytes.capacity()) return true;
    try {
        bytes.reserve(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Large pages only where a block covers them whole; the rest stays in small ones.
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.constData());
    // Rounding inwards keeps the advice inside the block: one spanning 3 to 9 MiB is advised from
    // 4 to 8 MiB.
    const std::uintptr_t begin = roundUp(start, kLargePage);
    const std::uintptr_t end = roundDown(start + std::uintptr_t(bytes.capacity()), kLargePage);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    return true;
}

void makeRoom(QByteArray& bytes, qint64 size) {
    if (size > bytes.capacity()) bytes.reserve(size);
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.constData());
    // Whole pages past the bytes in use: from a page-aligned start, 5000 bytes held and a size of
    // 20000 populate 8192 to 16384.
    const std::uintptr_t begin = roundUp(start + std::uintptr_t(bytes.size()), kPage);
    const std::uintptr_t end = roundDown(start + std::uintptr_t(size), kPage);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

} // namespace ombrel
