// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/WorkDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

namespace ombrel {

// Reports a job's progress and holds the dialog open until the job ends it. The job calls
// setProgress() as it advances, asks stillShown() between steps and ends with finish(). _finishing
// links the last three methods: once set, stillShown() answers false and reject() is let through.
detail::WorkDialog::WorkDialog(QWidget* context, const QString& title, const QString& text)
    : OmbrelDialog(context), _bar(new QProgressBar), _count(new QLabel), _awake(title) {
    setObjectName(QStringLiteral("workDialog"));
    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("workDialogTitle"));
    heading->setProperty("kind", "dialogTitle");
    heading->setWordWrap(true);
    auto* body = new QLabel(text);
    body->setObjectName(QStringLiteral("workDialogText"));
    body->setWordWrap(true);
    _bar->setObjectName(QStringLiteral("workDialogBar"));
    _bar->setTextVisible(false);
    _bar->setRange(0, 0); // busy until a total is known
    _count->setObjectName(QStringLiteral("workDialogCount"));
    _count->setAlignment(Qt::AlignRight);
    _count->hide();
    contentLayout()->addWidget(heading);
    contentLayout()->addWidget(body);
    contentLayout()->addWidget(_bar);
    contentLayout()->addWidget(_count);
    setMinimumWidth(360);
}

void detail::WorkDialog::setProgress(int done, int total) {
    // A total of zero or less hides the count and leaves the bar's range alone; 3 of 12 fills a
    // quarter and reads "3 / 12".
    if (total > 0) {
        _bar->setRange(0, total);
        _bar->setValue(done);
        _count->setText(QStringLiteral("%1 / %2").arg(done).arg(total));
        _count->show();
    } else {
        _count->hide();
    }
}

void detail::WorkDialog::finish(bool ok) {
    _finishing = true;
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}

bool detail::WorkDialog::stillShown() const {
    return isVisible() && !_finishing;
}

void detail::WorkDialog::reject() {
    // QDialog sends Escape and a window close through here.
    if (_finishing) QDialog::reject();
}

QCoro::Task<> detail::untilFirstFrame() {
    // The timer lives in the coroutine frame, so it outlasts the suspension.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

} // namespace ombrel
