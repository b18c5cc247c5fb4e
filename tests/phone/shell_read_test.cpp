// SPDX-License-Identifier: GPL-3.0-or-later
// Reading phone files: whole, and as a stream with back-pressure.

#include "Await.h"
#include "PhoneLayouts.h"
#include "ShellFailure.h"
#include "TryWait.h"
#include "core/phone/ShellCalls.h"
#include "core/phone/ShellPhone.h"

#include <QThread>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

// Checks phone reads by running ShellPhone's coroutines to their end with await and comparing
// bytes, chunk sizes, call counts and failure texts. The parameterised tests run the same checks
// over a layout in memory and one of real folders; the others choose the kind they need, the
// memory one for its counters and its busy and short reads. The namespace is static state of
// ShellPhone, so it is set before the first call and set back to null at the end.
constexpr qsizetype MiB = 1024 * 1024;

// Every chunk of a stream, in order; a failure of the stream ends it.
QCoro::Task<QList<QByteArray>> collect(PhoneReadStream stream) {
    QList<QByteArray> chunks;
    auto gen = stream.chunks();
    // Both begin() and ++ are awaited because either may have to wait for a chunk. A failure is
    // thrown out of one of these awaits, so the caller gets the exception and not the chunks
    // gathered so far.
    for (auto it = co_await gen.begin(); it != gen.end(); co_await ++it)
        chunks.append(*it);
    co_return chunks;
}

QList<qsizetype> sizesOf(const QList<QByteArray>& chunks) {
    QList<qsizetype> sizes;
    for (const QByteArray& c : chunks)
        sizes.append(c.size());
    return sizes;
}

// Turns the outcome into one string that a test can compare; the task's result is dropped.
// ShellError is caught first, so that describe() words it even if it is a std::exception too.
template <class T> QString failureOf(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const ShellError& e) {
        return describe(e);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("no failure");
}

class PhoneReading : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        layout = makeLayout(GetParam());
        ShellPhone::setNamespace(layout->ns());
        phone =
            layout->folder(layout->device(QStringLiteral("Pixel 7")), QStringLiteral("Internal"));
    }
    // Runs while layout still exists, so ShellPhone has let go of the layout's namespace before
    // the member is destroyed.
    void TearDown() override { ShellPhone::setNamespace(nullptr); }

    std::unique_ptr<PhoneLayout> layout;
    QString phone;
};

TEST_P(PhoneReading, filesComeWholeAndInChunksOfOneMebibyte) {
    // Sizes on both sides of a chunk's end. 5 * MiB / 2 is 2621440 bytes: two chunks of 1048576
    // and a last one of 524288. An empty file gives no chunk at all, and a file of exactly 1 MiB
    // has no empty chunk after it.
    const std::vector<std::pair<qsizetype, QList<qsizetype>>> cases = {
        {0, {}},
        {1, {1}},
        {MiB - 1, {MiB - 1}},
        {MiB, {MiB}},
        {MiB + 1, {MiB, 1}},
        {5 * MiB / 2, {MiB, MiB, MiB / 2}},
    };
    for (const auto& [size, chunkSizes] : cases) {
        SCOPED_TRACE(size);
        const QByteArray bytes = patternBytes(size, unsigned(size));
        const QString id =
            layout->id(layout->file(phone, QStringLiteral("f%1.bin").arg(size), bytes));
        EXPECT_EQ(await(ShellPhone::readAll(id)), bytes);
        const QList<QByteArray> chunks = await(collect(ShellPhone::read(id)));
        EXPECT_EQ(sizesOf(chunks), chunkSizes);
        // The sizes alone would not notice chunks that were swapped or repeated; the joined bytes
        // do.
        EXPECT_EQ(chunks.join(), bytes);
    }
}

