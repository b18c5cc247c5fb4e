// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/video/MpvVideoView.h"

#include <QOpenGLContext>
#include <QPointer>

#include <mpv/render_gl.h>

namespace ombrel {

namespace {

void* procAddress(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

} // namespace

MpvVideoView::MpvVideoView(mpv_handle* player, QWidget* parent)
    : QOpenGLWidget(parent), _player(player) {
    setObjectName(QStringLiteral("videoView"));
    // Mesa keeps the shaders it compiles in the user's cache folder: the player's
    // renderer would leave files behind. Read when the first GL context is made.
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    // The page and the viewer around it handle the pointer.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

MpvVideoView::~MpvVideoView() {
    // The base class destroys the GL context after this part of the object is gone: its
    // signal must not reach release() then.
    if (context()) disconnect(context(), nullptr, this, nullptr);
    release();
}

void MpvVideoView::release() {
    if (!_render) return;
    makeCurrent();
    mpv_render_context_free(_render);
    _render = nullptr;
    doneCurrent();
}

void MpvVideoView::initializeGL() {
    if (_render || !_player) return;
    mpv_opengl_init_params gl{procAddress, nullptr};
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
        {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&_render, _player, params) < 0) {
        _render = nullptr;
        return;
    }
    // Called on libmpv's threads: only a redraw request goes to the UI thread.
    mpv_render_context_set_update_callback(
        _render,
        [](void* view) {
            QMetaObject::invokeMethod(
                static_cast<MpvVideoView*>(view),
                [view] {
                    auto* self = static_cast<MpvVideoView*>(view);
                    if (self->_render &&
                        (mpv_render_context_update(self->_render) & MPV_RENDER_UPDATE_FRAME))
                        self->update();
                },
                Qt::QueuedConnection);
        },
        this);
    // The render context lives in this GL context and goes with it.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &MpvVideoView::release);
    emit ready();
}

void MpvVideoView::paintGL() {
    if (!_render) return;
    const qreal ratio = devicePixelRatioF();
    mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * ratio), int(height() * ratio),
                       0};
    int flip = 1;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(_render, params);
    ++_frames;
    emit frameDrawn();
}

} // namespace ombrel
