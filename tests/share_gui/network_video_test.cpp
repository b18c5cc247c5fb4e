// Videos of a vault a phone shares over the network play: a version-2 file is read by
// its records with ranged reads, any other front to back in ranged pieces.

#include "NetworkShareFixture.h"
#include "TestClips.h"
#include "ViewerVideos.h"
#include "core/video/StreamAddresses.h"
#include "gui/vault/ViewerPage.h"
#include "gui/video/VaultVideoPlayer.h"

#include <gtest/gtest.h>

#include <optional>

namespace ombrel::test {
namespace {

class NetworkVideoTest : public NetworkShareFixture {
protected:
    void SetUp() override {
        NetworkShareFixture::SetUp();
        initStreamAddresses(); // as start-up does
        VaultVideoPlayer::setPlayerOverrides({{"ao", "null"}});
        VaultBuilder vault(phoneData, kPassword, VaultKind::v3, 2);
        vault.addFile(vault.name(), QStringLiteral("C:\\Pictures\\a.jpg"), makeJpeg(320, 240, 3));
        addClip(vault, vault.name(), QStringLiteral("C:\\Videos\\b.mp4"), testClip(ClipKind::mp4),
                2);
        addClip(vault, vault.name(), QStringLiteral("C:\\Videos\\c.mkv"),
                testClip(ClipKind::mkvSubtitled), 1);
        vault.db().close();

        connectPhone(vault.name());
        submit(kPassword);
        ASSERT_TRUE(QTest::qWaitFor([this] { return listedCount() == 3; }, kHangGuardMs));
    }
    void TearDown() override {
        gallery.reset();
        NetworkShareFixture::TearDown();
        VaultVideoPlayer::setPlayerOverrides({});
    }

    const QString kPassword = QStringLiteral("97531");
    std::optional<QCoro::Task<void>> gallery;
};

TEST_F(NetworkVideoTest, AVersion2AndAVersion1VideoPlayFromThePhone) {
    gallery.emplace(openGallery(frame, *shownFolder(), 1));
    auto* viewer = find<ViewerPage>("galleryItemWrapper");
    ASSERT_NE(viewer, nullptr);
    expectVideosPlay(viewer, [this] { keyInWindow(Qt::Key_Right); },
                     {{"b.mp4, version 2", 1, 4.0}, {"c.mkv, version 1", 2, 4.0}});
}

} // namespace
} // namespace ombrel::test
