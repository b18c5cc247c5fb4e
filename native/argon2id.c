// SPDX-License-Identifier: GPL-3.0-or-later
#include "kelbrin.h"

#include "argon2id_derive.h"

// Passes its arguments straight to the derivation and reduces the result to 0 for success or -1
// for any failure, so refused parameters and a failed allocation look alike.
KB_EXPORT int32_t kb_argon2id(const uint8_t* password, uint32_t password_size, const uint8_t* salt,
                              uint32_t salt_size, uint32_t memory_kib, uint32_t passes,
                              uint32_t lanes, uint8_t* out, uint32_t out_size) {
    return argon2id_derive(password, password_size, salt, salt_size, memory_kib, passes, lanes,
                           out, out_size) == ARGON2ID_OK
               ? 0
               : -1;
}
