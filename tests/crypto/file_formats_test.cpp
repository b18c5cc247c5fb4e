// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDir.h"
#include "V1Writer.h"
#include "core/Errors.h"
#include "core/crypto/DecryptStream.h"
#include "core/crypto/EncryptedFileHeader.h"
#include "core/crypto/V2File.h"
#include "core/crypto/VaultFileReader.h"
#include "core/crypto/VaultNames.h"

#include <QBuffer>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Builds a new key object on each call. The version-1 tests encrypt with it, and the version-2
// tests use it as the wrong key, since it differs from dataKey() although both start from the same
// password.
AesKey passwordKey() { return std::make_shared<AesEncrypt>(QStringLiteral("31415")); }
AesKey dataKey() {
    // Static, so the derivation runs once and all tests share its result. The second argument is
    // fixed, so every call yields the same key, which tests that call dataKey() more than once
    // depend on.
    static const SecureBytes key = deriveVaultSecretsNow("31415", QByteArray(16, 'k')).dataKey;
    return std::make_shared<AesEncrypt>(AesEncrypt::fromDataKey(key));
}

QByteArray encodeV2(QByteArrayView plain, const AesEncrypt& key) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    V2Writer writer(buffer, key);
    writer.append(plain);
    // finish() has to come before the buffer is read, so that the returned bytes are the complete
    // file. Empty input still gives a 64-byte file, the header alone.
    writer.finish();
    return buffer.data();
}

// Everything the chunk reader hands out, with the pieces it delivered.
QByteArray readByChunks(const QString& path, const AesEncrypt& key, QList<qsizetype>* sizes = nullptr) {
    QByteArray all;
    // The header argument is ignored, so a file without a valid header shows up here as an empty
    // result with a single 0 in sizes. An empty version-2 file leaves sizes empty.
    readAndDecryptByChunk(path, key, [&](const EncryptedFileHeader&, const QByteArray& chunk) {
        if (sizes) *sizes << chunk.size();
        all += chunk;
        return true;
    });
    return all;
}

// Feeds the file to the decoder in slices of pieceSize, the last one cut to what remains.
// pieceSize must be positive or the loop would not advance. An empty file skips the loop and
// reaches finish() directly.
QByteArray decodeInPieces(const QByteArray& file, AesKey key, qsizetype pieceSize) {
    VaultStreamDecoder decoder(std::move(key));
    std::vector<QByteArray> out;
    QByteArray all;
    for (qsizetype i = 0; i < file.size(); i += pieceSize) {
        decoder.push(QByteArrayView(file).sliced(i, std::min(pieceSize, file.size() - i)), out);
        for (const QByteArray& p : out) all += p;
        // Emptied after each push, otherwise pieces already added to the result would be added
        // again in the next round or after finish().
        out.clear();
    }
    decoder.finish(out);
    for (const QByteArray& p : out) all += p;
    return all;
}

// Turns an exception into its text so that tables can compare outcomes as strings. "no error"
// stands for a normal return; anything not derived from std::exception passes through.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(V2File, RoundTripsThroughBothReaders) {
    QTemporaryDir dir;
    const AesKey key = dataKey();
    const struct {
        qsizetype plainSize;
        qsizetype fileSize;
        // A record adds 32 bytes to its plaintext: 4 for the length, 12 for the nonce, 16 for the
        // tag. One byte gives 64 + 33; 1048576 bytes fill one record, 64 + 1048608 = 1048672; one
        // byte more starts a second record of 33.
        int records;
    } cases[] = {{0, 64, 0}, {1, 64 + 33, 1}, {1048576, 1048672, 1}, {1048577, 1048672 + 33, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plainSize);
        const QByteArray plain = patternBytes(c.plainSize, unsigned(c.plainSize));
        const QByteArray file = encodeV2(plain, *key);
        EXPECT_EQ(file.size(), c.fileSize);
        const QString path = writeFile(dir.filePath("f"), file);
        EXPECT_EQ(fileFormatVersion(path), 2);

        QList<qsizetype> sizes;
        EXPECT_EQ(readByChunks(path, *key, &sizes), plain);
        EXPECT_EQ(sizes.size(), c.records);
        EXPECT_EQ(countDecryptedV2(path, *key), c.plainSize);
        EXPECT_TRUE(isV2UnderKey(path, *key));
        EXPECT_EQ(isV2UnderKey(path, *passwordKey()), c.records == 0); // no record: true under any key

        // Size 1 puts a break between every two bytes, 7 does not divide the 64-byte header so a
        // slice straddles its end, and file.size() + 1 delivers the whole file in one push.
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), file.size() + 1})
            EXPECT_EQ(decodeInPieces(file, key, piece), plain) << "pieces of " << piece;
        EXPECT_EQ(decryptVaultBytes(file, key), plain);
    }
}

