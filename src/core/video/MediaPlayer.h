// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

struct mpv_handle;

namespace ombrel {

// One libmpv player with the program's settings (MediaPlayer.cpp names them): it
// reads no user configuration, runs no scripts, keeps its cache in memory, writes no
// file and opens nothing but the addresses it is given. Its events arrive on the UI
// thread as signals. Used on the UI thread only.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    using Settings = QList<QPair<QByteArray, QByteArray>>;

    // `overrides` replace or add settings (the tests' null audio output).
    explicit MediaPlayer(const Settings& overrides = {}, QObject* parent = nullptr);
    // Releases the player at once without waiting for libmpv to finish (see
    // releasePlayer); its streams close shortly after.
    ~MediaPlayer() override;

    // The settings every player starts with.
    static const Settings& settings();
    // Settings libmpv refused (none expected).
    const QStringList& refusedSettings() const { return _refused; }

    mpv_handle* handle() const { return _handle; }

    // Loads an address, paused.
    void load(const QString& uri);
    void play();
    void pause();
    void togglePause();
    void setSpeed(double rate);
    void seekTo(double seconds);
    void seekBy(double seconds);
    void setVolume(double percent);
    void setMute(bool on);
    void toggleMute();

    // What the player reports (from its property changes).
    bool paused() const { return _paused; }
    double timePos() const { return _timePos; }
    double duration() const { return _duration; }
    double speed() const { return _speed; }
    double volume() const { return _volume; }
    bool muted() const { return _muted; }
    bool loaded() const { return _loaded; }
    bool failed() const { return _failed; }
    bool ended() const { return _ended; }

signals:
    void stateChanged(); // any of the reported values
    void fileLoaded();
    void loadFailed();

private:
    void _drainEvents();
    void setProperty(const char* name, const QByteArray& value);

    mpv_handle* _handle = nullptr;
    quint64 _playerId;
    QStringList _refused;
    bool _paused = true;
    double _timePos = 0;
    double _duration = 0;
    double _speed = 1;
    double _volume = 100;
    bool _muted = false;
    bool _loaded = false;
    bool _failed = false;
    bool _ended = false;
};

} // namespace ombrel
