// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDir.h"
#include "core/notices/LicenseRegistry.h"
#include "core/notices/NoticeFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

QString run(const QString& program, const QStringList& args,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, args);
    if (!process.waitForFinished(60000)) return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The libraries a binary loads as installed, as ldd resolves them: without the
// sanitizer run's instrumented libraries on LD_LIBRARY_PATH.
QStringList linkedLibraries(const QString& binary) {
    static const QRegularExpression resolved(QStringLiteral("=>\\s+(/\\S+)|^\\s*(/\\S+)"));
    QProcessEnvironment installed = QProcessEnvironment::systemEnvironment();
    installed.remove(QStringLiteral("LD_LIBRARY_PATH"));
    QStringList libraries;
    for (const QString& line : run(QStringLiteral("ldd"), {binary}, installed).split(u'\n')) {
        const QRegularExpressionMatch m = resolved.match(line);
        if (m.hasMatch()) libraries << (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1));
    }
    return libraries;
}

// The forms under which dpkg may know a path on a merged-/usr system.
QStringList pathForms(const QString& path) {
    QStringList forms{path, QFileInfo(path).canonicalFilePath()};
    for (const QString& form : QStringList(forms))
        forms << (form.startsWith(QStringLiteral("/usr/")) ? form.mid(4)
                                                           : QStringLiteral("/usr") + form);
    forms.removeDuplicates();
    return forms;
}

// Library -> the Debian source package that ships it; a library no package owns maps
// to its own path, so it is reported as uncovered.
QHash<QString, QString> sourcePackages(const QStringList& libraries) {
    QStringList forms;
    for (const QString& library : libraries)
        forms << pathForms(library);
    forms.removeDuplicates();
    QHash<QString, QString> ownerOf;
    for (const QString& line :
         run(QStringLiteral("dpkg"), QStringList{QStringLiteral("-S")} + forms).split(u'\n')) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0)
            ownerOf.insert(line.mid(colon + 2).trimmed(),
                           line.left(colon).section(u',', 0, 0).section(u':', 0, 0));
    }
    QStringList packages(ownerOf.begin(), ownerOf.end());
    packages.removeDuplicates();
    QHash<QString, QString> sourceOf;
    const QString listing = run(
        QStringLiteral("dpkg-query"),
        QStringList{QStringLiteral("-W"), QStringLiteral("-f=${Package}\t${source:Package}\n")} +
            packages);
    for (const QString& line : listing.split(u'\n'))
        if (line.contains(u'\t'))
            sourceOf.insert(line.section(u'\t', 0, 0), line.section(u'\t', 1, 1));
    QHash<QString, QString> result;
    for (const QString& library : libraries) {
        result.insert(library, library);
        for (const QString& form : pathForms(library))
            if (ownerOf.contains(form) && sourceOf.contains(ownerOf[form]))
                result[library] = sourceOf[ownerOf[form]];
    }
    return result;
}

QSet<QString> namedIn(const QString& noticeFile) {
    QSet<QString> names;
    for (const QString& line :
         QString::fromUtf8(test::readFile(noticeFolder() + noticeFile)).split(u'\n'))
        if (line.startsWith(QStringLiteral("#### ")))
            for (const QString& name : line.mid(5).split(u';'))
                names.insert(name.trimmed());
    return names;
}

// The sanitizers' runtimes among `libraries`, and what they load in turn (the C++
// runtime, for one): only the sanitizer builds bring those in, and they are never shipped.
QSet<QString> sanitizerOnly(const QStringList& libraries) {
    static const QRegularExpression runtime(QStringLiteral("^lib[alt]san\\.so|^libubsan\\.so"));
    QSet<QString> only;
    for (const QString& library : libraries)
        if (runtime.match(QFileInfo(library).fileName()).hasMatch()) {
            only.insert(library);
            for (const QString& loaded : linkedLibraries(library))
                only.insert(loaded);
        }
    return only;
}

// Every library the built program and native library load is named by a notice entry
// (by its Debian source package), so the licences screen leaves out nothing they link.
TEST(NoticeCoverage, EveryLinkedLibraryHasANoticeEntry) {
    if (run(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("libc6")})
            .isEmpty())
        GTEST_SKIP() << "not a Debian system";
    const QString bin = QCoreApplication::applicationDirPath() + u'/';
    const std::pair<QString, QSet<QString>> binaries[] = {
        {bin + QStringLiteral("ombrel"), namedIn(noticeFiles()[0])},
        {bin + QStringLiteral("libkelbrin.so"), namedIn(noticeFiles()[1])},
    };
    for (const auto& [binary, named] : binaries) {
        ASSERT_TRUE(QFileInfo::exists(binary)) << binary.toStdString();
        const QStringList libraries = linkedLibraries(binary);
        ASSERT_GT(libraries.size(), 1) << binary.toStdString();
        const QHash<QString, QString> sources = sourcePackages(libraries);
        const QSet<QString> unshipped = sanitizerOnly(libraries);
        for (const QString& library : libraries)
            EXPECT_TRUE(named.contains(sources[library]) || unshipped.contains(library))
                << QFileInfo(binary).fileName().toStdString() << " loads " << library.toStdString()
                << " of " << sources[library].toStdString()
                << ", which no notice entry names: run tools/notices/make_notices.py";
    }
}

} // namespace
} // namespace ombrel
