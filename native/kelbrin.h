/* kelbrin: native services loaded by the Ombrel program at run time. */
#ifndef KELBRIN_H
#define KELBRIN_H

#include <stdint.h>

#if defined(_WIN32)
#define KB_EXPORT __declspec(dllexport)
#else
#define KB_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Argon2id (RFC 9106, version 0x13) without secret key or associated data.
 * password/salt: read during the call only; they stay owned by the caller.
 * memory_kib: work area in KiB (1 KiB blocks); passes; lanes.
 * out: out_size bytes, written only when the result is 0.
 * The work area is allocated by the call and overwritten with zeros before it is freed.
 * Returns 0 on success, -1 when the work area cannot be allocated.
 * Parameters are not validated: pass values Argon2id accepts (at least 8 blocks per
 * lane, out_size >= 4). Re-entrant: calls may run on several threads at once. */
KB_EXPORT int32_t kb_argon2id(const uint8_t* password, uint32_t password_size, const uint8_t* salt,
                              uint32_t salt_size, uint32_t memory_kib, uint32_t passes,
                              uint32_t lanes, uint8_t* out, uint32_t out_size);

#ifdef __cplusplus
}
#endif

#endif
