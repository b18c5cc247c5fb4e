// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notices/LicenseGroups.h"
#include "core/notices/NoticeFile.h"

#include <qcoro/qcorotask.h>

namespace ombrel {

// The notice file of the program's own licence, beside the others.
inline constexpr const char* kProgramNoticeFile = "program.txt";

// The program's own licence as a group of its own, named after the program: its
// copyright line and its licence text (the GPL, version 3 or later). The licences
// screen shows it before the families of the components the program is built with.
QCoro::Task<LicenseGroup> programLicense(QString folder = noticeFolder());

} // namespace ombrel
