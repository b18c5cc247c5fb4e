// SPDX-License-Identifier: GPL-3.0-or-later
// A video of the shared vault is opened by what its first bytes say: a version-2 file
// is read by its records, any other front to back, both through ranged reads.

#include "ShareClientFixture.h"
#include "TempDir.h"
#include "TestClips.h"
#include "VaultBuilder.h"
#include "core/share/NetworkVaultFiles.h"
#include "core/video/StreamAddresses.h"
#include "core/video/StreamCacheSource.h"
#include "core/video/V2RecordSource.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Puts one clip into a vault in both file versions, serves the vault from a test phone and opens
// each item over the link, checking which source class is chosen and that the original bytes come
// back. The rows share one NetworkVaultFiles, whose size cache is emptied at the start of each.
// readWhole asks for the range that starts at the count of bytes it already has, so short pieces
// are fine, and an empty piece means the end.
QByteArray readWhole(VideoSource& source, qint64 step) {
    QByteArray all;
    for (;;) {
        const VideoBytes piece = await(source.read(all.size(), step, 1));
        if (piece.bytes.isEmpty()) return all;
        all += piece.bytes.toByteArray();
    }
}

} // namespace

TEST(NetworkVideoSource, ChosenByTheFileFormatAndReadWhole) {
    QTemporaryDir dir;
    VaultBuilder vault(dir.path(), "5+5");
    // Past one 4 MiB piece, so a front-to-back read takes more than one request.
    const QByteArray plain = patternBytes(9 * 1024 * 1024 + 7, 3);
    writeFile(dir.filePath("clip.bin"), plain);
    const ClipInfo clip{dir.filePath("clip.bin"), 4000};
    const QString v2 = addClip(vault, vault.name(), "C:\\v2.mp4", clip, 2);
    const QString v1 = addClip(vault, vault.name(), "C:\\v1.mp4", clip, 1);
    // The database is closed before the phone peer serves the same directory; afterwards only the
    // key, name and paths of the vault are used.
    vault.db().close();

    LinkedClient link;
    PhonePeerOptions o;
    o.dataDir = dir.path();
    o.vaultName = vault.name();
    link.servePeer(o);
    const QString root = "net:/" + vault.name();
    auto files = std::make_shared<NetworkVaultFiles>(link.client, root, "Test Phone");
    // Turns an item's path on disk into its net:/ path by keeping the part below the vault folder.
    const auto pathOf = [&](const QString& id) {
        return root + "/" + QDir(vault.vaultPath()).relativeFilePath(vault.itemPath(id));
    };

    // Crosses both versions with a known and an unknown size: the choice of source must follow the
    // version alone.
    const struct {
        const char* what;
        QString path;
        bool listedFirst;
        bool byRecords;
    } cases[] = {
        {"version 2, listed by the grid", pathOf(v2), true, true},
        {"version 1, listed by the grid", pathOf(v1), true, false},
        {"version 2, size not known yet", pathOf(v2), false, true},
        {"version 1, size not known yet", pathOf(v1), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        await(files->close()); // forgets the sizes
        if (c.listedFirst) await(files->list(root));
        // Listing the root is what fills the size cache. If this did not hold, the row would test
        // the other case without notice, so it stops the test.
        ASSERT_EQ(files->cachedSize(c.path).has_value(), c.listedFirst);
        std::shared_ptr<VideoSource> source =
            await(detail::openVideoSource(c.path, files, vault.key()));
        // Both casts are checked, so a source of some third class cannot pass.
        EXPECT_EQ(std::dynamic_pointer_cast<V2RecordSource>(source) != nullptr, c.byRecords);
        EXPECT_EQ(std::dynamic_pointer_cast<StreamCacheSource>(source) != nullptr, !c.byRecords);
        // The size is that of the plain clip, not of the stored file.
        EXPECT_EQ(await(source->size(0)), plain.size());
        EXPECT_EQ(readWhole(*source, 1 << 20), plain);
        source->dispose();
    }
}
