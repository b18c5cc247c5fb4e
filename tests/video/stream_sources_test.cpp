// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "SyntheticStream.h"
#include "TempDir.h"
#include "TryWait.h"
#include "V1Writer.h"
#include "core/Errors.h"
#include "core/crypto/DecryptStream.h"
#include "core/crypto/V2File.h"
#include "core/store/DiskVaultFiles.h"
#include "core/video/StreamCacheSource.h"
#include "core/video/V2RecordSource.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Tests two ways of serving a video at arbitrary positions: decrypting just the record that is
// needed, and caching a stream that can only be read from the front. Reads mostly go through
// readAt, which waits for the coroutine and copies the result, and are compared with bytes known
// beforehand. For the cached stream the input's counters tell an answer from memory apart from a
// restart. Those tests finish with disposeAndRelease, which also checks that the input lets go of
// the source.
constexpr qint64 MiB = qint64(1) << 20;

AesKey keyOf(const char* password) {
    return std::make_shared<const AesEncrypt>(QString::fromLatin1(password));
}

QString writeV2(const QString& path, const QByteArray& plain, const AesEncrypt& key) {
    QFile file(path);
    // The helper returns only a path and cannot report a failure, so it ends the test program
    // instead.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    V2Writer writer(file, key);
    writer.append(plain);
    // Has to come before the file closes at the end of the function.
    writer.finish();
    return path;
}

// Copies the bytes out, so the result no longer depends on the source's memory. The reader number
// tells a cache whose window the read belongs to.
QByteArray readAt(VideoSource& source, qint64 position, qint64 count, qint64 reader = 1) {
    const VideoBytes bytes = await(source.read(position, count, reader));
    return bytes.bytes.toByteArray();
}

// Everything a direct reader gives when read from the start in steps of `step`.
QByteArray readWholeDirectly(DirectVideoReader& reader, qint64 step) {
    QByteArray all;
    for (;;) {
        // Advances by what arrived, not by the step, because a read may stop early at a record's
        // end. With a step of 300000, the fourth read starts at 900000 and gives 148576 bytes, up
        // to the 1 MiB boundary.
        const QByteArray piece = reader.read(all.size(), step).bytes.toByteArray();
        if (piece.isEmpty()) return all;
        all += piece;
    }
}

// Everything a source gives when read from the start in steps of `step`.
QByteArray readWhole(VideoSource& source, qint64 step) {
    QByteArray all;
    for (;;) {
        const QByteArray piece = readAt(source, all.size(), step);
        // An empty piece counts as the end, so a source that stops too soon shows up as a shorter
        // result in the comparison.
        if (piece.isEmpty()) return all;
        all += piece;
    }
}

class V2RecordSourceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    AesKey key = keyOf("1+2");
    // Writes to the same path each time, so a second call within a test replaces the earlier file.
    QString file(const QByteArray& plain) {
        return writeV2(dir.filePath(QStringLiteral("v.bin")), plain, *key);
    }
};

TEST_F(V2RecordSourceTest, SizeAndContentForEveryRecordLayout) {
    // Header only; one byte; one record less a byte, exactly full, one byte over; several.
    for (const qint64 n : {qint64(0), qint64(1), MiB - 1, MiB, MiB + 1, 3 * MiB + 5}) {
        SCOPED_TRACE(n);
        // The second argument differs for each size (0, 1, 5, 6, 7 and 23), so content left over
        // from the previous round would be noticed.
        const QByteArray plain = patternBytes(n, unsigned(n % 97));
        auto source = LocalV2Source::open(file(plain), key);
        EXPECT_EQ(await(source->size(0)), n);
        EXPECT_EQ(readWhole(*source, 300000), plain);
        EXPECT_TRUE(readAt(*source, n, 10).isEmpty());
        const auto direct = source->directReader();
        ASSERT_NE(direct, nullptr);
        EXPECT_EQ(readWholeDirectly(*direct, 300000), plain);
        EXPECT_TRUE(direct->read(n, 10).isEmpty());
        // From n = MiB on, one byte of record 0 remains at this position; for smaller n the
        // position is at or past the end.
        EXPECT_EQ(direct->read(MiB - 1, 10).size(), n >= MiB ? 1 : 0); // never past a record
        source->dispose();
        EXPECT_EQ(source->directReader(), nullptr);
    }
}

