// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace ombrel {

// Runs `job` for each file on worker threads, a few files at once so that one file's
// wait for the disk overlaps the next one's decryption, and resumes on the calling
// thread as they finish (in list order) with onDone(done count, job result).
// shouldContinue is asked before each file is started; once it says no, no more
// files start and the ones under way are waited for. The number of files whose job
// ran is the result.
QCoro::Task<qsizetype> runFileJobs(QStringList files, std::function<bool(const QString&)> job,
                                   std::function<void(qsizetype done, bool ok)> onDone,
                                   std::function<bool()> shouldContinue);

} // namespace ombrel
