// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notices/NoticeFile.h"

#include "core/Errors.h"
#include "core/app/RootDir.h"
#include "core/crypto/Workers.h"

#include <QFile>
#include <QRegularExpression>

namespace ombrel {

namespace {

// Loads notice files and turns them into licence entries. A load runs as one job on this file's
// own pool: it reads the main text, collects the include names, reads each distinct include once
// and then parses. The parser touches no files, so every include it meets must already be in the
// map it is given.
QThreadPool* noticePool() {
    static QThreadPool* pool = newWorkerPool(1);
    return pool;
}

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileSystemError(file.errorString(), path);
    return QString::fromUtf8(file.readAll());
}

// Only the end is cut, which also drops the "\r" of a CRLF line; leading spaces stay as the text's
// indentation.
QString trimmedEnd(const QString& line) {
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    return line.left(end);
}

} // namespace

QString noticeFolder() {
    return getExePath() + QStringLiteral("assets/licenses/");
}

QStringList noticeIncludes(const QString& text) {
    // The name ends at the first white space here, while parseNoticeFile looks up the whole
    // trimmed rest of the line, so an include name must hold no spaces.
    static const QRegularExpression include(QStringLiteral("^@(\\S+)"));
    QStringList names;
    for (const QString& line : text.split(u'\n')) {
        const QRegularExpressionMatch m = include.match(line);
        if (m.hasMatch()) names << m.captured(1);
    }
    return names;
}

LicenseEntries parseNoticeFile(const QString& text, const QHash<QString, QString>& includes) {
    LicenseEntries entries;
    QString body;
    // Gives the gathered body to the latest entry. It runs before a new entry is pushed, while
    // back() is still the entry the body belongs to.
    const auto finish = [&] {
        if (entries.empty()) return;
        entries.back().text = body.trimmed();
        body.clear();
    };
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(QStringLiteral("#### "))) {
            finish();
            LicenseEntry entry;
            // "#### a; ;b" gives the packages a and b: the five characters of the mark are skipped
            // and blank names dropped.
            for (const QString& name : line.mid(5).split(u';')) {
                const QString package = name.trimmed();
                if (!package.isEmpty()) entry.packages << package;
            }
            entries.push_back(std::move(entry));
            continue;
        }
        if (entries.empty()) continue; // lines before the first entry are a header
        if (line.startsWith(u'@')) {
            const QString name = line.mid(1).trimmed();
            const auto found = includes.constFind(name);
            if (found == includes.cend()) throw FormatError(QStringLiteral("no ") + line.trimmed());
            // The include goes in as it is: "@" or "#### " lines inside it are not interpreted.
            body += *found;
        } else {
            body += trimmedEnd(line);
        }
        body += u'\n';
    }
    // No heading follows the last entry, so its text is stored here.
    finish();
    return entries;
}

QCoro::Task<LicenseEntries> licenseEntries(QString file, QString folder) {
    // The job holds its own copies of both strings. They are joined without a separator, so the
    // folder must end with "/".
    auto loading = startOnWorker(noticePool(), [file, folder] {
        const QString text = readText(folder + file);
        QHash<QString, QString> includes;
        for (const QString& name : noticeIncludes(text))
            if (!includes.contains(name)) includes.insert(name, readText(folder + name));
        return parseNoticeFile(text, includes);
    });
    auto outcome = co_await loading;
    co_return outcome.take();
}

} // namespace ombrel
