// SPDX-License-Identifier: GPL-3.0-or-later
// Plays vault videos to their end and seeks in them while watching every folder a
// player could write to: the home folder, the XDG folders and the temporary folder
// all point into one fresh folder of the test's own, and nothing in it may be
// created or changed by the playing.
#include "Await.h"
#include "FixtureVault.h"
#include "ShellFixture.h"
#include "TestClips.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "core/video/MediaPlayer.h"
#include "core/video/StreamAddresses.h"
#include "gui/vault/ViewerPage.h"
#include "gui/video/MpvVideoView.h"
#include "gui/video/VaultVideoPlayer.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Compares the sandbox before and after playback, path by path, so a new, changed or vanished
// entry fails the test. main() creates the folder and fills this variable before QApplication
// exists; snapshot() and the test only read it. SetUp() builds a vault with two clips and opens
// it, then the test takes its baseline, runs each clip through the gallery viewer and compares
// once both viewers have closed.
QString sandbox;

// Every file and folder below the sandbox with its size and change time.
QMap<QString, QString> snapshot() {
    QMap<QString, QString> all;
    // Hidden entries count too, since dot folders such as .cache sit inside the home folder.
    QDirIterator it(sandbox, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A 120-byte file changed at 1700000000123 ms is stored as "120 1700000000123", so a
        // rewrite of the same length still shows by its time. Folders are listed too: a file made
        // and deleted between two snapshots leaves a newer time on its parent.
        all.insert(
            info.filePath(),
            QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()));
    }
    return all;
}

class NoTraceTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        initStreamAddresses();
        VaultVideoPlayer::setPlayerOverrides({{"ao", "null"}});
        openWindow();
        vault.emplace(defaultDataDir(), FixtureVault::password(VaultKind::v3), VaultKind::v3, 2);
        addClip(*vault, vault->name(), QStringLiteral("C:\\Videos\\a.mp4"), testClip(ClipKind::mp4),
                2);
        addClip(*vault, vault->name(), QStringLiteral("C:\\Videos\\b.mkv"),
                testClip(ClipKind::mkvSubtitled), 1);
        session = openFixtureVault(*vault, FixtureVault::password(VaultKind::v3));
        folder = std::make_unique<VaultFolderModel>(session);
        await(folder->reloadCurDir([](int, int) {}));
    }
    // The gallery task goes first because it was handed a raw pointer to the folder model, and the
    // model goes before the session it was built on is closed. `session` is null if SetUp()
    // stopped early.
    void TearDown() override {
        gallery.reset();
        folder.reset();
        if (session) session->close();
        ShellFixture::TearDown();
    }
    std::optional<VaultBuilder> vault;
    std::shared_ptr<OpenVault> session;
    std::unique_ptr<VaultFolderModel> folder;
    std::optional<QCoro::Task<void>> gallery;
};

TEST_F(NoTraceTest, PlayingAndSeekingWritesNothing) {
    ASSERT_TRUE(temp.path().startsWith(sandbox));
    // Taken after SetUp(), so the vault's own files belong to the baseline and only later writes
    // count.
    const QMap<QString, QString> before = snapshot();

    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        gallery.emplace(openGallery(frame, folder.get(), index));
        auto* viewer = find<ViewerPage>("galleryItemWrapper");
        ASSERT_NE(viewer, nullptr);
        auto* page = qobject_cast<VaultVideoPlayer*>(viewer->pages().value(index));
        ASSERT_NE(page, nullptr);
        MediaPlayer* player = page->player();
        TRY_VERIFY(player->loaded() && player->timePos() > 0.3);
        player->setSpeed(2.0);
        TRY_VERIFY(player->ended()); // played to its end
        player->seekTo(1.0);
        TRY_VERIFY(player->timePos() < 2.0);
        player->play();
        player->seekTo(3.0);
        TRY_VERIFY(player->timePos() >= 3.0);
        if (page->view()) {
            EXPECT_GT(page->view()->framesDrawn(), 0);
        }
        viewer->closeViewer();
        // The task has to finish before the next round's emplace() replaces it, and before the
        // final snapshot, so that closing is watched as well.
        TRY_VERIFY(gallery->isReady());
    }

    const QMap<QString, QString> after = snapshot();
    // A path missing from `before` yields a null string, which never equals a "size time" pair, so
    // this pass catches new entries as well as changed ones.
    for (auto it = after.begin(); it != after.end(); ++it)
        EXPECT_EQ(before.value(it.key()).toStdString(), it.value().toStdString())
            << "written: " << it.key().toStdString();
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_TRUE(after.contains(it.key())) << "removed: " << it.key().toStdString();
}

} // namespace

int main(int argc, char** argv) {
    // Everything a library might write to points into the sandbox, before anything starts.
    char pattern[] = "/tmp/ombrel-no-trace-XXXXXX";
    // mkdtemp() replaces the X's in place, hence the writable array.
    if (!mkdtemp(pattern)) return 2;
    sandbox = QString::fromLocal8Bit(pattern);
    for (const auto& [variable, folder] : {std::pair{"HOME", "/home"},
                                           {"XDG_CONFIG_HOME", "/home/.config"},
                                           {"XDG_CACHE_HOME", "/home/.cache"},
                                           {"XDG_DATA_HOME", "/home/.local/share"},
                                           {"XDG_STATE_HOME", "/home/.local/state"},
                                           {"XDG_RUNTIME_DIR", "/run"},
                                           {"TMPDIR", "/tmp"}}) {
        const QString path = sandbox + QString::fromLatin1(folder);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
        qputenv(variable, path.toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        // The inner block destroys the application before the folder its environment points to is
        // deleted.
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    QDir(sandbox).removeRecursively();
    return result;
}
