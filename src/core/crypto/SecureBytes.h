// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <openssl/crypto.h>

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ombrel {

// Allocator that overwrites memory with zeros before giving it back, so key
// material does not linger in freed heap blocks (also across reallocations).
template <class T> struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <class U> WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        OPENSSL_cleanse(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <class U> bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// Bytes of key material: passwords as UTF-8, derived keys, key texts.
using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

inline SecureBytes toSecureBytes(QByteArrayView bytes) {
    auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return SecureBytes(p, p + bytes.size());
}

inline QByteArrayView view(const SecureBytes& bytes) {
    return QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The UTF-8 bytes of a text, without passing through an unwiped QByteArray.
SecureBytes secureUtf8(const QString& text);

} // namespace ombrel
