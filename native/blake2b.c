// SPDX-License-Identifier: GPL-3.0-or-later
#include "blake2b.h"

#include <string.h>

// Hashes input of any length into a digest of 1 to 64 bytes while buffering at most one block. A
// caller runs init, then update as often as needed, then final, all on one state; the one-shot
// call does this on a local state. Input gathers in the state's buffer, and a full block is mixed
// into the chaining words together with the running byte count. Final pads and compresses the last
// block, then wipes the state, so hashing again needs a new init.
static const uint64_t blake2b_iv[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

// Rows 10 and 11 repeat rows 0 and 1, so the round number indexes the table directly.
static const uint8_t blake2b_sigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

// n must be 1 to 63: at 0 the left shift would be by 64, which C leaves undefined.
static uint64_t rotr64(uint64_t x, unsigned n) {
    return (x >> n) | (x << (64 - n));
}

// Assembling single bytes gives little-endian order on every host and needs no alignment of p.
static uint64_t load64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

static void store64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

#define B2B_G(a, b, c, d, x, y)                                                                    \
    do {                                                                                           \
        a = a + b + (x);                                                                           \
        d = rotr64(d ^ a, 32);                                                                     \
        c = c + d;                                                                                 \
        b = rotr64(b ^ c, 24);                                                                     \
        a = a + b + (y);                                                                           \
        d = rotr64(d ^ a, 16);                                                                     \
        c = c + d;                                                                                 \
        b = rotr64(b ^ c, 63);                                                                     \
    } while (0)

static void compress(ob_blake2b_state* s, const uint8_t* block, int last) {
    uint64_t m[16], v[16];
    for (int i = 0; i < 16; ++i)
        m[i] = load64(block + 8 * i);
    for (int i = 0; i < 8; ++i) {
        v[i] = s->h[i];
        v[i + 8] = blake2b_iv[i];
    }
    v[12] ^= s->t[0];
    v[13] ^= s->t[1];
    // Inverting this word only for the last block makes its compression differ from that of the
    // same bytes in mid-stream.
    if (last) v[14] = ~v[14];
    for (int r = 0; r < 12; ++r) {
        const uint8_t* sg = blake2b_sigma[r];
        B2B_G(v[0], v[4], v[8], v[12], m[sg[0]], m[sg[1]]);
        B2B_G(v[1], v[5], v[9], v[13], m[sg[2]], m[sg[3]]);
        B2B_G(v[2], v[6], v[10], v[14], m[sg[4]], m[sg[5]]);
        B2B_G(v[3], v[7], v[11], v[15], m[sg[6]], m[sg[7]]);
        // The first four mixes work on the columns of v seen as a 4x4 matrix, these four on its
        // diagonals, so changes spread across columns.
        B2B_G(v[0], v[5], v[10], v[15], m[sg[8]], m[sg[9]]);
        B2B_G(v[1], v[6], v[11], v[12], m[sg[10]], m[sg[11]]);
        B2B_G(v[2], v[7], v[8], v[13], m[sg[12]], m[sg[13]]);
        B2B_G(v[3], v[4], v[9], v[14], m[sg[14]], m[sg[15]]);
    }
    for (int i = 0; i < 8; ++i)
        s->h[i] ^= v[i] ^ v[i + 8];
}

static void add_to_counter(ob_blake2b_state* s, uint64_t n) {
    s->t[0] += n;
    // An unsigned sum smaller than n has wrapped, so the carry goes into the high word.
    if (s->t[0] < n) ++s->t[1];
}

void ob_blake2b_init(ob_blake2b_state* s, size_t outlen) {
    memset(s, 0, sizeof *s);
    for (int i = 0; i < 8; ++i)
        s->h[i] = blake2b_iv[i];
    // The digest length enters the starting state, 32 giving 0x01010020, so a shorter digest is
    // not a prefix of a longer one.
    s->h[0] ^= 0x01010000ULL ^ (uint64_t)outlen;
    s->outlen = outlen;
}

void ob_blake2b_update(ob_blake2b_state* s, const void* data, size_t n) {
    const uint8_t* in = data;
    while (n > 0) {
        /* A full buffer is compressed only once more input follows: the last block
         * must be compressed as the last one. */
        if (s->buflen == BLAKE2B_BLOCKBYTES) {
            add_to_counter(s, BLAKE2B_BLOCKBYTES);
            compress(s, s->buf, 0);
            s->buflen = 0;
        }
        size_t take = BLAKE2B_BLOCKBYTES - s->buflen;
        if (take > n) take = n;
        memcpy(s->buf + s->buflen, in, take);
        s->buflen += take;
        in += take;
        n -= take;
    }
}

void ob_blake2b_final(ob_blake2b_state* s, uint8_t* out) {
    uint8_t full[BLAKE2B_OUTBYTES];
    // Counts only real input, not padding. After 200 bytes, update has compressed 128 and left 72:
    // the counter becomes 200 and 56 zero bytes fill the block. Empty input still compresses one
    // zero block, with count 0.
    add_to_counter(s, s->buflen);
    memset(s->buf + s->buflen, 0, BLAKE2B_BLOCKBYTES - s->buflen);
    compress(s, s->buf, 1);
    for (int i = 0; i < 8; ++i)
        store64(full + 8 * i, s->h[i]);
    memcpy(out, full, s->outlen);
    ob_blake2b_wipe(full, sizeof full);
    ob_blake2b_wipe(s, sizeof *s);
}

void ob_blake2b(uint8_t* out, size_t outlen, const void* in, size_t n) {
    ob_blake2b_state s;
    ob_blake2b_init(&s, outlen);
    ob_blake2b_update(&s, in, n);
    ob_blake2b_final(&s, out);
}

void ob_blake2b_wipe(void* p, size_t n) {
    volatile uint8_t* v = p;
    while (n--)
        *v++ = 0;
}
