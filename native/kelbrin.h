/* SPDX-License-Identifier: GPL-3.0-or-later
 * kelbrin: native services loaded by the Ombrel program at run time.
 *
 * Two services: Argon2id key derivation, and a bridge through which libmpv's stream
 * callbacks, running on libmpv's threads, obtain bytes from the program.
 *
 * Ownership across the boundary: buffers passed in by the program stay owned by the
 * program and are only read or filled during the call. The library owns its Argon2
 * work area, its per-stream records and the URI texts that kb_uri returns. */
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

/* ---- Argon2id ------------------------------------------------------------------ */

/* Argon2id (RFC 9106, version 0x13) without secret key or associated data.
 * password/salt: read during the call only; they stay owned by the caller.
 * memory_kib: work area in KiB (1 KiB blocks); passes; lanes.
 * out: out_size bytes, written only when the result is 0.
 * The work area is allocated by the call and overwritten with zeros before it is freed.
 * Returns 0 on success, -1 when the work area cannot be allocated (out is untouched).
 * Parameters are not validated: pass values Argon2id accepts (at least 8 blocks per
 * lane, out_size >= 4); values it refuses also give -1. Re-entrant: calls may run on
 * several threads at once. */
KB_EXPORT int32_t kb_argon2id(const uint8_t* password, uint32_t password_size, const uint8_t* salt,
                              uint32_t salt_size, uint32_t memory_kib, uint32_t passes,
                              uint32_t lanes, uint8_t* out, uint32_t out_size);

/* ---- Stream bridge ------------------------------------------------------------- */

/* Each stream libmpv opens through the bridge gets an id (1, 2, 3, ...; never reused
 * within a process). libmpv's calls become requests to the program's callback: */
enum {
    KB_REQUEST_OPEN = 1,  /* a = 0, b = 0; answer with kb_reply_open */
    KB_REQUEST_READ = 2,  /* a = read position, b = most bytes wanted; answer with
                             kb_reply_read */
    KB_REQUEST_CLOSE = 3, /* a = 0, b = 0; no answer: the id is gone once it arrives */
};

/* The program's request callback. It runs on a libmpv thread and must not block: it
 * hands the request over (for example posts it to the user-interface thread) and
 * returns. The answer may come from any thread, also from inside the callback itself,
 * before it returns. Several libmpv threads may call it at once. */
typedef void (*kb_request_fn)(uint64_t id, uint64_t code, uint64_t a, uint64_t b);

/* Layout-compatible with mpv_stream_cb_open_ro_fn of <mpv/stream_cb.h>. */
struct mpv_stream_cb_info;
typedef int (*kb_stream_open_fn)(void* user_data, char* uri, struct mpv_stream_cb_info* info);

/* Sets the request callback; every call replaces the previous one. NULL removes it:
 * opens then fail with MPV_ERROR_LOADING_FAILED (-13) and requests of open streams
 * fail with -1. */
KB_EXPORT void kb_init(kb_request_fn callback);

/* The open function to register with mpv_stream_cb_add_ro (user data is not used).
 * It copies the URI, sends KB_REQUEST_OPEN and blocks the calling libmpv thread until
 * the answer; on success it fills the mpv_stream_cb_info with the stream's read, seek,
 * size, close and cancel functions. A refused open sends KB_REQUEST_CLOSE for the id
 * and returns MPV_ERROR_LOADING_FAILED (-13).
 * Reads at or after the end return 0 without asking the program; seeks outside
 * [0, size] return MPV_ERROR_UNSUPPORTED (-18) and are never sent to the program.
 * Cancel (from any thread) wakes a waiting read with -1; every later request of that
 * stream also returns -1 without asking the program. */
KB_EXPORT kb_stream_open_fn kb_open_fn(void);

/* Answers the outstanding KB_REQUEST_OPEN of stream id: size >= 0 accepts the stream
 * with that many bytes, a negative value refuses it. Ignored when the id is unknown or
 * closed, or when that stream is not waiting for an open answer. */
KB_EXPORT void kb_reply_open(uint64_t id, int64_t size);

/* Answers the outstanding KB_REQUEST_READ of stream id.
 * length > 0: data holds length bytes; at most the read's byte count is copied into
 * libmpv's buffer during this call and the read returns that number.
 * length == 0: end of stream. length < 0: error, the read returns length.
 * data stays owned by the caller and may be freed (or wiped) as soon as this returns.
 * Ignored when the id is unknown or closed, or when that stream is not waiting for a
 * read answer (for example after a cancel). */
KB_EXPORT void kb_reply_read(uint64_t id, const uint8_t* data, int64_t length);

/* The URI that libmpv opened as stream id (zero-terminated UTF-8, owned by the
 * library). It stays valid until the stream is closed, which cannot happen before its
 * open request is answered: read it while handling KB_REQUEST_OPEN. An unknown or
 * closed id gives an empty text (never NULL). */
KB_EXPORT const char* kb_uri(uint64_t id);

#ifdef __cplusplus
}
#endif

#endif
