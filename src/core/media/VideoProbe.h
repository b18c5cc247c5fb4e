// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

namespace ombrel {

// What FFmpeg's demuxers and decoders find in a file of this PC.
struct VideoFacts {
    bool playable = false;  // a container with a video stream that decodes, or with sound
    qint64 durationMs = 0;
    int width = 0;          // of the picture as shown (its rotation and pixel shape applied)
    int height = 0;
    QImage frame;           // one frame at about a tenth of the length, no longer than maxSide
};

// Whether the first bytes of a file look like a container FFmpeg reads, judged by its
// probes alone (no file is opened). `head` is the file's start; `name` gives its extension.
bool looksLikeMedia(const QByteArray& head, const QString& name);

// Opens the file read-only (only the "file" protocol: a playlist inside it cannot reach
// the network), reads its length and size and decodes one frame in memory. A file FFmpeg
// cannot read gives playable false. Safe on any thread.
VideoFacts probeVideo(const QString& path, int maxSide);

} // namespace ombrel
