/* SPDX-License-Identifier: GPL-3.0-or-later
 * The one Argon2id run of the native library and of the program's in-process path:
 * both compile this source, so both allocate, wipe and free the work area the same way,
 * and both take the vector compression path where the processor has one. */
#ifndef ARGON2ID_DERIVE_H
#define ARGON2ID_DERIVE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ARGON2ID_OK = 0,
    ARGON2ID_NO_MEMORY = -1,
    ARGON2ID_BAD_PARAMETERS = -2,
};

/* Argon2id (RFC 9106, version 0x13) without secret key or associated data, on one
 * thread. password and salt are only read. Needs at least 8 blocks per lane, a salt of
 * at least 8 bytes and an output of at least 4. Returns ARGON2ID_OK, or one of the
 * errors above; out is written only on success. */
int argon2id_derive(const uint8_t* password, uint32_t password_size, const uint8_t* salt,
                    uint32_t salt_size, uint32_t memory_kib, uint32_t passes, uint32_t lanes,
                    uint8_t* out, uint32_t out_size);

/* Whether argon2id_derive compresses blocks with this processor's 256-bit vector
 * unit (AVX2), its fastest path here; otherwise it runs portable code. */
int argon2id_uses_vector_unit(void);

/* argon2id_derive on the vector unit when vector_unit is set and the processor has one,
 * on the portable code otherwise: both give the same bytes, which tests check. */
int argon2id_derive_with(int vector_unit, const uint8_t* password, uint32_t password_size,
                         const uint8_t* salt, uint32_t salt_size, uint32_t memory_kib,
                         uint32_t passes, uint32_t lanes, uint8_t* out, uint32_t out_size);

/* A short English text for a result of argon2id_derive. */
const char* argon2id_error_text(int result);

#ifdef __cplusplus
}
#endif

#endif
