// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/store/CurDirFileInfo.h"
#include "core/video/MediaPlayer.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

namespace ombrel {

class MpvVideoView;
class OpenVault;
class PictureView;
class VideoControlBar;

// The viewer's page for a video item: its own libmpv player, drawn through the render
// API, fed with the decrypted video through the stream bridge, never written out. The
// video is loaded paused and plays only while the page is the viewer's current page.
// The control bar shows while the pointer moves and hides 3 s after it stops. Keys:
// Space plays or pauses, M mutes; with the seek bar focused, Left and Right seek.
class VaultVideoPlayer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHideBarMs = 3000;
    static constexpr int kFadeMs = 150;
    // How long a load waits for the video view's render context before it goes ahead
    // without a picture (a screen without OpenGL).
    static constexpr int kRenderWaitMs = 1500;

    VaultVideoPlayer(const OpenVault& vault, CurDirEntry item, bool isCurrent, QWidget* parent = nullptr);
    // Detaches the bridge and releases the player at once.
    ~VaultVideoPlayer() override;

    // The stream address of a video of the vault, served by the bridge while the vault
    // is open.
    static QString getItemUrl(const OpenVault& vault, const CurDirEntry& item);
    // Whether the platform can show the video view (OpenGL in a widget).
    static bool canDrawVideo();
    // Settings every page's player gets on top of the program's (the tests' null
    // audio output).
    static void setPlayerOverrides(MediaPlayer::Settings overrides);

    const CurDirEntry& item() const { return _item; }
    bool isCurrent() const { return _isCurrent; }
    // The viewer's current page plays; any other pauses.
    void setCurrent(bool current);
    // Stops the sound at once and lets the player go, as the page's end does; the page
    // shows nothing more until it goes with its viewer (its vault was left).
    void release();

    MediaPlayer* player() const { return _player.get(); }
    // None where the platform cannot draw it.
    MpvVideoView* view() const { return _view; }
    VideoControlBar* controlBar() const { return _bar; }
    bool barShown() const;
    // The single-shot timer that hides the bar once the pointer rests (tests watch it).
    QTimer* barHideTimer() { return &_hideBar; }
    // The player could not open or read the video.
    bool failed() const { return _failed; }

signals:
    // The bar's previous (-1) and next (+1).
    void goTo(int step);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    bool handleKey(QKeyEvent* event);
    void showFailure();
    void showBar();
    void hideBar();
    void fadeBar(bool in);
    void layoutChildren();
    void redraw();

    CurDirEntry _item;
    QString _url;
    bool _isCurrent;
    bool _loadAsked = false;
    bool _failed = false;
    std::unique_ptr<MediaPlayer> _player;
    MpvVideoView* _view = nullptr;
    PictureView* _loading;
    QLabel* _failure;
    VideoControlBar* _bar = nullptr;
    QGraphicsOpacityEffect* _barOpacity = nullptr;
    QPropertyAnimation* _barFade = nullptr;
    QTimer _hideBar;
    QTimer _renderWait;
};

} // namespace ombrel
