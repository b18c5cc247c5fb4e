// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/DisplayAwake.h"
#include "gui/kit/Dialogs.h"

#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;

namespace ombrel {

namespace detail {

// A modal progress dialog for a job that must not be interrupted by the user: no
// close button, Escape and clicks outside do nothing; the job closes it. The display
// is kept awake while it is shown.
class WorkDialog : public OmbrelDialog {
    Q_OBJECT
public:
    WorkDialog(QWidget* context, const QString& title, const QString& text);

    // done / total; without a total yet the bar shows that work is under way.
    void setProgress(int done, int total);
    // Closes the dialog with the job's outcome.
    void finish(bool ok);
    // Whether the dialog is still shown: the job's answer to "continue?".
    bool stillShown() const;

    void reject() override; // refused: only the job ends the dialog

private:
    QProgressBar* _bar;
    QLabel* _count;
    DisplayAwake _awake;
    bool _finishing = false;
};

// Lets a dialog just opened paint its first frame before the job starts.
QCoro::Task<> untilFirstFrame();

} // namespace detail

} // namespace ombrel
