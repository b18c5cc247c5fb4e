// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QOpenGLWidget>

struct mpv_handle;
struct mpv_render_context;

namespace ombrel {

// Draws a libmpv player's video through the libmpv render API, scaled to fit with
// black bars. The player's video output needs the render context before a file is
// loaded: `ready` tells when it exists (or `hasRenderContext` once it does).
class MpvVideoView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit MpvVideoView(mpv_handle* player, QWidget* parent = nullptr);
    // Frees the render context; do this before the player goes.
    ~MpvVideoView() override;

    bool hasRenderContext() const { return _render != nullptr; }
    // Frames drawn so far.
    int framesDrawn() const { return _frames; }

signals:
    void ready();
    void frameDrawn();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void release();

    mpv_handle* _player;
    mpv_render_context* _render = nullptr;
    int _frames = 0;
};

} // namespace ombrel
