/* The one Argon2id run of the native library and of the program's in-process path:
 * both compile this source, so both allocate, wipe and free the work area the same way. */
#ifndef ARGON2ID_DERIVE_H
#define ARGON2ID_DERIVE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Argon2id (version 0x13) without secret key or associated data, on one thread.
 * password and salt are only read. Returns the Argon2 library's result code
 * (ARGON2_OK on success); out is written only on success. */
int argon2id_derive(const uint8_t* password, uint32_t password_size, const uint8_t* salt,
                    uint32_t salt_size, uint32_t memory_kib, uint32_t passes, uint32_t lanes,
                    uint8_t* out, uint32_t out_size);

#ifdef __cplusplus
}
#endif

#endif
