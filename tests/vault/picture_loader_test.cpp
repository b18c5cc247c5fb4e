// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "FileDamage.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "core/store/DiskVaultFiles.h"
#include "core/vault/PictureLoader.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// A vault read from somewhere other than this PC: the same files, reached only
// through whole-file reads, as a phone hands them over.
class FarVaultFiles : public VaultFiles {
public:
    QCoro::Task<QList<VaultDirEntry>> list(QString path) override {
        return DiskVaultFiles::instance()->list(path);
    }
    QCoro::AsyncGenerator<QByteArray> read(QString path) override {
        return DiskVaultFiles::instance()->read(path);
    }
    QCoro::Task<QByteArray> readAll(QString path) override {
        // Counted so that a test can prove the picture came through a whole-file read and that
        // each load made just one.
        ++readAlls;
        return DiskVaultFiles::instance()->readAll(path);
    }
    QCoro::Task<bool> isDir(QString path) override {
        return DiskVaultFiles::instance()->isDir(path);
    }
    QCoro::Task<std::shared_ptr<Persistence>> openDatabase(QString vaultPath, DatabaseCopyProgress onProgress) override {
        return DiskVaultFiles::instance()->openDatabase(std::move(vaultPath), std::move(onProgress));
    }
    // Nothing to release: the reads go to the shared DiskVaultFiles instance, which this object
    // does not own.
    QCoro::Task<void> close() override { co_return; }
    std::optional<QString> sourceName() const override { return QStringLiteral("phone"); }
    int readAlls = 0;
};

// One combination to test. The name becomes part of the gtest name, so it must be unique and made
// of letters, digits and underscores.
struct Flavour {
    const char* name;
    VaultKind kind;
    int format;
    bool onThisPc;
};

class PictureLoaderTest : public ::testing::TestWithParam<Flavour> {
protected:
    void SetUp() override {
        vault.emplace(dir.filePath("data"), QStringLiteral("271828"), GetParam().kind,
                      GetParam().format);
        // The pointer far is set only for the phone flavours and stays null otherwise; tests check
        // it before they look at the read counter.
        if (GetParam().onThisPc)
            files = DiskVaultFiles::instance();
        else
            files = far = std::make_shared<FarVaultFiles>();
    }
    // Stores the content as a new item in the vault's root and returns the path of its encrypted
    // file, ready to be loaded or damaged.
    QString add(const QByteArray& content) {
        return vault->itemPath(
            vault->addFile(vault->name(), QStringLiteral("/sdcard/p.jpg"), content));
    }
    // Waits for the loading to end. An exception from the task comes out here, which the damage
    // test relies on.
    LoadedPicture load(const QString& path, int maxWidth) {
        return await(loadVaultPicture(files, path, vault->key(), maxWidth));
    }

    // Has to outlive the vault built inside it, hence its place before it.
    QTemporaryDir dir;
    std::optional<VaultBuilder> vault;
    std::shared_ptr<VaultFiles> files;
    std::shared_ptr<FarVaultFiles> far;
};

TEST_P(PictureLoaderTest, DecryptsTheWholeFileAndDecodesNoWiderThanAsked) {
    // The sides are 4:3, so a limit of 400 gives 1200 * 400 / 1600 = 300 for the height, and 1000
    // gives 750.
    const QByteArray jpeg = makeJpeg(1600, 1200, 3);
    const QString path = add(jpeg);
    const struct {
        int maxWidth;
        QSize expected;
    } cases[] = {
        {400, {400, 300}},    // scaled while decoding
        {1000, {1000, 750}},  // a width that is no power-of-two fraction
        {1600, {1600, 1200}}, // exactly its width
        {4000, {1600, 1200}}, // a smaller picture keeps its size
        {0, {1600, 1200}},    // no screen known: full size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxWidth);
        const LoadedPicture picture = load(path, c.maxWidth);
        // The limit touches only the decoded image; the decrypted bytes are the complete original
        // at every width.
        EXPECT_EQ(picture.bytes, jpeg);
        EXPECT_EQ(picture.image.size(), c.expected);
    }
    if (far) {
        // One whole-file read per load, so five for the five widths.
        EXPECT_EQ(far->readAlls, int(std::size(cases)));
    }
}

TEST_P(PictureLoaderTest, BytesThatAreNoPictureComeBackWithoutAnImage) {
    const QByteArray text = patternBytes(5000, 4);
    const LoadedPicture picture = load(add(text), 800);
    EXPECT_EQ(picture.bytes, text);
    // Content that cannot be decoded is no error: the bytes are still delivered and the image is
    // null.
    EXPECT_TRUE(picture.image.isNull());
}

TEST_P(PictureLoaderTest, DamagedOrMissingFilesGiveNoBytes) {
    const QByteArray jpeg = makeJpeg(300, 200, 5);
    // Each damage either throws or yields no bytes; never a picture.
    for (const FileDamage& c : kFileDamages) {
        SCOPED_TRACE(c.name);
        // Every damage starts from a newly added, intact file, so no damage builds on an earlier
        // one.
        const QString path = add(jpeg);
        c.apply(path);
        // Throwing is an accepted result, so the handler is empty. If nothing is thrown, both the
        // bytes and the image must be empty.
        try {
            const LoadedPicture picture = load(path, 800);
            EXPECT_TRUE(picture.bytes.isEmpty());
            EXPECT_TRUE(picture.image.isNull());
        } catch (const std::exception&) {
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PictureLoaderTest,
    ::testing::Values(Flavour{"legacyV1OnThisPc", VaultKind::legacy, 1, true},
                      Flavour{"version3V2OnThisPc", VaultKind::v3, 2, true},
                      Flavour{"legacyV1FromAPhone", VaultKind::legacy, 1, false},
                      Flavour{"version3V2FromAPhone", VaultKind::v3, 2, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DecodePictureScaled, TheWidthLimitAppliesToThePictureAsShown) {
    // A picture stored 1200 x 400 whose file says "turn a quarter": shown 400 x 1200.
    QImage stored(1200, 400, QImage::Format_RGB32);
    stored.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Has to be set before write(), which stores the turn in the file along with the pixels.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(stored));
    // The shown width of 400 is halved to 200, so 1200 becomes 600. Limiting the stored width of
    // 1200 instead would give a picture about 67 wide and 200 high.
    EXPECT_EQ(decodePictureScaled(bytes, 200).size(), QSize(200, 600));
    // The shown width of 400 is below the limit, so nothing is scaled, although the stored width
    // of 1200 is above it.
    EXPECT_EQ(decodePictureScaled(bytes, 1000).size(), QSize(400, 1200));
}

TEST(ReleasePictureBytes, LeavesTheBytesOfAnotherOwnerIntact) {
    const QByteArray original = makeJpeg(64, 64, 2);
    // QByteArray shares its buffer between copies until one is written to, so both names refer to
    // the same memory here. Wiping it in place would destroy the original as well.
    QByteArray shared = original;
    releasePictureBytes(shared);
    EXPECT_TRUE(shared.isEmpty());
    // Compared with a newly made picture, because another copy of the original would share its
    // buffer and change along with it.
    EXPECT_EQ(original, makeJpeg(64, 64, 2));
}

} // namespace
