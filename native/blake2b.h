/* SPDX-License-Identifier: GPL-3.0-or-later
 * BLAKE2b (RFC 7693) without key, as Argon2 uses it: the first hash of the inputs and
 * the variable-length hash that makes the first blocks and the tag. */
#ifndef BLAKE2B_H
#define BLAKE2B_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { BLAKE2B_BLOCKBYTES = 128, BLAKE2B_OUTBYTES = 64 };

typedef struct {
    uint64_t h[8];
    uint64_t t[2];
    uint8_t buf[BLAKE2B_BLOCKBYTES];
    size_t buflen;
    size_t outlen;
} ob_blake2b_state;

/* outlen: 1 to 64 bytes. */
void ob_blake2b_init(ob_blake2b_state* s, size_t outlen);
void ob_blake2b_update(ob_blake2b_state* s, const void* data, size_t n);
/* Writes outlen bytes and wipes the state. */
void ob_blake2b_final(ob_blake2b_state* s, uint8_t* out);
void ob_blake2b(uint8_t* out, size_t outlen, const void* in, size_t n);

/* Zeroes small secrets (hash states, single blocks) in a way the compiler keeps. */
void ob_blake2b_wipe(void* p, size_t n);

#ifdef __cplusplus
}
#endif

#endif
