#include "crypto/Argon2.h"

#include "Errors.h"
#include "crypto/NativeLibrary.h"
#include "crypto/Workers.h"

#include <argon2.h>
#include <sys/mman.h>

#include <mutex>

namespace ombrel {

namespace {

// The work area is mapped with transparent huge pages: first touches of fresh
// 4 KiB pages are expensive on these machines and dominate the derivation.
int allocateWorkArea(std::uint8_t** memory, std::size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
    madvise(p, size, MADV_HUGEPAGE);
    *memory = static_cast<std::uint8_t*>(p);
    return ARGON2_OK;
}

void freeWorkArea(std::uint8_t* memory, std::size_t size) {
    OPENSSL_cleanse(memory, size);
    munmap(memory, size);
}

} // namespace

KbArgon2idFn _load() {
    static KbArgon2idFn fn = nullptr;
    static std::once_flag once;
    std::call_once(once, [] { fn = reinterpret_cast<KbArgon2idFn>(resolveNativeExport("kb_argon2id")); });
    return fn;
}

std::optional<SecureBytes> nativeArgon2id(const SecureBytes& password, QByteArrayView salt) {
    const KbArgon2idFn fn = _load();
    if (!fn) return std::nullopt;
    SecureBytes out(kArgon2OutputSize);
    const int rc = fn(password.data(), std::uint32_t(password.size()),
                      reinterpret_cast<const std::uint8_t*>(salt.data()), std::uint32_t(salt.size()),
                      kArgon2MemoryKiB, kArgon2Passes, kArgon2Lanes, out.data(), kArgon2OutputSize);
    if (rc != 0) return std::nullopt;
    return out;
}

SecureBytes inProcessArgon2id(const SecureBytes& password, QByteArrayView salt,
                              std::uint32_t memoryKiB, std::uint32_t passes,
                              std::uint32_t outSize) {
    SecureBytes out(outSize);
    SecureBytes pwd = password; // argon2_context takes non-const pointers
    QByteArray saltCopy = salt.toByteArray();
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = outSize;
    ctx.pwd = pwd.data();
    ctx.pwdlen = std::uint32_t(pwd.size());
    ctx.salt = reinterpret_cast<std::uint8_t*>(saltCopy.data());
    ctx.saltlen = std::uint32_t(saltCopy.size());
    ctx.t_cost = passes;
    ctx.m_cost = memoryKiB;
    ctx.lanes = kArgon2Lanes;
    ctx.threads = 1;
    ctx.version = ARGON2_VERSION_13;
    ctx.allocate_cbk = allocateWorkArea;
    ctx.free_cbk = freeWorkArea;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    const int rc = argon2_ctx(&ctx, Argon2_id);
    if (rc != ARGON2_OK)
        throw OmbrelError(QStringLiteral("Argon2id failed: ") + QString::fromUtf8(argon2_error_message(rc)));
    return out;
}

SecureBytes argon2id(const QString& password, QByteArrayView salt) {
    const SecureBytes pwd = secureUtf8(password);
    if (auto native = nativeArgon2id(pwd, salt)) return std::move(*native);
    return inProcessArgon2id(pwd, salt);
}

QCoro::Task<SecureBytes> argon2idAsync(QString password, QByteArray salt) {
    // Named, not written inside the co_await: GCC 12 would destroy its captures twice.
    auto job = [password, salt] { return argon2id(password, salt); };
    co_return co_await runOnWorker(derivationPool(), std::move(job));
}

} // namespace ombrel
