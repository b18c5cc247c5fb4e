// Videos of a vault on a phone attached by USB play: each is read front to back from the
// phone and decrypted on the way, whatever its file format.

#include "Await.h"
#include "PhoneShellFixture.h"
#include "TestClips.h"
#include "ViewerVideos.h"
#include "core/video/StreamAddresses.h"
#include "gui/vault/ViewerPage.h"
#include "gui/video/VaultVideoPlayer.h"

#include <gtest/gtest.h>

#include <optional>

namespace ombrel::test {
namespace {

class PhoneVideoTest : public PhoneShellFixture {
protected:
    void SetUp() override {
        PhoneShellFixture::SetUp();
        initStreamAddresses(); // as start-up does
        VaultVideoPlayer::setPlayerOverrides({{"ao", "null"}});
        const QString password = QStringLiteral("97531");
        VaultBuilder vault(attachPhone(QStringLiteral("Pixel 7")), password, VaultKind::v3, 2);
        vault.addFile(vault.name(), QStringLiteral("C:\\Pictures\\a.jpg"), makeJpeg(320, 240, 3));
        addClip(vault, vault.name(), QStringLiteral("C:\\Videos\\b.mp4"), testClip(ClipKind::mp4),
                2);
        addClip(vault, vault.name(), QStringLiteral("C:\\Videos\\c.mkv"),
                testClip(ClipKind::mkvSubtitled), 1);
        vault.db().close();

        openWindow();
        // Found as the calculator finds it on the picked phone.
        const QList<PickedFolder> found = await(ShellPhone::findPhoneDataFolders());
        ASSERT_EQ(found.size(), 1);
        const auto location = await(ShellPhone::findVaultIn(found[0], {vault.name()}));
        ASSERT_TRUE(location);
        VaultHit hit;
        hit.folderName = vault.name();
        hit.phone = *location;
        frame->enterVault(password, std::move(hit));
        ASSERT_TRUE(QTest::qWaitFor([this] { return listedCount() == 3; }, kHangGuardMs));
    }
    void TearDown() override {
        gallery.reset();
        PhoneShellFixture::TearDown();
        VaultVideoPlayer::setPlayerOverrides({});
    }

    std::optional<QCoro::Task<void>> gallery;
};

TEST_F(PhoneVideoTest, AVersion2AndAVersion1VideoPlayFromThePhone) {
    gallery.emplace(openGallery(frame, *shownFolder(), 1));
    auto* viewer = find<ViewerPage>("galleryItemWrapper");
    ASSERT_NE(viewer, nullptr);
    expectVideosPlay(viewer, [this] { keyInWindow(Qt::Key_Right); },
                     {{"b.mp4, version 2", 1, 4.0}, {"c.mkv, version 1", 2, 4.0}});
}

} // namespace
} // namespace ombrel::test