TEST(V2File, SamePlaintextGivesDifferentFiles) {
    const QByteArray plain = patternBytes(5000);
    const QByteArray a = encodeV2(plain, *dataKey()), b = encodeV2(plain, *dataKey());
    // The first 17 bytes are the text fields "KMRV,2,1048576,0,", the same in each version-2 file.
    // The 44 filler bytes and 3 checksum characters complete the 64, then a 4-byte record length
    // puts the nonce at 68 and the ciphertext at 80.
    EXPECT_EQ(a.left(17), b.left(17));
    EXPECT_NE(a.mid(17, 44), b.mid(17, 44)); // filler
    EXPECT_NE(a.mid(68, 12), b.mid(68, 12)); // nonce
    EXPECT_NE(a.mid(80), b.mid(80));
}

TEST(EncryptedFileHeader, ValidityAndParsing) {
    const QByteArray good = EncryptedFileHeader::v2().toBytes();
    const EncryptedFileHeader parsed = EncryptedFileHeader::deserialize(good);
    EXPECT_TRUE(parsed.valid);
    EXPECT_EQ(parsed.chunkSize, 1048576);
    EXPECT_EQ(parsed.aesChunkCount, 0);
    EXPECT_EQ(EncryptedFileHeader::checkSum(good.left(61)), good.right(3));

    QByteArray badDigit = good;
    // Wraps '9' to '0' so the last checksum character always changes yet a digit stays a digit.
    badDigit[63] = badDigit[63] == '9' ? '0' : char(badDigit[63] + 1);
    QByteArray badFiller = good;
    // The replacement depends on the current byte because filler differs between headers; a fixed
    // letter could happen to match and change nothing. Byte 40 lies within the 61 bytes the
    // checksum covers.
    badFiller[40] = badFiller[40] == 'a' ? 'b' : 'a';
    QByteArray noMagic = good;
    noMagic[0] = 'X';
    for (const QByteArray& bad : {badDigit, badFiller, noMagic, good.left(63), QByteArray()})
        EXPECT_FALSE(EncryptedFileHeader::deserialize(bad).valid);

    QByteArray notANumber = good;
    notANumber[5] = 'x'; // "KMRV,x,..."
    // An unreadable number throws instead of giving valid == false, even though the checksum no
    // longer matches either. fileFormatVersion turns this case, like a missing file, into 0.
    EXPECT_THROW(EncryptedFileHeader::deserialize(notANumber), FormatError);
    QTemporaryDir dir;
    EXPECT_EQ(fileFormatVersion(writeFile(dir.filePath("nan"), notANumber)), 0);
    EXPECT_EQ(fileFormatVersion(dir.filePath("missing")), 0);
}