TEST_F(V2RecordSourceTest, AReadEndsAtTheRecordBoundary) {
    const QByteArray plain = patternBytes(2 * MiB + MiB / 2, 4);
    auto source = LocalV2Source::open(file(plain), key);
    // Ten bytes are asked for, but only one is left in record 0. The caller gets the rest by
    // reading again at the new position.
    EXPECT_EQ(readAt(*source, MiB - 1, 10), plain.mid(MiB - 1, 1));
    EXPECT_EQ(source->cachedIndex(), 0);
    EXPECT_EQ(readAt(*source, MiB, 10), plain.mid(MiB, 10));
    EXPECT_EQ(source->cachedIndex(), 1);
    // Backwards into record 0 again, then past the end of the last, shorter record.
    EXPECT_EQ(readAt(*source, 5, MiB), plain.mid(5, MiB - 5));
    // Exactly the end of the data; the next position lies beyond every record. Both give an empty
    // result, not an error.
    EXPECT_TRUE(readAt(*source, 2 * MiB + MiB / 2, 1).isEmpty());
    EXPECT_TRUE(readAt(*source, 7 * MiB, 1).isEmpty());
}

TEST_F(V2RecordSourceTest, AViewHandedOutSurvivesTheNextRecord) {
    const QByteArray plain = patternBytes(2 * MiB, 5);
    auto source = LocalV2Source::open(file(plain), key);
    // Read without readAt, which would copy at once and hide a view whose memory had gone.
    const VideoBytes first = await(source->read(0, 100, 1));
    const VideoBytes second = await(source->read(MiB, 100, 1));
    // Compared only after the second read has moved on to record 1: the first result must keep its
    // own record alive.
    EXPECT_EQ(first.bytes.toByteArray(), plain.left(100));
    EXPECT_EQ(second.bytes.toByteArray(), plain.mid(MiB, 100));
}

TEST_F(V2RecordSourceTest, WrongKeyAndTruncatedRecordsFailTheRead) {
    const QByteArray plain = patternBytes(2 * MiB, 6);
    const QString path = file(plain);
    auto wrongKey = LocalV2Source::open(path, keyOf("3+4"));
    // Opening with the wrong key succeeds; the error comes with the first read, on both the
    // asynchronous and the direct path.
    EXPECT_THROW(readAt(*wrongKey, 0, 10), AuthenticationError);
    EXPECT_THROW(wrongKey->directReader()->read(0, 10), AuthenticationError);

    // Cut in the middle of record 1: record 0 still reads, record 1 is truncated.
    QFile cut(path);
    // Keeps the 64-byte header, all of record 0 and 1000 bytes of record 1.
    ASSERT_TRUE(cut.resize(64 + kV2RecordSize + 1000));
    auto truncated = LocalV2Source::open(path, key);
    EXPECT_EQ(readAt(*truncated, 0, 10), plain.left(10));
    const auto direct = truncated->directReader();
    EXPECT_EQ(direct->read(0, 10).bytes.toByteArray(), plain.left(10));
    // Both paths have to report the same error with the same text, hence the try block, which can
    // look at the message.
    for (const bool isDirect : {false, true}) {
        try {
            if (isDirect) direct->read(MiB, 10);
            else readAt(*truncated, MiB, 10);
            ADD_FAILURE() << "no error";
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), "truncated video record");
        }
    }
}

TEST_F(V2RecordSourceTest, ReadsAfterDisposeAreEmpty) {
    auto source = LocalV2Source::open(file(patternBytes(1000, 7)), key);
    // Makes sure the file was readable, so that the empty result below can only come from the
    // dispose.
    ASSERT_FALSE(readAt(*source, 0, 10).isEmpty());
    source->dispose();
    EXPECT_TRUE(readAt(*source, 0, 10).isEmpty());
}

// ---- StreamCacheSource over synthetic streams -----------------------------------

std::shared_ptr<SyntheticStream> stream(qint64 total, qint64 pieceSize = MiB) {
    auto s = std::make_shared<SyntheticStream>();
    s->total = total;
    s->pieceSize = pieceSize;
    return s;
}

// syntheticBytes gives exactly `count` bytes, so a short read counts as a mismatch. Use it only
// for ranges that lie wholly within one piece of cached data and within the stream.
bool readMatches(VideoSource& source, qint64 position, qint64 count, qint64 reader = 1) {
    return readAt(source, position, count, reader) == syntheticBytes(position, count);
}

// Disposes the source as its player does; its input must then end and let it go,
// paused or not, or the source and everything it cached would stay for good.
void disposeAndRelease(std::shared_ptr<StreamCacheSource>& source) {
    source->dispose();
    // The caller's pointer must be the only one left. The input gives up its own through the event
    // loop, so the count is polled.
    TRY_VERIFY(source.use_count() == 1);
    source.reset();
}

