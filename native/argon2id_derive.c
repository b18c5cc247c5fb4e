// SPDX-License-Identifier: GPL-3.0-or-later
#define _GNU_SOURCE
#include "argon2id_derive.h"

#include "blake2b.h"

#include <string.h>
#include <sys/mman.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Only says that the AVX2 code can be compiled; whether it runs is decided per machine by
// argon2id_uses_vector_unit().
#define HAVE_AVX2_PATH 1
#endif

enum {
    BLOCK_WORDS = 128, /* one 1 KiB block */
    SYNC_POINTS = 4,   /* slices per pass */
    // One generated address block serves 128 consecutive columns, one 64-bit word each.
    ADDRESSES_PER_BLOCK = 128,
    ARGON2_VERSION = 0x13,
    ARGON2ID_TYPE = 2,
    MIN_SALT = 8,
    MIN_OUT = 4,
};

typedef struct {
    uint64_t v[BLOCK_WORDS];
} block;

/* ---- Work area ------------------------------------------------------------------ */

/* Work areas are mapped with transparent huge pages: first touches of fresh 4 KiB pages
 * cost more than the hashing itself on virtual machines. */
static block* allocate_area(size_t size) {
    void* p = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return NULL;
    // The advice is only a hint, so its result is ignored: without huge pages the area still
    // works, just more slowly.
    madvise(p, size, MADV_HUGEPAGE);
    return p;
}

/* explicit_bzero is a wipe the compiler may not remove, at memset speed (a volatile byte
 * loop over the 64 MiB area costs tens of milliseconds per derivation). */
static void free_area(block* memory, size_t size) {
    // The wipe has to come before the unmapping, and size must be the one the area was mapped
    // with.
    explicit_bzero(memory, size);
    munmap(memory, size);
}

/* ---- The compression function G ------------------------------------------------- */

static uint64_t rotr64(uint64_t x, unsigned n) {
    // n must lie between 1 and 63, since a shift by 64 is undefined in C; the callers pass 16, 24,
    // 32 and 63.
    return (x >> n) | (x << (64 - n));
}

/* BLAKE2b's addition with the 32-bit products that make Argon2 memory-hard to shortcut. */
static uint64_t blamka(uint64_t x, uint64_t y) {
    // Only the low halves are multiplied, and the 64-bit cast keeps their product whole; the sum
    // wraps modulo 2^64. For x = 2^32 + 3 and y = 5 the result is 2^32 + 8 + 2 * 3 * 5 = 2^32 +
    // 38.
    return x + y + 2 * (uint64_t)(uint32_t)x * (uint32_t)y;
}

// The arguments are assigned and evaluated several times, so they must be plain lvalues without
// side effects.
#define BLAMKA_G(a, b, c, d)                                                                       \
    do {                                                                                           \
        a = blamka(a, b);                                                                          \
        d = rotr64(d ^ a, 32);                                                                     \
        c = blamka(c, d);                                                                          \
        b = rotr64(b ^ c, 24);                                                                     \
        a = blamka(a, b);                                                                          \
        d = rotr64(d ^ a, 16);                                                                     \
        c = blamka(c, d);                                                                          \
        b = rotr64(b ^ c, 63);                                                                     \
    } while (0)

// Treats the sixteen words as a 4x4 matrix and mixes its columns, then its diagonals. It takes
// separate pointers because fill_block_portable also runs it over words that are not adjacent.
static void blamka_round(uint64_t* v0, uint64_t* v1, uint64_t* v2, uint64_t* v3, uint64_t* v4,
                         uint64_t* v5, uint64_t* v6, uint64_t* v7, uint64_t* v8, uint64_t* v9,
                         uint64_t* v10, uint64_t* v11, uint64_t* v12, uint64_t* v13,
                         uint64_t* v14, uint64_t* v15) {
    BLAMKA_G(*v0, *v4, *v8, *v12);
    BLAMKA_G(*v1, *v5, *v9, *v13);
    BLAMKA_G(*v2, *v6, *v10, *v14);
    BLAMKA_G(*v3, *v7, *v11, *v15);
    BLAMKA_G(*v0, *v5, *v10, *v15);
    BLAMKA_G(*v1, *v6, *v11, *v12);
    BLAMKA_G(*v2, *v7, *v8, *v13);
    BLAMKA_G(*v3, *v4, *v9, *v14);
}

