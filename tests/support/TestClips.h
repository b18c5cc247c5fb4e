// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "VaultBuilder.h"

#include <QString>
#include <QStringList>

namespace ombrel::test {

// Short real clips made with ffmpeg's test sources when a test first asks for them
// (once per process, in a temporary folder that goes with the process).
enum class ClipKind {
    mp4,          // 4 s of testsrc2 at 320 x 240 with a sine tone, H.264 / AAC
    mkvSubtitled, // the same picture and tone in Matroska, with a subtitle track
};

struct ClipInfo {
    QString path;
    qint64 durationMs = 0;
};

const ClipInfo& testClip(ClipKind kind);

// Runs ffmpeg with these arguments (after "-y -v error"); aborts the test process
// with ffmpeg's message when it fails.
void runFfmpeg(const QStringList& arguments);

// Adds a video item holding the clip to a vault folder, in file format 1 or 2.
QString addClip(VaultBuilder& vault, const QString& parentId, const QString& name,
                const ClipInfo& clip, int format);

} // namespace ombrel::test