TEST(StreamCacheSourceTest, HeadAnswersPositionZeroWithoutRestartingAndADroppedPositionRestarts) {
    auto input = stream(120 * MiB);
    auto source = StreamCacheSource::create(opener(input));
    // The input only runs forwards, so this pulls everything before 100 MiB through the cache,
    // where most of it is dropped again.
    EXPECT_TRUE(readMatches(*source, 100 * MiB, 4096));
    EXPECT_TRUE(readMatches(*source, 0, 4096));
    EXPECT_EQ(input->opened, 1);
    EXPECT_GT(input->produced, 100 * MiB);

    // Neither in the head nor in the reader's window any more, so the input has to be opened again
    // and run from the start.
    EXPECT_TRUE(readMatches(*source, 20 * MiB + 3, 4096));
    EXPECT_EQ(input->opened, 2);
    disposeAndRelease(source);
}

TEST(StreamCacheSourceTest, TheTailIsKeptOnlyOnceTheSizeIsKnown) {
    struct Case {
        qint64 hint;
        int openedAfterTailRead;
    };
    // With the hint, the tail is known to begin at 84 MiB and 85 MiB is still there: one opening.
    // Without it, that part is gone and a second opening is needed.
    for (const Case c : {Case{100 * MiB, 1}, Case{0, 2}}) {
        SCOPED_TRACE(c.hint);
        auto input = stream(100 * MiB);
        auto source = StreamCacheSource::create(opener(input));
        // Without a hint size() is not called at all: it would wait for the whole input and so
        // learn the size after all.
        if (c.hint) {
            EXPECT_EQ(await(source->size(c.hint)), c.hint);
        }
        EXPECT_TRUE(readMatches(*source, 100 * MiB - 100, 100));
        // 85 MiB is behind the reader's window but within the last 16 MiB.
        EXPECT_TRUE(readMatches(*source, 85 * MiB, 100));
        EXPECT_EQ(input->opened, c.openedAfterTailRead);
        disposeAndRelease(source);
    }
}

TEST(StreamCacheSourceTest, SizeWithAHintAnswersAtOnceWithoutOneWaitsForTheWholeInput) {
    auto input = stream(40 * MiB);
    input->waitEachPiece = true;
    auto hinted = StreamCacheSource::create(opener(input));
    // Deliberately not the real size of 40 MiB: getting it back shows that the hint is taken as it
    // is, without waiting for the input.
    EXPECT_EQ(await(hinted->size(12345)), 12345);
    EXPECT_FALSE(hinted->done());
    EXPECT_EQ(hinted->totalSize(), 12345);
    disposeAndRelease(hinted);

    // Shares the input with the first source, which has been released by now, so `produced` counts
    // this opening alone.
    auto unhinted = StreamCacheSource::create(opener(input));
    EXPECT_EQ(await(unhinted->size(0)), 40 * MiB);
    EXPECT_TRUE(unhinted->done());
    EXPECT_EQ(input->produced, 40 * MiB);
    disposeAndRelease(unhinted);
}

TEST(StreamCacheSourceTest, AnInputErrorEndsReadsOfMissingDataAndLeavesTheSizeUnknown) {
    auto input = stream(40 * MiB);
    // A multiple of the piece size, so exactly five pieces arrive before the error.
    input->failAfter = 5 * MiB;
    auto source = StreamCacheSource::create(opener(input));
    // Without a hint this waits for the input to end; after an error the answer is 0, for unknown.
    EXPECT_EQ(await(source->size(0)), 0);
    EXPECT_TRUE(readMatches(*source, MiB, 100)); // cached head
    // Data that never arrived gives an empty read, not an exception, and the failed input is not
    // opened again.
    EXPECT_TRUE(readAt(*source, 6 * MiB, 100).isEmpty());
    EXPECT_EQ(input->opened, 1);
    disposeAndRelease(source);
}