/* next = G(prev, ref), or next ^= G(prev, ref) when with_xor (passes after the first). */
static void fill_block_portable(const block* prev, const block* ref, block* next, int with_xor) {
    // The work happens in local copies, so next may be the same block as prev or ref;
    // next_addresses relies on this. t keeps the input of the permutation for the final XOR.
    block r, t;
    for (int i = 0; i < BLOCK_WORDS; ++i) {
        r.v[i] = prev->v[i] ^ ref->v[i];
        t.v[i] = with_xor ? r.v[i] ^ next->v[i] : r.v[i];
    }
    uint64_t* w = r.v;
    // First the rows: each round takes 16 consecutive words.
    for (int i = 0; i < 8; ++i) {
        uint64_t* x = w + 16 * i;
        blamka_round(x, x + 1, x + 2, x + 3, x + 4, x + 5, x + 6, x + 7, x + 8, x + 9, x + 10,
                     x + 11, x + 12, x + 13, x + 14, x + 15);
    }
    // Then the columns, in pairs of adjacent words 16 apart: i = 1 takes words 2, 3, 18, 19 and so
    // on up to 114, 115.
    for (int i = 0; i < 8; ++i) {
        uint64_t* x = w + 2 * i;
        blamka_round(x, x + 1, x + 16, x + 17, x + 32, x + 33, x + 48, x + 49, x + 64, x + 65,
                     x + 80, x + 81, x + 96, x + 97, x + 112, x + 113);
    }
    // XORing the input back in keeps the result from being undone by running the rounds backwards.
    for (int i = 0; i < BLOCK_WORDS; ++i)
        next->v[i] = t.v[i] ^ r.v[i];
}

#ifdef HAVE_AVX2_PATH

/* The same function with four of a round's eight G's at once in 256-bit registers:
 * a, b, c, d hold words 0-3, 4-7, 8-11, 12-15 of the round's sixteen. */
#define AVX2_TARGET __attribute__((target("avx2")))

AVX2_TARGET static __m256i blamka4(__m256i x, __m256i y) {
    // The multiplication reads only the low 32 bits of each 64-bit lane, as the casts in blamka
    // do; adding the product twice doubles it.
    const __m256i xy = _mm256_mul_epu32(x, y);
    return _mm256_add_epi64(_mm256_add_epi64(x, y), _mm256_add_epi64(xy, xy));
}

AVX2_TARGET static void g4(__m256i* a, __m256i* b, __m256i* c, __m256i* d) {
    // The byte shuffles rotate right by whole bytes: for 24 bits, byte 0 of each little-endian
    // word comes from byte 3. The pattern appears twice because the shuffle works within each
    // 128-bit half.
    const __m256i rot24 = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, 3,
                                           4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
    const __m256i rot16 = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, 2,
                                           3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
    *a = blamka4(*a, *b);
    *d = _mm256_shuffle_epi32(_mm256_xor_si256(*d, *a), _MM_SHUFFLE(2, 3, 0, 1));
    *c = blamka4(*c, *d);
    *b = _mm256_shuffle_epi8(_mm256_xor_si256(*b, *c), rot24);
    *a = blamka4(*a, *b);
    *d = _mm256_shuffle_epi8(_mm256_xor_si256(*d, *a), rot16);
    *c = blamka4(*c, *d);
    // A right rotation by 63 is a left rotation by 1: x + x shifts left and x >> 63 brings the top
    // bit round to bit 0.
    const __m256i x = _mm256_xor_si256(*b, *c);
    *b = _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

AVX2_TARGET static void round4(__m256i* a, __m256i* b, __m256i* c, __m256i* d) {
    // Column step: lane k of the four registers holds words k, k + 4, k + 8 and k + 12.
    g4(a, b, c, d);
    /* Diagonals: words 5, 10, 15 (and so on) move under 0, 1, 2, 3. */
    *b = _mm256_permute4x64_epi64(*b, _MM_SHUFFLE(0, 3, 2, 1));
    *c = _mm256_permute4x64_epi64(*c, _MM_SHUFFLE(1, 0, 3, 2));
    *d = _mm256_permute4x64_epi64(*d, _MM_SHUFFLE(2, 1, 0, 3));
    // b now holds words 5, 6, 7, 4, c holds 10, 11, 8, 9 and d holds 15, 12, 13, 14, the same
    // diagonals as in blamka_round. The permutations after this call undo the earlier ones, so the
    // words return to their places.
    g4(a, b, c, d);
    *b = _mm256_permute4x64_epi64(*b, _MM_SHUFFLE(2, 1, 0, 3));
    *c = _mm256_permute4x64_epi64(*c, _MM_SHUFFLE(1, 0, 3, 2));
    *d = _mm256_permute4x64_epi64(*d, _MM_SHUFFLE(0, 3, 2, 1));
}

// Joins two words from each address into one register, because a column's words lie in pairs 16
// apart; store_pair is the reverse.
AVX2_TARGET static __m256i load_pair(const uint64_t* low, const uint64_t* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)low)),
        _mm_loadu_si128((const __m128i*)high), 1);
}

