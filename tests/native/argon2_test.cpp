// SPDX-License-Identifier: GPL-3.0-or-later
#include "KelbrinLibrary.h"

#include "core/crypto/Argon2.h"

#include <argon2id_derive.h>

#include <argon2.h>
#include <gtest/gtest.h>

#include <thread>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Checks the library's Argon2id export against published answers, the in-process derivation and an
// independent implementation. A Derivation holds one set of inputs, and derive passes it to a
// loaded library and returns the output bytes. Further tests cover a work area too large to
// allocate, the vector and portable code run on the same inputs, the path that the unlock takes,
// and calls made at the same time.
struct Derivation {
    const char* name;
    QByteArray password, salt;
    std::uint32_t memoryKiB, passes, lanes, outSize;
    const char* expectedHex = nullptr; // a published or independently computed answer
};

void PrintTo(const Derivation& d, std::ostream* os) {
    *os << d.name;
}

// The output starts as zeros, so a caller can tell whether a failed call wrote into it. The return
// code is handed out only when asked for.
QByteArray derive(const KelbrinLibrary& kb, const Derivation& d, int* result = nullptr) {
    QByteArray out(qsizetype(d.outSize), '\0');
    const int rc = kb.argon2id(reinterpret_cast<const std::uint8_t*>(d.password.constData()),
                               std::uint32_t(d.password.size()),
                               reinterpret_cast<const std::uint8_t*>(d.salt.constData()),
                               std::uint32_t(d.salt.size()), d.memoryKiB, d.passes, d.lanes,
                               reinterpret_cast<std::uint8_t*>(out.data()), d.outSize);
    if (result) *result = rc;
    return out;
}

class KelbrinArgon2Derivation : public ::testing::TestWithParam<Derivation> {
protected:
    // gtest builds the fixture anew for each parameter, so every derivation runs in a freshly
    // loaded copy.
    KelbrinLibrary kb;
};

TEST_P(KelbrinArgon2Derivation, MatchesTheInProcessDerivation) {
    const Derivation& d = GetParam();
    int rc = -2;
    const QByteArray native = derive(kb, d, &rc);
    ASSERT_EQ(rc, 0);
    if (d.expectedHex) {
        EXPECT_EQ(native.toHex(), QByteArray(d.expectedHex));
    }
    if (d.lanes == kArgon2Lanes) { // the in-process path always uses the vault's lane count
        const SecureBytes inProcess =
            inProcessArgon2id(toSecureBytes(d.password), d.salt, d.memoryKiB, d.passes, d.outSize);
        EXPECT_EQ(native, view(inProcess).toByteArray());
    }
}

