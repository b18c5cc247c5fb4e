// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notices/LicenseEntry.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace ombrel {

// The folder of the notice files shipped beside the program, ending with "/".
QString noticeFolder();

// The names that "@" lines at the start of lines of a notice file include.
QStringList noticeIncludes(const QString& text);

// The entries of a notice file: a "#### a; b" line opens an entry for the packages a
// and b, the lines up to the next such line are its text, and an "@name" line stands
// for the whole of the include `name`. A missing include fails with "no " + the line.
LicenseEntries parseNoticeFile(const QString& text, const QHash<QString, QString>& includes);

// Loads the notice file `file` of `folder` with its includes (off the UI thread) and
// parses it. A file that cannot be read fails the whole file.
QCoro::Task<LicenseEntries> licenseEntries(QString file, QString folder = noticeFolder());

} // namespace ombrel
