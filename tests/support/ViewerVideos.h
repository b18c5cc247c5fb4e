// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Videos played in the viewer the way a person pages to them, for the tests of every
// place a vault can lie (header only: it needs the screens, which the core's support
// library does not link).

#include "TryWait.h"
#include "core/video/MediaPlayer.h"
#include "gui/vault/ViewerPage.h"
#include "gui/video/VaultVideoPlayer.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace ombrel::test {

struct ExpectedVideo {
    const char* what;
    int index; // the video's page in the viewer
    double durationSeconds;
};

inline VaultVideoPlayer* videoPage(ViewerPage* viewer, int index) {
    return qobject_cast<VaultVideoPlayer*>(viewer->pages().value(index));
}

inline bool playingPast(VaultVideoPlayer* page, double seconds) {
    return page && page->player() && page->player()->loaded() && !page->player()->paused() &&
           page->player()->timePos() > seconds;
}

// Goes to each video in turn with `nextPage` and expects it to play past its first second,
// with its length and without a failure.
inline void expectVideosPlay(ViewerPage* viewer, const std::function<void()>& nextPage,
                             const std::vector<ExpectedVideo>& videos) {
    for (const ExpectedVideo& v : videos) {
        SCOPED_TRACE(v.what);
        if (v.index != viewer->pagePosition()) nextPage();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return videoPage(viewer, v.index) && videoPage(viewer, v.index)->isCurrent(); },
            kHangGuardMs));
        VaultVideoPlayer* video = videoPage(viewer, v.index);
        ASSERT_TRUE(QTest::qWaitFor([&] { return playingPast(video, 1.0); }, kHangGuardMs));
        EXPECT_NEAR(video->player()->duration(), v.durationSeconds, 0.15);
        EXPECT_FALSE(video->failed());
    }
}

} // namespace ombrel::test