// An entry whose lane count differs from kArgon2Lanes needs an expectedHex, otherwise nothing but
// its return code is checked. EmptyPassword and ShortestSaltAndOutput touch Argon2's lower limits:
// 8 KiB for one lane, 8 bytes of salt and 4 bytes of output. The last argument turns the name into
// part of the test's name, so names must be unique and made of ASCII letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Kelbrin, KelbrinArgon2Derivation,
    ::testing::Values(
        // The Argon2 reference implementation's own test vector.
        Derivation{"ReferenceVector", "password", "somesalt", 65536, 2, 1, 32,
                   "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7"},
        // Vault parameters; answer from Debian's argon2 command-line tool.
        Derivation{"VaultParameters", "pw", "saltsaltsaltsalt", 65536, 3, 1, 64,
                   "ee12a5bfd54626884208667158f2565726efc826ce5d519c9a2bfeac47c5b4ee"
                   "d98d256f6deed093529516efbceb7d3c984b37aeae8d378ffdb6eba4059756a9"},
        // Four lanes, checked against the same tool (-p 4).
        Derivation{"FourLanes", "password", "somesalt", 1024, 1, 4, 32,
                   "c93a35dd35a0f4c5b2656292950cdb764733275b5d1eb95a434b242455a63f0d"},
        Derivation{"EmptyPassword", "", "SSSSSSSSSSSSSSSS", 8, 1, 1, 32},
        Derivation{"ShortestSaltAndOutput", "p\xc3\xa4sswo\xcc\x88rd\xe2\x9c\x93", "12345678", 256,
                   3, 1, 4},
        Derivation{"LongPasswordLongOutput", QByteArray(1000, 'x'), QByteArray(32, '\x01'), 1024, 1,
                   1, 128},
        Derivation{"CalculatorText", "\\frac{1}{2}+3", "0123456789abcdef", 4096, 2, 1, 64}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(KelbrinArgon2, ImpossibleWorkAreaGivesMinusOneAndWritesNothing) {
    KelbrinLibrary kb;
    const Derivation huge{"", "pw", "saltsaltsaltsalt", 0xffffffffu, 1, 1, 64}; // 4 TiB
    // Starts as success, so the -1 below must come from the call.
    int rc = 0;
    const QByteArray out = derive(kb, huge, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out, QByteArray(64, '\0'));
}

// The vector path, the portable path and Debian's libargon2 (an independent
// implementation) give the same bytes over lane counts, passes, sizes and lengths.
TEST(KelbrinArgon2, VectorAndPortablePathsMatchAnIndependentImplementation) {
    // Argon2 rounds memory down to a multiple of four blocks per lane: 1000 KiB with 3 lanes
    // becomes 996 blocks, 332 for each lane. An output of 65 bytes is one more than a BLAKE2b hash
    // holds, so it has to be put together from more than one hash.
    const Derivation cases[] = {
        {"vault", "\\frac{1}{3}", "saltsaltsaltsalt", 65536, 3, 1, 64},
        {"fewest blocks", "", "SSSSSSSS", 8, 1, 1, 4},
        {"blocks not a multiple of four lanes", "pw", "0123456789abcdef", 1000, 2, 3, 32},
        {"four lanes, long output", QByteArray(200, 'p'), QByteArray(40, 's'), 2048, 3, 4, 1024},
        {"output just over one hash", "x", "yyyyyyyyyyyyyyyy", 256, 1, 2, 65},
        {"many passes", "\xc3\x97\xc2\xb0", "saltsalt", 64, 9, 1, 100},
    };
    for (const Derivation& d : cases) {
        SCOPED_TRACE(d.name);
        const auto* pwd = reinterpret_cast<const std::uint8_t*>(d.password.constData());
        const auto* salt = reinterpret_cast<const std::uint8_t*>(d.salt.constData());
        QByteArray reference(qsizetype(d.outSize), '\0');
        // This function takes passes before memory, while argon2id_derive_with below takes memory
        // before passes. Both are plain integers, so the compiler would not notice a swap.
        ASSERT_EQ(argon2id_hash_raw(d.passes, d.memoryKiB, d.lanes, pwd, std::size_t(d.password.size()), salt,
                                    std::size_t(d.salt.size()), reference.data(), d.outSize),
                  ARGON2_OK);
        // The first argument of argon2id_derive_with selects the code: 0 for the portable path, 1
        // for the vector path. Each is compared with the reference, so a mistake common to both
        // would still show.
        for (const int vector : {0, 1}) {
            QByteArray out(qsizetype(d.outSize), '\0');
            ASSERT_EQ(argon2id_derive_with(vector, pwd, std::uint32_t(d.password.size()), salt,
                                           std::uint32_t(d.salt.size()), d.memoryKiB, d.passes, d.lanes,
                                           reinterpret_cast<std::uint8_t*>(out.data()), d.outSize),
                      ARGON2ID_OK);
            EXPECT_EQ(out.toHex(), reference.toHex()) << (vector ? "vector" : "portable");
        }
    }
}

// The unlock derives through the native export, found next to the program as the tests
// are, and on this machine's vector unit when it has one: the fastest path measured here.
TEST(KelbrinArgon2, TheUnlockTakesTheNativeVectorPath) {
    // Asked directly, because all paths give the same bytes and the result alone cannot tell which
    // one ran.
    EXPECT_EQ(argon2idPath(), Argon2Path::native);
    // The expected value is read from the processor at run time, so the test also holds on a
    // machine without AVX2.
    EXPECT_EQ(argon2id_uses_vector_unit(), __builtin_cpu_supports("avx2") ? 1 : 0);
    const QByteArray salt("saltsaltsaltsalt");
    const std::optional<SecureBytes> native = nativeArgon2id(secureUtf8(QStringLiteral("1+1")), salt);
    ASSERT_TRUE(native.has_value());
    // The unlock's entry point takes the password as text. Equal bytes show that it converts it to
    // UTF-8 and uses the same default parameters as the direct native call.
    EXPECT_EQ(view(argon2id(QStringLiteral("1+1"), salt)).toByteArray(), view(*native).toByteArray());
}

TEST(KelbrinArgon2, ConcurrentCallsEachGetTheirOwnResult) {
    KelbrinLibrary kb;
    std::vector<Derivation> inputs;
    for (int i = 0; i < 4; ++i)
        inputs.push_back({"", QByteArray("password ") + QByteArray::number(i), "saltsaltsaltsalt",
                          4096, 2, 1, 64});
    // Sized before the threads start: each one writes its own element and the vector never moves,
    // so no lock is needed.
    std::vector<QByteArray> parallel(inputs.size());
    std::vector<std::thread> threads;
    // The index is captured by value, since the loop changes it while threads are running.
    for (std::size_t i = 0; i < inputs.size(); ++i)
        threads.emplace_back([&, i] { parallel[i] = derive(kb, inputs[i]); });
    for (auto& t : threads)
        t.join();
    // The same inputs are derived again one after another, and work areas shared between the
    // parallel calls would show as a difference.
    for (std::size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(parallel[i], derive(kb, inputs[i])) << i;
    // Guards the comparison above, which would also pass if the password had no effect on the
    // output.
    EXPECT_NE(parallel[0], parallel[1]);
}

} // namespace
