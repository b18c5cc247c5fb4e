// SPDX-License-Identifier: GPL-3.0-or-later
// Videos play wherever the vault lies: on this PC, on a phone attached by USB (read front
// to back from the phone and decrypted on the way), and on a phone sharing it over the
// network (a version-2 file read by its records with ranged reads, any other front to back
// in ranged pieces); each opened as a person opens it, by typing its password.

#include "TestClips.h"
#include "VaultPlacesFixture.h"
#include "ViewerVideos.h"
#include "core/video/StreamAddresses.h"
#include "gui/vault/ViewerPage.h"
#include "gui/video/VaultVideoPlayer.h"

#include <gtest/gtest.h>

#include <optional>

namespace ombrel::test {
namespace {

class VideoPlacesTest : public VaultPlacesFixture, public ::testing::WithParamInterface<VaultPlace> {
protected:
    void SetUp() override {
        VaultPlacesFixture::SetUp();
        initStreamAddresses(); // as start-up does
        VaultVideoPlayer::setPlayerOverrides({{"ao", "null"}});
        VaultBuilder vault(dataFolderAt(GetParam()), kPassword, VaultKind::v3, 2);
        vault.addFile(vault.name(), QStringLiteral("C:\\Pictures\\a.jpg"), makeJpeg(320, 240, 3));
        addClip(vault, vault.name(), QStringLiteral("C:\\Videos\\b.mp4"), testClip(ClipKind::mp4),
                2);
        addClip(vault, vault.name(), QStringLiteral("C:\\Videos\\c.mkv"),
                testClip(ClipKind::mkvSubtitled), 1);
        vault.db().close();

        openByTyping(GetParam(), vault.name(), kPassword);
        ASSERT_TRUE(QTest::qWaitFor([this] { return listedCount() == 3; }, kHangGuardMs));
    }
    void TearDown() override {
        gallery.reset();
        VaultPlacesFixture::TearDown();
        VaultVideoPlayer::setPlayerOverrides({});
    }

    const QString kPassword = QStringLiteral("97531");
    std::optional<QCoro::Task<void>> gallery;
};

TEST_P(VideoPlacesTest, AVersion2AndAVersion1VideoPlay) {
    gallery.emplace(openGallery(frame, shownFolder(), 1));
    auto* viewer = find<ViewerPage>("galleryItemWrapper");
    ASSERT_NE(viewer, nullptr);
    expectVideosPlay(viewer, [this] { keyInWindow(Qt::Key_Right); },
                     {{"b.mp4, version 2", 1, 4.0}, {"c.mkv, version 1", 2, 4.0}});
}

INSTANTIATE_TEST_SUITE_P(EveryPlace, VideoPlacesTest,
                         ::testing::Values(VaultPlace::thisComputer, VaultPlace::usbPhone,
                                           VaultPlace::networkPhone),
                         [](const ::testing::TestParamInfo<VaultPlace>& row) {
                             return std::string(placeName(row.param));
                         });

} // namespace
} // namespace ombrel::test
