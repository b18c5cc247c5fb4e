// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestClips.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <map>

namespace ombrel::test {

namespace {

// Makes test videos with ffmpeg and puts them into vaults. The first request for a kind runs
// ffmpeg into one temporary folder shared by the process, and later requests get the remembered
// result. The folder is a function-local static, so it is created on first use and removed when
// the process exits normally.
QString clipFolder() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ombrel-clips-XXXXXX"));
    return dir.path();
}

const QStringList kSources = {
    QStringLiteral("-f"), QStringLiteral("lavfi"),
    QStringLiteral("-i"), QStringLiteral("testsrc2=size=320x240:rate=25:duration=4"),
    QStringLiteral("-f"), QStringLiteral("lavfi"),
    QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=44100:duration=4")};
// A keyframe at least every 25 frames, which at 25 frames per second is one per second.
const QStringList kCodecs = {QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                             QStringLiteral("-preset"),  QStringLiteral("ultrafast"),
                             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                             QStringLiteral("-g"),       QStringLiteral("25"),
                             QStringLiteral("-c:a"),     QStringLiteral("aac")};

} // namespace

void runFfmpeg(const QStringList& arguments) {
    QProcess ffmpeg;
    // Merging stderr into stdout lets the single readAll() below pick up ffmpeg's error text.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-y"), QStringLiteral("-nostdin"), QStringLiteral("-v"),
                             QStringLiteral("error")} +
                     arguments);
    // Waits up to ten minutes. A program that cannot start also makes waitForFinished() return
    // false, so it ends here too.
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0)
        qFatal("ffmpeg failed: %s", ffmpeg.readAll().constData());
}

const ClipInfo& testClip(ClipKind kind) {
    static std::map<ClipKind, ClipInfo> made;
    if (const auto found = made.find(kind); found != made.end()) return found->second;
    const QString folder = clipFolder();
    ClipInfo clip;
    // Must match duration=4 in both generated sources.
    clip.durationMs = 4000;
    if (kind == ClipKind::mp4) {
        clip.path = folder + QStringLiteral("/clip.mp4");
        runFfmpeg(kSources + kCodecs + QStringList{clip.path});
    } else {
        const QString subtitles = folder + QStringLiteral("/clip.srt");
        QFile srt(subtitles);
        if (!srt.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(subtitles));
        srt.write("1\n00:00:00,000 --> 00:00:03,900\nHello from the vault\n");
        // Closing flushes the subtitles to disk before ffmpeg opens them.
        srt.close();
        clip.path = folder + QStringLiteral("/clip.mkv");
        // Inputs count in the order given: picture 0, tone 1, subtitles 2. The -map options rely
        // on that, so a new source must go after these or the numbers must change.
        runFfmpeg(kSources + QStringList{QStringLiteral("-i"), subtitles} + kCodecs +
                  QStringList{QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
                              QStringLiteral("1:a"), QStringLiteral("-map"), QStringLiteral("2:s"),
                              QStringLiteral("-c:s"), QStringLiteral("srt"), clip.path});
    }
    // Map entries stay in place as others are added, so references returned earlier remain valid.
    return made.emplace(kind, clip).first->second;
}

QString addClip(VaultBuilder& vault, const QString& parentId, const QString& name,
                const ClipInfo& clip, int format) {
    NewItem item{name};
    item.sourceFile = clip.path;
    item.type = FileType::mov;
    item.videoDurationMs = clip.durationMs;
    item.thumbnail = QByteArray();
    item.format = format;
    return vault.add(parentId, item);
}

} // namespace ombrel::test