AVX2_TARGET static void store_pair(uint64_t* low, uint64_t* high, __m256i x) {
    _mm_storeu_si128((__m128i*)low, _mm256_castsi256_si128(x));
    _mm_storeu_si128((__m128i*)high, _mm256_extracti128_si256(x, 1));
}

AVX2_TARGET static void fill_block_avx2(const block* prev, const block* ref, block* next,
                                        int with_xor) {
    // Local copies again, so next may overlap an input just as in the portable version.
    __m256i r[32], t[32];
    const __m256i* p = (const __m256i*)prev->v;
    const __m256i* q = (const __m256i*)ref->v;
    __m256i* n = (__m256i*)next->v;
    for (int i = 0; i < 32; ++i) {
        r[i] = _mm256_xor_si256(_mm256_loadu_si256(p + i), _mm256_loadu_si256(q + i));
        t[i] = with_xor ? _mm256_xor_si256(r[i], _mm256_loadu_si256(n + i)) : r[i];
    }
    for (int i = 0; i < 8; ++i)
        round4(&r[4 * i], &r[4 * i + 1], &r[4 * i + 2], &r[4 * i + 3]);
    uint64_t* w = (uint64_t*)r;
    for (int i = 0; i < 8; ++i) {
        uint64_t* x = w + 2 * i;
        // a gets words 0, 1, 16, 17 counted from x, the same as v0 to v3 in the portable column
        // round; b, c and d follow in the same order.
        __m256i a = load_pair(x, x + 16), b = load_pair(x + 32, x + 48);
        __m256i c = load_pair(x + 64, x + 80), d = load_pair(x + 96, x + 112);
        round4(&a, &b, &c, &d);
        store_pair(x, x + 16, a);
        store_pair(x + 32, x + 48, b);
        store_pair(x + 64, x + 80, c);
        store_pair(x + 96, x + 112, d);
    }
    for (int i = 0; i < 32; ++i)
        _mm256_storeu_si256(n + i, _mm256_xor_si256(t[i], r[i]));
}

#endif

// Both fill functions must give identical blocks, as the choice between them may affect speed
// only. The last argument is with_xor.
typedef void (*fill_block_fn)(const block*, const block*, block*, int);

int argon2id_uses_vector_unit(void) {
#ifdef HAVE_AVX2_PATH
    // Asked at run time, since a build that contains the AVX2 code may run on a processor without
    // it.
    return __builtin_cpu_supports("avx2") ? 1 : 0;
#else
    return 0;
#endif
}

/* ---- Argon2id (RFC 9106) -------------------------------------------------------- */

