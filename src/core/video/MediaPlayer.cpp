// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/video/MediaPlayer.h"

#include "core/Errors.h"
#include "core/video/PlayerRelease.h"
#include "core/video/StreamBridge.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>

#include <mpv/client.h>

#include <atomic>

namespace ombrel {

namespace {

// Receives the wake-ups that libmpv sends from its own threads; the players are
// found by id on the UI thread, so a wake-up for a player that is gone does nothing.
QObject* eventThread() {
    static QObject* object = new QObject; // lives as long as the process
    return object;
}
QHash<quint64, MediaPlayer*>& players() {
    static QHash<quint64, MediaPlayer*> all;
    return all;
}
std::atomic<quint64> nextId{1};

enum Observed : std::uint64_t {
    kPause = 1,
    kTimePos,
    kDuration,
    kSpeed,
    kVolume,
    kMute,
    kEofReached
};

} // namespace

const MediaPlayer::Settings& MediaPlayer::settings() {
    static const Settings all = {
        // Nothing of the user's: no configuration files, scripts, profiles, overlays.
        {"config", "no"},
        {"load-scripts", "no"},
        {"osc", "no"},
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        // No terminal and no log: the program writes no diagnostics.
        {"terminal", "no"},
        {"msg-level", "all=no"},
        // The page handles the keys and the pointer; libmpv's own bindings would offer
        // screenshots, watch-later files and quitting.
        {"input-default-bindings", "no"},
        {"input-builtin-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"input-cursor", "no"},
        // No resume files read or written.
        {"resume-playback", "no"},
        {"save-position-on-quit", "no"},
        // Nothing but the given address is opened: no youtube-dl hook, no references
        // from inside a file, no side files looked for.
        {"ytdl", "no"},
        {"access-references", "no"},
        {"sub-auto", "no"},
        {"audio-file-auto", "no"},
        {"cover-art-auto", "no"},
        // The demuxer cache stays in memory: decrypted bytes never reach a disk.
        {"cache", "yes"},
        {"cache-on-disk", "no"},
        {"demuxer-max-bytes", "64MiB"},
        {"demuxer-max-back-bytes", "16MiB"},
        // Reads as large as a version-2 record: fewer trips through the stream bridge.
        {"stream-buffer-size", "1MiB"},
        // Hardware decoding where it is known to work.
        {"hwdec", "auto-safe"},
        // Drawn by the page through the render API.
        {"vo", "libmpv"},
        // The player lives on without a file (after a failure), and stays on the last
        // frame at the end, so the seek bar still works.
        {"idle", "yes"},
        {"keep-open", "yes"},
        // Subtitles in white on a dark band.
        {"sub-color", "#FFFFFFFF"},
        {"sub-back-color", "#B0000000"},
        {"sub-border-size", "0"},
        {"sub-shadow-offset", "4"},
    };
    return all;
}

MediaPlayer::MediaPlayer(const Settings& overrides, QObject* parent)
    : QObject(parent), _handle(mpv_create()), _playerId(nextId++) {
    if (!_handle) throw OmbrelError(QStringLiteral("mpv_create failed"));
    Settings all = settings();
    for (const auto& [name, value] : overrides) {
        const auto same =
            std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.first == name; });
        if (same != all.end())
            same->second = value;
        else
            all.append({name, value});
    }
    for (const auto& [name, value] : all)
        if (mpv_set_option_string(_handle, name.constData(), value.constData()) < 0)
            _refused.append(QString::fromLatin1(name));
    if (const int rc = mpv_initialize(_handle); rc < 0) {
        mpv_terminate_destroy(_handle);
        _handle = nullptr;
        throw OmbrelError(QStringLiteral("mpv_initialize failed: %1").arg(rc));
    }
    mpv_observe_property(_handle, kPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(_handle, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(_handle, kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(_handle, kSpeed, "speed", MPV_FORMAT_DOUBLE);
    mpv_observe_property(_handle, kVolume, "volume", MPV_FORMAT_DOUBLE);
    mpv_observe_property(_handle, kMute, "mute", MPV_FORMAT_FLAG);
    mpv_observe_property(_handle, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
    players().insert(_playerId, this);
    mpv_set_wakeup_callback(
        _handle,
        [](void* id) {
            const quint64 player = quint64(reinterpret_cast<quintptr>(id));
            QMetaObject::invokeMethod(
                eventThread(),
                [player] {
                    if (MediaPlayer* p = players().value(player)) p->_drainEvents();
                },
                Qt::QueuedConnection);
        },
        reinterpret_cast<void*>(quintptr(_playerId)));
}

MediaPlayer::~MediaPlayer() {
    players().remove(_playerId);
    if (!_handle) return;
    StreamBridge::detach(_handle);
    releasePlayer(std::exchange(_handle, nullptr));
}

void MediaPlayer::setProperty(const char* name, const QByteArray& value) {
    if (_handle) mpv_set_property_string(_handle, name, value.constData());
}

void MediaPlayer::load(const QString& uri) {
    if (!_handle) return;
    _loaded = _failed = _ended = false;
    setProperty("pause", "yes");
    const QByteArray address = uri.toUtf8();
    const char* command[] = {"loadfile", address.constData(), "replace", nullptr};
    mpv_command_async(_handle, 0, command);
}

void MediaPlayer::play() {
    setProperty("pause", "no");
}

void MediaPlayer::pause() {
    setProperty("pause", "yes");
}

void MediaPlayer::togglePause() {
    if (_paused)
        play();
    else
        pause();
}

void MediaPlayer::setSpeed(double rate) {
    _speed = rate; // shown at once; libmpv confirms it
    setProperty("speed", QByteArray::number(rate));
    emit stateChanged();
}

void MediaPlayer::seekTo(double seconds) {
    if (!_handle) return;
    const QByteArray to = QByteArray::number(std::max(0.0, seconds));
    const char* command[] = {"seek", to.constData(), "absolute+exact", nullptr};
    mpv_command_async(_handle, 0, command);
}

void MediaPlayer::seekBy(double seconds) {
    if (!_handle) return;
    const QByteArray by = QByteArray::number(seconds);
    const char* command[] = {"seek", by.constData(), "relative", nullptr};
    mpv_command_async(_handle, 0, command);
}

void MediaPlayer::setVolume(double percent) {
    setProperty("volume", QByteArray::number(std::clamp(percent, 0.0, 100.0)));
}

void MediaPlayer::setMute(bool on) {
    setProperty("mute", on ? "yes" : "no");
}

void MediaPlayer::toggleMute() {
    setMute(!_muted);
}

void MediaPlayer::_drainEvents() {
    // A signal's receiver may release the player.
    const QPointer<MediaPlayer> self(this);
    bool changed = false;
    while (self && _handle) {
        mpv_event* event = mpv_wait_event(_handle, 0);
        if (event->event_id == MPV_EVENT_NONE) break;
        switch (event->event_id) {
        case MPV_EVENT_FILE_LOADED:
            _loaded = true;
            _failed = false;
            changed = true;
            emit fileLoaded();
            break;
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<mpv_event_end_file*>(event->data);
            if (end->reason == MPV_END_FILE_REASON_ERROR) {
                _failed = true;
                changed = true;
                emit loadFailed();
            }
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* property = static_cast<mpv_event_property*>(event->data);
            const bool has = property->format != MPV_FORMAT_NONE && property->data;
            const double number = has && property->format == MPV_FORMAT_DOUBLE
                                      ? *static_cast<double*>(property->data)
                                      : 0.0;
            const bool flag =
                has && property->format == MPV_FORMAT_FLAG && *static_cast<int*>(property->data);
            switch (event->reply_userdata) {
            case kPause:
                _paused = !has || flag;
                break;
            case kTimePos:
                if (has) _timePos = number;
                break;
            case kDuration:
                _duration = number;
                break;
            case kSpeed:
                if (has) _speed = number;
                break;
            case kVolume:
                if (has) _volume = number;
                break;
            case kMute:
                _muted = flag;
                break;
            case kEofReached:
                _ended = flag;
                break;
            default:
                break;
            }
            changed = true;
            break;
        }
        default:
            break;
        }
    }
    if (self && changed) emit stateChanged();
}

} // namespace ombrel
