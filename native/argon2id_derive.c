#define _GNU_SOURCE
#include "argon2id_derive.h"

#include <argon2.h>
#include <string.h>
#include <sys/mman.h>

/* Work areas are mapped with transparent huge pages: first touches of fresh
 * 4 KiB pages cost more than the hashing itself on virtual machines. */
static int allocate_area(uint8_t** memory, size_t size) {
    void* p = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
    madvise(p, size, MADV_HUGEPAGE);
    *memory = (uint8_t*)p;
    return ARGON2_OK;
}

/* explicit_bzero is a wipe the compiler may not remove, at memset speed (a volatile
 * byte loop over the 64 MiB area costs tens of milliseconds per derivation). */
static void free_area(uint8_t* memory, size_t size) {
    explicit_bzero(memory, size);
    munmap(memory, size);
}

int argon2id_derive(const uint8_t* password, uint32_t password_size, const uint8_t* salt,
                    uint32_t salt_size, uint32_t memory_kib, uint32_t passes, uint32_t lanes,
                    uint8_t* out, uint32_t out_size) {
    argon2_context ctx;
    memset(&ctx, 0, sizeof ctx);
    ctx.out = out;
    ctx.outlen = out_size;
    /* The context takes writable pointers; without ARGON2_FLAG_CLEAR_PASSWORD and
     * ARGON2_FLAG_CLEAR_SECRET the library only reads them. */
    ctx.pwd = (uint8_t*)password;
    ctx.pwdlen = password_size;
    ctx.salt = (uint8_t*)salt;
    ctx.saltlen = salt_size;
    ctx.t_cost = passes;
    ctx.m_cost = memory_kib;
    ctx.lanes = lanes;
    ctx.threads = 1;
    ctx.version = ARGON2_VERSION_13;
    ctx.allocate_cbk = allocate_area;
    ctx.free_cbk = free_area;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    return argon2_ctx(&ctx, Argon2_id);
}