TEST(StreamCacheSourceTest, PendingReadsAndLaterReadsAreEmptyAfterDispose) {
    auto input = stream(400 * MiB);
    input->waitEachPiece = true;
    auto source = StreamCacheSource::create(opener(input));
    // Not awaited yet: the position is far ahead of the input, so the read is still waiting when
    // the source is disposed.
    auto pending = source->read(300 * MiB, 100, 1);
    ASSERT_TRUE(waitUntil([&] { return input->produced >= 3 * MiB; }, kHangGuardMs));
    source->dispose();
    // The dispose has to wake the waiting read, or this would hang.
    EXPECT_TRUE(await(std::move(pending)).isEmpty());
    EXPECT_TRUE(readAt(*source, 0, 100).isEmpty());
    EXPECT_EQ(source->cachedBytes(), 0);
    const qint64 producedAtDispose = input->produced;
    // The input hands a piece over per turn of the event loop: many turns, however long
    // they take, would each have brought one more had the source gone on pulling.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    // One piece may already have been on its way at the dispose.
    EXPECT_LE(input->produced, producedAtDispose + MiB);
    disposeAndRelease(source);
}

TEST(StreamCacheSourceTest, MemoryStaysWithinTheBoundWhileAReaderWalksAndJumpsBack) {
    constexpr qint64 kTotal = 300 * MiB;
    constexpr qint64 kBound = StreamCacheSource::kHead + StreamCacheSource::kTail +
                              StreamCacheSource::kBehind + StreamCacheSource::kAhead +
                              MiB; // + the piece that is arriving
    auto input = stream(kTotal);
    auto source = StreamCacheSource::create(opener(input));
    EXPECT_EQ(await(source->size(kTotal)), kTotal);
    qint64 most = 0;
    bool pausedAhead = false;
    auto visit = [&](qint64 position) {
        EXPECT_TRUE(readMatches(*source, position, 65536)) << position;
        // Let the input run as far as it may before looking.
        EXPECT_TRUE(waitUntil([&] { return source->paused() || source->done(); }, kHangGuardMs));
        most = std::max(most, source->cachedBytes());
        // True once the input has stopped no more than the allowed distance, plus one arriving
        // piece, ahead of the reader. One such visit is enough, as it cannot be expected after a
        // jump back into cached data.
        pausedAhead =
            pausedAhead ||
            (source->paused() && source->received() <= position + StreamCacheSource::kAhead + MiB);
    };
    for (qint64 position = 0; position < kTotal; position += 3 * MiB)
        visit(position);
    // Mixes jumps into dropped data with jumps forward and ends at the start, so the bound is also
    // checked across restarts.
    for (const qint64 back : {250 * MiB, 10 * MiB, 150 * MiB, 299 * MiB, 0 * MiB})
        visit(back);
    EXPECT_LE(most, kBound);
    EXPECT_GT(most, StreamCacheSource::kAhead); // the window really was filled
    EXPECT_TRUE(pausedAhead);
    disposeAndRelease(source);
}

TEST(StreamCacheSourceTest, ForgettingTheOnlyReaderDropsItsWindow) {
    auto input = stream(200 * MiB);
    auto source = StreamCacheSource::create(opener(input));
    EXPECT_TRUE(readMatches(*source, 100 * MiB, 100, 7));
    // The pause shows that the window ahead is full, so there is something to drop.
    ASSERT_TRUE(waitUntil([&] { return source->paused(); }, kHangGuardMs));
    EXPECT_GT(source->cachedBytes(), StreamCacheSource::kAhead);
    source->forgetReader(7);
    // Only the head remains: the size was never asked for and the input has not ended, so no tail
    // is kept.
    EXPECT_EQ(source->cachedBytes(), StreamCacheSource::kHead);
    disposeAndRelease(source);
}

// ---- a version-1 vault file, decrypted front to back ----------------------------

TEST(StreamCacheSourceTest, ServesAVersionOneFileInAnyOrder) {
    QTemporaryDir dir;
    const AesKey key = keyOf("5+6");
    const QByteArray plain = patternBytes(3 * MiB + 777, 8);
    const QString path = dir.filePath(QStringLiteral("v1.bin"));
    writeV1File(path, plain, *key);
    std::shared_ptr<VaultFiles> files = DiskVaultFiles::instance();
    auto source = StreamCacheSource::create(
        [files, path, key] { return decryptVaultStream(files->read(path), key); });
    EXPECT_EQ(await(source->size(0)), plain.size());
    // Near the end, back to the start, into the middle, then the last byte. Reads and mid() both
    // stop at the end of the data: 777 bytes from 3 MiB on, and one byte at the last position.
    for (const qint64 p : {qint64(3 * MiB), qint64(0), qint64(MiB + 5), qint64(plain.size() - 1)})
        EXPECT_EQ(readAt(*source, p, 5000), plain.mid(p, 5000)) << p;
    EXPECT_TRUE(readAt(*source, plain.size(), 10).isEmpty());
    disposeAndRelease(source);
}

} // namespace