TEST_P(PhoneReading, idsAreTheBase64urlOfTheLocation) {
    const QString folder = layout->folder(phone, QStringLiteral("a b+c"));
    const QString file = layout->file(folder, QStringLiteral("x.db"), "db");
    const QList<ShellEntry> children = await(ShellPhone::list(layout->id(folder)));
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0], (ShellEntry{QStringLiteral("x.db"), layout->id(file), false, false}));
    // Base64 fills its last group with '=' when the input is not a multiple of three bytes; ids
    // leave that padding out.
    EXPECT_FALSE(children[0].id.contains(QLatin1Char('=')));
    const QList<ShellEntry> devices = await(ShellPhone::list(kThisPcId));
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].name, QStringLiteral("Pixel 7"));
    EXPECT_TRUE(devices[0].isFolder);
    EXPECT_FALSE(devices[0].isFileSystem);
    auto ns = layout->ns();
    // The device is found from a file three levels below it as well as from its own id. The root
    // lies above the devices, so it has no device name.
    EXPECT_EQ(detail::deviceName(*ns, layout->id(file)), QStringLiteral("Pixel 7"));
    EXPECT_EQ(detail::deviceName(*ns, devices[0].id), QStringLiteral("Pixel 7"));
    EXPECT_EQ(detail::deviceName(*ns, kThisPcId), std::nullopt);
}

// The strings choose the layout in makeLayout and end the test's name, where gtest takes letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Namespaces, PhoneReading, ::testing::Values("memory", "folder"),
                         [](const auto& p) { return p.param; });

// A file that went away between listing and reading, on real files.
TEST(FolderReading, aMissingFileFailsWithTheStreamBinding) {
    FolderLayout layout;
    ShellPhone::setNamespace(layout.ns());
    const QString storage =
        layout.folder(layout.device(QStringLiteral("Pixel 7")), QStringLiteral("Internal"));
    const QString gone = layout.file(storage, QStringLiteral("gone.bin"), "x");
    // The id is taken while the file exists, as a listing would have done, so the failure comes
    // from the read and not from making the id.
    const QString id = layout.id(gone);
    ASSERT_TRUE(QFile::remove(gone));
    EXPECT_EQ(
        failureOf(collect(ShellPhone::read(id))),
        QStringLiteral("BindToHandler(Stream) 0x80070002: the file was not found on the phone "
                       "(0x80070002)"));
    // An exception is required here: an empty result would look like an empty file.
    EXPECT_THROW(await(ShellPhone::readAll(id)), ShellError);
    // The queue goes on.
    EXPECT_EQ(await(ShellPhone::list(layout.id(storage))).size(), 0);
    ShellPhone::setNamespace(nullptr);
}

class MemoryReading : public ::testing::Test {
protected:
    using Node = MemoryPhoneNamespace::Node;
    void SetUp() override { ShellPhone::setNamespace(mem); }
    void TearDown() override { ShellPhone::setNamespace(nullptr); }

    // Declared before storage, whose initialiser uses it: members are initialised in the order of
    // their declaration.
    std::shared_ptr<MemoryPhoneNamespace> mem = std::make_shared<MemoryPhoneNamespace>();
    Node storage =
        mem->addFolder(mem->addFolder(MemoryPhoneNamespace::thisPc, QStringLiteral("Pixel 7")),
                       QStringLiteral("Internal"));
};

TEST_F(MemoryReading, exactlyOneMebibyteTakesOneReadCall) {
    const Node file = mem->addFile(storage, QStringLiteral("one.bin"), patternBytes(MiB));
    EXPECT_EQ(await(ShellPhone::readAll(mem->idOf(file))).size(), MiB);
    // The end has to be recognised without a second call that would bring no bytes.
    EXPECT_EQ(mem->readCalls(file), 1);
}

TEST_F(MemoryReading, shortReadsFillTheChunk) {
    const QByteArray bytes = patternBytes(2 * MiB + 10);
    const Node file = mem->addFile(storage, QStringLiteral("short.bin"), bytes);
    // At 300000 bytes a call, three calls bring 900000 of a chunk's 1048576 bytes, so a fourth is
    // needed. Passing on each call's bytes as they came would give chunks of 300000.
    mem->limitReadCalls(file, 300000);
    const QList<QByteArray> chunks = await(collect(ShellPhone::read(mem->idOf(file))));
    EXPECT_EQ(sizesOf(chunks), (QList<qsizetype>{MiB, MiB, 10}));
    EXPECT_EQ(chunks.join(), bytes);
    EXPECT_EQ(await(ShellPhone::readAll(mem->idOf(file))), bytes);
}

