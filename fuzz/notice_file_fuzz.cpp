// SPDX-License-Identifier: GPL-3.0-or-later
// A licence notice file beside the program, read by the notices screen: its
// entries and includes, grouped by licence, each text split into paragraphs.
#include "FuzzSupport.h"

#include "core/Errors.h"
#include "core/notices/LicenseGroups.h"
#include "core/notices/LicenseParagraphs.h"
#include "core/notices/NoticeFile.h"

#include <QHash>

using namespace ombrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // Every include but the last is present, so both the found and the missing
    // include are taken.
    QHash<QString, QString> includes;
    const QStringList names = noticeIncludes(text);
    for (qsizetype i = 0; i + 1 < names.size(); ++i)
        includes.insert(names[i], QStringLiteral("Included text of ") + names[i] + u'\n');
    LicenseEntries entries;
    try {
        entries = parseNoticeFile(text, includes);
    } catch (const OmbrelError&) {
        includes.insert(names.value(names.size() - 1), QStringLiteral("Last include\n"));
        try {
            entries = parseNoticeFile(text, includes);
        } catch (const OmbrelError&) {
            return 0;
        }
    }
    for (const LicenseGroup& group : groupLicenses(entries))
        for (const LicenseText& licence : group.texts)
            splitLicenseParagraphs(licence.text);
    return 0;
}
