// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app/Util.h"

#include "core/Errors.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace ombrel {

// Turns sizes, times and durations into display text, sorts file names by their endings, cuts
// paths apart and counts files. Apart from countFiles(), which walks the disk and can throw, the
// functions work on their arguments alone.
QString formatFileSize(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + " B";
    static constexpr std::array<const char*, 4> kUnits = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    std::size_t unit = 0;
    // Stops at the last unit, so a larger size only grows in number, as in "2048 TB".
    while (value >= 1024 && unit + 1 < kUnits.size()) {
        value /= 1024;
        ++unit;
    }
    // The fewer digits before the point, the more after it: 1536 bytes is 1.5 and prints as "1.50
    // KB".
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    return QString::number(value, 'f', decimals) + " " + kUnits[unit];
}

QString formatDateTime(const ItemTime& time) {
    if (time.year() <= 1) return QStringLiteral("-");
    return QString::asprintf("%d-%02d-%02d %02d:%02d", time.year(), time.month(), time.day(),
                             time.hour(), time.minute());
}

QString durationToHMS(qint64 seconds) {
    // 3661 seconds gives h = 1, m = 61 % 60 = 1 and s = 1, so "01:01:01". Hours are not wrapped
    // into days.
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h == 0) return QString::asprintf("%02lld:%02lld", m, s);
    return QString::asprintf("%02lld:%02lld:%02lld", h, m, s);
}

namespace {
bool endsWithAny(const QString& name, std::initializer_list<const char*> suffixes) {
    // Only the name is lowered, so the suffixes passed in must be lower case already.
    const QString lower = name.toLower();
    for (const char* suffix : suffixes)
        if (lower.endsWith(QLatin1StringView(suffix))) return true;
    return false;
}
} // namespace

bool isImage(const QString& name) {
    return endsWithAny(name, {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".ico"});
}

bool isVideoFile(const QString& name) {
    return endsWithAny(name, {".mp4", ".mkv", ".mov"});
}

QString getFileName(const QString& path) {
    // A missing separator gives -1, so the maximum is negative only when the path has neither
    // kind.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return slash < 0 ? QString() : path.mid(slash + 1);
}

QString getFileExtName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

qint64 countFiles(const QString& folder) {
    const QFileInfo info(folder);
    // QDir gives an empty list for an unreadable folder, which would otherwise pass for a folder
    // without files.
    if (!info.isDir() || !info.isReadable())
        throw FileSystemError("folder cannot be listed", folder);
    qint64 count = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            // isDir() follows links, so links to folders arrive here too. Entering them could
            // recurse without end on a link to a parent.
            if (!entry.isSymLink()) count += countFiles(entry.filePath());
        } else if (entry.isFile()) {
            ++count;
        }
    }
    return count;
}

} // namespace ombrel