TEST_F(MemoryReading, aBusyDeviceIsWaitedForTwentyTimes) {
    struct Case {
        int busyOpens, busyReads;
        const char* failure; // null: the read succeeds
    };
    // The limit lies between 20 and 21, for opening and for reading alike: twenty busy answers are
    // waited out, the twenty-first is reported with the step that met it.
    const std::vector<Case> cases = {
        {19, 0, nullptr},
        {20, 0, nullptr},
        {21, 0,
         "BindToHandler(Stream) 0x800700aa: the phone is busy with another transfer (0x800700aa)"},
        {0, 20, nullptr},
        {0, 21, "IStream::Read 0x800700aa: the phone is busy with another transfer (0x800700aa)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.busyOpens << " busy opens, " << c.busyReads << " busy reads");
        // Two chunks: the busy count starts again for the second one.
        const QByteArray bytes = patternBytes(MiB + 5);
        const Node file = mem->addFile(storage, QStringLiteral("busy.bin"), bytes);
        const QString id = mem->idOf(file);
        const auto beBusy = [&] {
            mem->busyOnOpen(file, c.busyOpens);
            mem->busyOnRead(file, c.busyReads);
        };
        beBusy();
        if (c.failure) {
            EXPECT_EQ(failureOf(collect(ShellPhone::read(id))), QString::fromLatin1(c.failure));
            // Set again so that readAll meets as many busy answers as the stream did.
            beBusy();
            EXPECT_EQ(failureOf(ShellPhone::readAll(id)), QString::fromLatin1(c.failure));
        } else {
            EXPECT_EQ(await(ShellPhone::readAll(id)), bytes);
        }
    }
}

// The reader stays at most 8 chunks ahead of a consumer that does not take them, and
// stops within a chunk when the consumer leaves; the queue is free again after.
TEST_F(MemoryReading, aStreamHoldsBackAndStopsWhenDropped) {
    const Node file = mem->addFile(storage, QStringLiteral("big.bin"), patternBytes(40 * MiB));
    bool tookOne = false;
    bool left = false;
    // Without captures, all that the coroutine needs is in its parameters, which live in its own
    // frame.
    const auto takeOneThenWait = [](PhoneReadStream stream, bool* took,
                                    bool* done) -> QCoro::Task<void> {
        auto gen = stream.chunks();
        auto it = co_await gen.begin();
        *took = it != gen.end() && (*it).size() == MiB;
        // The timer lets the event loop go on between looks at the flag. The generator stays
        // alive, taking nothing more, until the loop ends.
        while (!*done) {
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(20));
            co_await pause;
        }
    };
    auto consumer = takeOneThenWait(ShellPhone::read(mem->idOf(file)), &tookOne, &left);
    TRY_VERIFY(tookOne);
    TRY_VERIFY(mem->readCalls(file) >= 8); // the worker fills the chunks it may hold
    QThread::msleep(300); // the worker would have read everything by now without the bound
    QCoreApplication::processEvents();
    const int readsWhileHeld = mem->readCalls(file);
    // One chunk taken and eight held make nine; the limit leaves room for one call more. Without a
    // bound it could be forty.
    EXPECT_LE(readsWhileHeld, 10);

    left = true;
    await(std::move(consumer)); // the generator is gone: the stream is cancelled
    const QList<ShellEntry> after = await(ShellPhone::list(mem->idOf(storage)));
    EXPECT_EQ(after.size(), 1);
    // One more call is allowed for a read that was already under way when the consumer left.
    EXPECT_LE(mem->readCalls(file), readsWhileHeld + 1);
}

TEST_F(MemoryReading, aStreamNeverListenedToReadsNothing) {
    const Node file = mem->addFile(storage, QStringLiteral("f.bin"), "bytes");
    { PhoneReadStream unused = ShellPhone::read(mem->idOf(file)); }
    // The listing gives a job left in the queue its chance to run first; after that, zero opens
    // means that none was queued.
    EXPECT_EQ(await(ShellPhone::list(mem->idOf(storage))).size(), 1);
    EXPECT_EQ(mem->opens(file), 0);
}

} // namespace
} // namespace ombrel::test
