// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <memory>

struct evp_cipher_ctx_st;

namespace ombrel {

// ChaCha20-Poly1305 (RFC 8439) with empty associated data. One object keeps one
// cipher context for many records; it is not shared between threads.
class ChaChaAead {
public:
    static constexpr std::size_t kNonceSize = 12;
    static constexpr std::size_t kTagSize = 16;

    ChaChaAead();
    ~ChaChaAead();
    ChaChaAead(const ChaChaAead&) = delete;
    ChaChaAead& operator=(const ChaChaAead&) = delete;

    // out receives n ciphertext bytes, tag 16 bytes.
    void seal(const std::uint8_t* key32, const std::uint8_t* nonce, const std::uint8_t* plain,
              std::size_t n, std::uint8_t* out, std::uint8_t* tag);
    // Throws AuthenticationError when the tag does not match; out is then undefined
    // and must not be handed out.
    void open(const std::uint8_t* key32, const std::uint8_t* nonce, const std::uint8_t* cipher,
              std::size_t n, const std::uint8_t* tag, std::uint8_t* out);

private:
    evp_cipher_ctx_st* _ctx;
};

} // namespace ombrel