static void store32(uint8_t* p, uint32_t v) {
    // Writes the low byte first whatever the host's byte order, so the hashed input is the same on
    // every machine.
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

static void hash_u32(ob_blake2b_state* s, uint32_t v) {
    uint8_t b[4];
    store32(b, v);
    ob_blake2b_update(s, b, sizeof b);
}

/* H' of RFC 9106: `in_count` inputs hashed to out_size bytes. */
static void long_hash(uint8_t* out, uint32_t out_size, const void* in, size_t in_size) {
    ob_blake2b_state s;
    uint8_t v[BLAKE2B_OUTBYTES];
    // The digest length is itself a BLAKE2b parameter, so a short output comes from a hash of
    // exactly that size, not from a truncated longer one.
    ob_blake2b_init(&s, out_size <= BLAKE2B_OUTBYTES ? out_size : BLAKE2B_OUTBYTES);
    hash_u32(&s, out_size);
    ob_blake2b_update(&s, in, in_size);
    if (out_size <= BLAKE2B_OUTBYTES) {
        ob_blake2b_final(&s, out);
        return;
    }
    ob_blake2b_final(&s, v);
    memcpy(out, v, BLAKE2B_OUTBYTES / 2);
    out += BLAKE2B_OUTBYTES / 2;
    uint32_t left = out_size - BLAKE2B_OUTBYTES / 2;
    // Each 64-byte digest gives its first 32 bytes, and the last one is used whole. For a
    // 1024-byte block that is 32 bytes above, 29 rounds of 32 here and a final 64. The loop leaves
    // between 33 and 64 bytes.
    while (left > BLAKE2B_OUTBYTES) {
        // The chain continues from the full digest, including the half that is not output.
        ob_blake2b(v, BLAKE2B_OUTBYTES, v, BLAKE2B_OUTBYTES);
        memcpy(out, v, BLAKE2B_OUTBYTES / 2);
        out += BLAKE2B_OUTBYTES / 2;
        left -= BLAKE2B_OUTBYTES / 2;
    }
    ob_blake2b(out, left, v, BLAKE2B_OUTBYTES);
    ob_blake2b_wipe(v, sizeof v);
}

static void block_from_bytes(block* b, const uint8_t* bytes) {
    for (int i = 0; i < BLOCK_WORDS; ++i) {
        uint64_t w = 0;
        // Starts from the highest byte so that the words are read as little-endian on any host.
        for (int k = 7; k >= 0; --k)
            w = (w << 8) | bytes[8 * i + k];
        b->v[i] = w;
    }
}

static void block_to_bytes(uint8_t* bytes, const block* b) {
    for (int i = 0; i < BLOCK_WORDS; ++i)
        for (int k = 0; k < 8; ++k)
            bytes[8 * i + k] = (uint8_t)(b->v[i] >> (8 * k));
}

// All lanes share one array: lane l starts at l * lane_length and consists of SYNC_POINTS
// segments. Filling changes the blocks but none of these fields.
typedef struct {
    block* memory;
    uint32_t passes, lanes, lane_length, segment_length, blocks;
    fill_block_fn fill_block;
} instance;

/* The reference block's column within its lane (RFC 9106, 3.4.1.2). */
static uint32_t reference_index(const instance* in, uint32_t pass, uint32_t slice, uint32_t index,
                                uint32_t pseudo_rand, int same_lane) {
    // Counts the blocks that may be referenced: finished segments and, in the same lane, this
    // segment's earlier blocks. The previous block is left out, being the other input already. The
    // count must not be 0; in the first slice this holds because index starts at 2, which gives an
    // area of 1.
    uint32_t area;
    if (pass == 0) {
        if (slice == 0)
            area = index - 1;
        else if (same_lane)
            area = slice * in->segment_length + index - 1;
        else
            area = slice * in->segment_length - (index == 0 ? 1 : 0);
    } else {
        if (same_lane)
            area = in->lane_length - in->segment_length + index - 1;
        else
            area = in->lane_length - in->segment_length - (index == 0 ? 1 : 0);
    }
    // Squaring favours recent blocks. With an area of 100 and pseudo_rand = 2^31, the square gives
    // 2^30, the product 25, and relative is 100 - 1 - 25 = 74, where an unsquared value would give
    // 49.
    uint64_t relative = pseudo_rand;
    relative = relative * relative >> 32;
    relative = area - 1 - ((uint64_t)area * relative >> 32);
    // In later passes the window starts at the oldest segment, the one after the current. With
    // segments of 4 columns in slice 1, start is 8, and a relative of 10 wraps to column 18 % 16 =
    // 2.
    const uint32_t start =
        pass != 0 && slice != SYNC_POINTS - 1 ? (slice + 1) * in->segment_length : 0;
    return (uint32_t)((start + relative) % in->lane_length);
}

static void next_addresses(const instance* in, block* address, block* input, const block* zero) {
    // The counter goes up before use, so the first address block is made with 1. G is then applied
    // twice, the second time with address as both input and output.
    ++input->v[6];
    in->fill_block(zero, input, address, 0);
    in->fill_block(zero, address, address, 0);
}

// Within a slice the lanes do not depend on each other, since a reference into another lane never
// reaches the current slice. The slices themselves must be filled in order.
static void fill_segment(const instance* in, uint32_t pass, uint32_t lane, uint32_t slice) {
    /* Argon2id: addresses independent of the data in the first half of the first pass. */
    const int independent = pass == 0 && slice < SYNC_POINTS / 2;
    // Set and read only when independent is true; otherwise they stay uninitialised.
    block address, input, zero;
    if (independent) {
        memset(&zero, 0, sizeof zero);
        memset(&input, 0, sizeof input);
        input.v[0] = pass;
        input.v[1] = lane;
        input.v[2] = slice;
        input.v[3] = in->blocks;
        input.v[4] = in->passes;
        input.v[5] = ARGON2ID_TYPE;
    }
    uint32_t start = 0;
    if (pass == 0 && slice == 0) {
        // Columns 0 and 1 already hold the blocks made from H0. As the loop then begins at 2, it
        // would not generate addresses until column 128, so the first set is made here.
        start = 2;
        if (independent) next_addresses(in, &address, &input, &zero);
    }
    uint32_t current = lane * in->lane_length + slice * in->segment_length + start;
    uint32_t previous =
        current % in->lane_length == 0 ? current + in->lane_length - 1 : current - 1;
    for (uint32_t i = start; i < in->segment_length; ++i, ++current, ++previous) {
        // Column 0 follows the lane's last block, so stepping previous on from there would leave
        // the lane. With 16 columns in lane 0, previous goes from 15 to 16 and is set back to 0
        // here.
        if (current % in->lane_length == 1) previous = current - 1;
        uint64_t pseudo_rand;
        if (independent) {
            if (i % ADDRESSES_PER_BLOCK == 0) next_addresses(in, &address, &input, &zero);
            pseudo_rand = address.v[i % ADDRESSES_PER_BLOCK];
        } else {
            pseudo_rand = in->memory[previous].v[0];
        }
        // The high 32 bits choose the lane and the low 32 bits the column.
        uint32_t ref_lane = (uint32_t)((pseudo_rand >> 32) % in->lanes);
        // No other lane has a finished segment yet.
        if (pass == 0 && slice == 0) ref_lane = lane;
        const uint32_t ref_index = reference_index(in, pass, slice, i, (uint32_t)pseudo_rand,
                                                   ref_lane == lane);
        const block* ref = in->memory + (uint64_t)in->lane_length * ref_lane + ref_index;
        // The first pass overwrites the block; later passes XOR into what the pass before left
        // there.
        in->fill_block(in->memory + previous, ref, in->memory + current, pass != 0);
    }
    if (independent) {
        ob_blake2b_wipe(&address, sizeof address);
        ob_blake2b_wipe(&input, sizeof input);
    }
}

static void first_hash(uint8_t h0[BLAKE2B_OUTBYTES], const uint8_t* password,
                       uint32_t password_size, const uint8_t* salt, uint32_t salt_size,
                       uint32_t memory_kib, uint32_t passes, uint32_t lanes, uint32_t out_size) {
    ob_blake2b_state s;
    ob_blake2b_init(&s, BLAKE2B_OUTBYTES);
    // The order and width of these fields are part of the algorithm, and each length precedes its
    // data. memory_kib goes in as requested: with one lane, 70 and 68 both fill 68 blocks yet give
    // different outputs.
    hash_u32(&s, lanes);
    hash_u32(&s, out_size);
    hash_u32(&s, memory_kib);
    hash_u32(&s, passes);
    hash_u32(&s, ARGON2_VERSION);
    hash_u32(&s, ARGON2ID_TYPE);
    hash_u32(&s, password_size);
    ob_blake2b_update(&s, password, password_size);
    hash_u32(&s, salt_size);
    ob_blake2b_update(&s, salt, salt_size);
    hash_u32(&s, 0); /* no secret key */
    hash_u32(&s, 0); /* no associated data */
    ob_blake2b_final(&s, h0);
}

int argon2id_derive(const uint8_t* password, uint32_t password_size, const uint8_t* salt,
                    uint32_t salt_size, uint32_t memory_kib, uint32_t passes, uint32_t lanes,
                    uint8_t* out, uint32_t out_size) {
    return argon2id_derive_with(argon2id_uses_vector_unit(), password, password_size, salt,
                                salt_size, memory_kib, passes, lanes, out, out_size);
}

// The tag does not depend on vector_unit, which is ignored where the processor has no AVX2. On any
// error return, out is left untouched.
int argon2id_derive_with(int vector_unit, const uint8_t* password, uint32_t password_size,
                         const uint8_t* salt, uint32_t salt_size, uint32_t memory_kib,
                         uint32_t passes, uint32_t lanes, uint8_t* out, uint32_t out_size) {
    // The limit on lanes keeps lanes * SYNC_POINTS within 32 bits, and eight blocks per lane give
    // each segment at least two, enough for the two starting blocks.
    if (lanes == 0 || lanes > 0xffffff || passes == 0 || salt_size < MIN_SALT ||
        out_size < MIN_OUT || (uint64_t)memory_kib < 8ULL * lanes)
        return ARGON2ID_BAD_PARAMETERS;
    // An empty password may come as a null pointer.
    if (!password && password_size) return ARGON2ID_BAD_PARAMETERS;

    instance in;
    in.passes = passes;
    in.lanes = lanes;
    // Rounds the memory down to whole segments: 100 KiB with 3 lanes gives segments of 8, lanes of
    // 32 and 96 blocks.
    in.segment_length = memory_kib / (lanes * SYNC_POINTS);
    in.lane_length = in.segment_length * SYNC_POINTS;
    in.blocks = in.lane_length * lanes;
    in.fill_block = fill_block_portable;
#ifdef HAVE_AVX2_PATH
    if (vector_unit && argon2id_uses_vector_unit()) in.fill_block = fill_block_avx2;
#else
    (void)vector_unit;
#endif
    const size_t area_size = (size_t)in.blocks * sizeof(block);
    // Catches a size that does not fit a 32-bit size_t and would otherwise be cut short.
    if ((uint64_t)in.blocks * sizeof(block) != area_size) return ARGON2ID_NO_MEMORY;
    in.memory = allocate_area(area_size);
    if (!in.memory) return ARGON2ID_NO_MEMORY;

    /* The first two blocks of each lane from H0, the lane's column and its index. */
    uint8_t seed[BLAKE2B_OUTBYTES + 8];
    uint8_t bytes[sizeof(block)];
    first_hash(seed, password, password_size, salt, salt_size, memory_kib, passes, lanes, out_size);
    for (uint32_t l = 0; l < lanes; ++l)
        for (uint32_t column = 0; column < 2; ++column) {
            // Only the last 8 bytes of the seed change from block to block; H0 in front of them
            // stays.
            store32(seed + BLAKE2B_OUTBYTES, column);
            store32(seed + BLAKE2B_OUTBYTES + 4, l);
            long_hash(bytes, sizeof bytes, seed, sizeof seed);
            block_from_bytes(in.memory + (uint64_t)l * in.lane_length + column, bytes);
        }
    ob_blake2b_wipe(seed, sizeof seed);

    // Every lane finishes a slice before the next one starts, because later slices may refer to it
    // in any lane.
    for (uint32_t pass = 0; pass < passes; ++pass)
        for (uint32_t slice = 0; slice < SYNC_POINTS; ++slice)
            for (uint32_t l = 0; l < lanes; ++l)
                fill_segment(&in, pass, l, slice);

    /* The tag: H' over the XOR of every lane's last block. */
    block last = in.memory[in.lane_length - 1];
    // Starts at 1, as last is already a copy of lane 0's final block.
    for (uint32_t l = 1; l < lanes; ++l) {
        const block* b = in.memory + (uint64_t)l * in.lane_length + in.lane_length - 1;
        for (int i = 0; i < BLOCK_WORDS; ++i)
            last.v[i] ^= b->v[i];
    }
    block_to_bytes(bytes, &last);
    long_hash(out, out_size, bytes, sizeof bytes);
    ob_blake2b_wipe(bytes, sizeof bytes);
    ob_blake2b_wipe(&last, sizeof last);
    free_area(in.memory, area_size);
    return ARGON2ID_OK;
}

const char* argon2id_error_text(int result) {
    switch (result) {
    case ARGON2ID_OK:
        return "no error";
    case ARGON2ID_NO_MEMORY:
        return "the work area cannot be allocated";
    // Any code not listed above also gets this text.
    default:
        return "parameters out of range";
    }
}
