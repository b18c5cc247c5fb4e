// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/ChaCha.h"

#include "core/Errors.h"

#include <openssl/evp.h>

namespace ombrel {

namespace {
// Seals and opens records with ChaCha20-Poly1305 on one OpenSSL context that lives as long as the
// object. Each seal or open starts the context anew with its key and nonce, feeds the data in
// steps and then finishes. Sealing reads the tag after the final call, while opening sets the
// expected tag before it.
void check(int rc) {
    if (rc != 1) throw OmbrelError("ChaCha20-Poly1305 cipher failed");
}
} // namespace

ChaChaAead::ChaChaAead() : _ctx(EVP_CIPHER_CTX_new()) {
    // A throw here means the destructor will not run, and there is no context to free.
    if (!_ctx) throw OmbrelError("ChaCha20-Poly1305 cipher unavailable");
}

ChaChaAead::~ChaChaAead() { EVP_CIPHER_CTX_free(_ctx); }

void ChaChaAead::seal(const std::uint8_t* key32, const std::uint8_t* nonce,
                      const std::uint8_t* plain, std::size_t n, std::uint8_t* out,
                      std::uint8_t* tag) {
    check(EVP_EncryptInit_ex(_ctx, EVP_chacha20_poly1305(), nullptr, key32, nonce));
    int len = 0;
    while (n > 0) {
        // Lengths are int in OpenSSL, hence steps of at most 1 GiB. With n at 0 the loop is
        // skipped and a tag is still made.
        const int step = n > (1u << 30) ? (1 << 30) : int(n);
        check(EVP_EncryptUpdate(_ctx, out, &len, plain, step));
        plain += step;
        out += step;
        n -= std::size_t(step);
    }
    check(EVP_EncryptFinal_ex(_ctx, out, &len));
    // The tag is complete only after the final call.
    check(EVP_CIPHER_CTX_ctrl(_ctx, EVP_CTRL_AEAD_GET_TAG, int(kTagSize), tag));
}

void ChaChaAead::open(const std::uint8_t* key32, const std::uint8_t* nonce,
                      const std::uint8_t* cipher, std::size_t n, const std::uint8_t* tag,
                      std::uint8_t* out) {
    check(EVP_DecryptInit_ex(_ctx, EVP_chacha20_poly1305(), nullptr, key32, nonce));
    check(EVP_CIPHER_CTX_ctrl(_ctx, EVP_CTRL_AEAD_SET_TAG, int(kTagSize),
                              const_cast<std::uint8_t*>(tag)));
    int len = 0;
    while (n > 0) {
        const int step = n > (1u << 30) ? (1 << 30) : int(n);
        check(EVP_DecryptUpdate(_ctx, out, &len, cipher, step));
        cipher += step;
        out += step;
        n -= std::size_t(step);
    }
    // The tag is compared only here, after the plain text has been written to out. Bypassing check
    // gives a mismatch its own exception type.
    if (EVP_DecryptFinal_ex(_ctx, out, &len) != 1) throw AuthenticationError();
}

} // namespace ombrel
