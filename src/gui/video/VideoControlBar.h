// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <array>

class QLabel;

namespace ombrel {

class MediaPlayer;

namespace detail {

// Cycles the playback rate: 1, 1.25, 1.5, 2, 0.5, 0.75, then 1 again. Shows the
// player's current rate followed by "x".
class SpeedButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr std::array<double, 6> kSpeeds{1.0, 1.25, 1.5, 2.0, 0.5, 0.75};

    explicit SpeedButton(MediaPlayer* player, QWidget* parent = nullptr);

    // "1x", "2x", "1.25x", "0.5x": whole rates without decimals, others in their
    // shortest decimal form.
    static QString label(double rate);
    // The rate after `rate` in the cycle; 1 for a rate that is not in it.
    static double next(double rate);

    void redraw();

private:
    MediaPlayer* _player;
};

} // namespace detail

// The seek bar: a press jumps to the pointer's position; with the focus, Left and
// Right seek by 5 seconds.
class VideoSeekBar : public QSlider {
    Q_OBJECT
public:
    explicit VideoSeekBar(MediaPlayer* player, QWidget* parent = nullptr);
    // Follows the player unless the user is dragging.
    void redraw();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MediaPlayer* _player;
};

// The player's control bar over the bottom of a video page: the seek bar, then
// previous, play/pause, next, volume, position / length, a gap, the speed button and
// full screen.
class VideoControlBar : public QWidget {
    Q_OBJECT
public:
    explicit VideoControlBar(MediaPlayer* player, QWidget* parent = nullptr);

    // Redraws from the player's state.
    void redraw();
    // The play/pause button's action, also Space's: a video at its end starts again.
    void playOrPause();
    QPushButton* fullScreenButton() const { return _fullScreen; }

    detail::SpeedButton* speedButton() const { return _speed; }
    VideoSeekBar* seekBar() const { return _seek; }

signals:
    void previous();
    void next();
    void fullScreen();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The full-screen button shows the way the window goes when it is pressed.
    void _showFullScreenState(bool on);

    MediaPlayer* _player;
    VideoSeekBar* _seek;
    QPushButton* _fullScreen;
    QPushButton* _playPause;
    QPushButton* _mute;
    QSlider* _volume;
    QLabel* _time;
    detail::SpeedButton* _speed;
    int _shownPaused = -1; // the glyphs shown, to redraw them only when they change
    int _shownMuted = -1;
};

} // namespace ombrel