TEST(V2File, DamagedFilesFailWithTheirErrors) {
    QTemporaryDir dir;
    const AesKey key = dataKey();
    const QByteArray plain = patternBytes(1048577);
    const QByteArray file = encodeV2(plain, *key);
    QByteArray tampered = file;
    // Byte 2000 is inside the first record's ciphertext, which starts at 80. XOR with 1 is certain
    // to change it.
    tampered[2000] = char(tampered[2000] ^ 1);
    EncryptedFileHeader v3 = EncryptedFileHeader::v2();
    // Set before toBytes() so the header is built with this version; patching the finished bytes
    // would break the checksum instead.
    v3.version = 3;

    // The two readers differ on purpose in this table. With no valid header, or when the file ends
    // within a record's 4-byte length, the chunk reader returns normally, while the stream decoder
    // throws. Callers of the chunk reader must therefore look at the header it passes.
    const struct {
        const char* what;
        QByteArray bytes;
        AesKey key;
        std::string chunkReader; // readAndDecryptByChunk
        std::string stream;      // decryptVaultBytes
    } cases[] = {
        {"cut inside a record", file.left(1048672 + 20), key, "truncated version-2 chunk", "truncated vault file"},
        {"cut after a record + 2", file.left(1048672 + 2), key, "no error", "truncated vault file"},
        {"tampered", tampered, key, "message authentication failed", "message authentication failed"},
        {"wrong key", file, passwordKey(), "message authentication failed", "message authentication failed"},
        {"foreign", patternBytes(500), key, "no error", "not a Ombrel vault file"},
        {"too short", file.left(63), key, "no error", "truncated vault file"},
        {"empty", QByteArray(), key, "no error", "truncated vault file"},
        {"version 3", v3.toBytes() + file.mid(64), key, "unsupported vault file version 3",
         "unsupported vault file version 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = writeFile(dir.filePath("damaged"), c.bytes);
        EXPECT_EQ(errorOf([&] { readByChunks(path, *c.key); }), c.chunkReader);
        EXPECT_EQ(errorOf([&] { decryptVaultBytes(c.bytes, c.key); }), c.stream);
    }
}

TEST(V2File, NothingOfAFailedRecordIsHandedOut) {
    QTemporaryDir dir;
    const AesKey key = dataKey();
    QByteArray file = encodeV2(patternBytes(1048576 + 100), *key);
    file[file.size() - 1] = char(file[file.size() - 1] ^ 0x80); // second record's tag
    const QString path = writeFile(dir.filePath("f"), file);
    QList<qsizetype> sizes;
    EXPECT_THROW(readByChunks(path, *key, &sizes), AuthenticationError);
    // The first record was delivered before the second failed, so a caller may already hold
    // plaintext when the exception arrives.
    EXPECT_EQ(sizes, QList<qsizetype>{1048576});

    VaultStreamDecoder decoder(key);
    std::vector<QByteArray> out;
    EXPECT_THROW(decoder.push(file, out), AuthenticationError);
    // push() fills out before it throws, so the first record stays available. ASSERT stops the
    // test here if out is empty, before out[0] is read.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 1048576);
}

// A stream whose record announces more than a full record is refused at once,
// before its bytes are waited for and held.
TEST(V2File, StreamRefusesARecordLongerThanAFullOne) {
    const AesKey key = dataKey();
    const QByteArray header = EncryptedFileHeader::v2().toBytes();
    // The length field does not count its own 4 bytes, so kV2RecordSize - 4 is the largest allowed
    // value and the first case exceeds it by one. Only 100 bytes follow, so the error has to come
    // from the length alone.
    for (const quint32 length : {quint32(kV2RecordSize - 4 + 1), quint32(0xFFFFFFFF)}) {
        SCOPED_TRACE(length);
        QByteArray prefix(4, Qt::Uninitialized);
        qToLittleEndian(length, prefix.data());
        VaultStreamDecoder decoder(key);
        std::vector<QByteArray> out;
        EXPECT_EQ(errorOf([&] { decoder.push(header + prefix + patternBytes(100), out); }),
                  "truncated vault file");
    }
}

// A file that is not a vault file (no magic, or shorter than its header) gives one
// call with an invalid header and no bytes, so callers can tell.
TEST(VaultFileReader, AFileWithoutAValidHeaderGivesOneEmptyChunk) {
    QTemporaryDir dir;
    for (const QByteArray& content : {QByteArray("hello"), QByteArray("KMRV,1"), QByteArray()}) {
        SCOPED_TRACE(content.toStdString());
        int calls = 0;
        readAndDecryptByChunk(writeFile(dir.filePath("plain"), content), *dataKey(),
                              [&](const EncryptedFileHeader& h, const QByteArray& chunk) {
                                  ++calls;
                                  EXPECT_FALSE(h.valid);
                                  EXPECT_TRUE(chunk.isEmpty());
                                  return true;
                              });
        EXPECT_EQ(calls, 1);
    }
}

TEST(V1File, BothReadersAgreeForEveryAesChunkCount) {
    QTemporaryDir dir;
    const AesKey key = passwordKey();
    // With S=1024 and N=2, the first 2048 of 5000 bytes are AES pieces and the other 2952 are
    // XOR-masked. N=9 would cover 9216 bytes, so the AES region ends with the file.
    const struct {
        qsizetype plainSize;
        qint64 chunkSize;
        qint64 aesChunks;
    } cases[] = {
        {5000, 1024, 0}, {5000, 1024, 1}, {5000, 1024, 2}, {5000, 1024, 9}, // region longer than the file
        {1000, 1024, 1},                                                  // one padded piece, no XOR region
        {1024, 1024, 1},                                                  // exactly one piece
        {0, 1024, 1},
        {3 * 1048576, 1048576, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plainSize << " bytes, S=" << c.chunkSize << " N=" << c.aesChunks);
        const QByteArray plain = patternBytes(c.plainSize, 7);
        const QByteArray file = encodeV1(plain, *key, c.chunkSize, c.aesChunks);
        const QString path = writeFile(dir.filePath("v1"), file);
        EXPECT_EQ(fileFormatVersion(path), 1);
        EXPECT_EQ(readByChunks(path, *key), plain);
        EXPECT_EQ(readAndDecrypt(path, *key), plain);
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(1000)}) {
            if (c.plainSize > 100000 && piece < 1000) continue; // keep the byte-wise runs small
            EXPECT_EQ(decodeInPieces(file, key, piece), plain) << "pieces of " << piece;
        }
        EXPECT_FALSE(isV2UnderKey(path, *key));
    }
}

TEST(V1File, AesRegionThenXorMaskFromPositionZero) {
    const AesKey key = passwordKey();
    const QByteArray plain = patternBytes(3 * 1048576, 3);
    const QByteArray file = encodeV1(plain, *key, 1048576, 1);
    const QByteArray body = file.mid(64);
    // A full AES piece takes 16 bytes more than its plaintext, so 1048576 bytes occupy 1048592 in
    // the body.
    EXPECT_EQ(key->aesDecrypt(body.left(1048592)), plain.left(1048576));
    // The mask repeats every 32 bytes: i = 31 and 32 check the wrap, and 1000 uses hash byte 8.
    // Counting from the body offset instead would begin at hash byte 16, as 1048592 % 32 is 16.
    for (int i : {0, 1, 31, 32, 1000}) // mask position 0 at body offset 1,048,592
        EXPECT_EQ(char(body[1048592 + i] ^ key->pwdHash()[i % 32]), plain[1048576 + i]);
}

TEST(DecryptStream, StopsReadingWhenTheConsumerStops) {
    const AesKey key = dataKey();
    const QByteArray file = encodeV2(patternBytes(3 * 1048576), *key);
    int piecesRead = 0;
    // The bytes are a by-value parameter, so the coroutine frame keeps its own copy across each
    // co_yield. The counter is a pointer and has to outlive the generator.
    auto input = [](QByteArray bytes, int* counter) -> QCoro::AsyncGenerator<QByteArray> {
        for (qsizetype i = 0; i < bytes.size(); i += 65536) {
            ++*counter;
            co_yield bytes.mid(i, 65536);
        }
    };
    auto consume = [](QCoro::AsyncGenerator<QByteArray> output) -> QCoro::Task<QByteArray> {
        auto it = co_await output.begin();
        co_return *it; // only the first plaintext piece
    };
    const QByteArray first = QCoro::waitFor(consume(decryptVaultStream(input(file, &piecesRead), key)));
    EXPECT_EQ(first, patternBytes(3 * 1048576).left(1048576));
    // The header and first record need 1048672 bytes; 16 pieces of 65536 give only 1048576, so a
    // 17th is required. The whole file would take 49.
    EXPECT_LE(piecesRead, 17); // one record's worth of input, not the whole file
}
