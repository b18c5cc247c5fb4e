// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/AddDialog.h"

#include "core/app/S.h"
#include "core/app/Util.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace ombrel {

namespace {

// The bar counts in thousandths: a run may exceed an int of bytes.
constexpr int kBarSteps = 1000;

QPushButton* dialogButton(const QString& text, bool filled, const QString& objectName) {
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    // Set before the button is first shown, so the style sheet finds it. A later change needs a
    // new polish, as the error text in _run() gets.
    button->setProperty("kind", filled ? "filled" : "outlined");
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* contentLabel(const QString& objectName) {
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setProperty("kind", "dialogContent");
    label->setWordWrap(true);
    return label;
}

} // namespace

// Makes the widgets of all phases at once and hides those of the run and its end; _run() then only
// swaps what is visible. Nothing is added to the vault before Add is pressed.
AddDialog::AddDialog(QWidget* context, std::shared_ptr<OpenVault> vault, QString intoFolder,
                     QString intoName, QStringList sources)
    : OmbrelDialog(context) {
    setObjectName(QStringLiteral("addDialog"));
    setWindowTitle(S::vault_add_title());
    setMinimumWidth(420);
    setMaximumWidth(560);
    _job->vault = std::move(vault);
    _job->intoFolder = std::move(intoFolder);
    _job->sources = std::move(sources);

    auto* title = new QLabel(S::vault_add_title());
    title->setObjectName(QStringLiteral("addTitle"));
    title->setProperty("kind", "dialogTitle");
    _text = contentLabel(QStringLiteral("addText"));
    // Counts the job's list, because `sources` has been moved from above. The text is kept in
    // _intro since _run() overwrites the label and _showProgress() puts it back.
    _intro = S::vault_add_intro(qsizetype(_job->sources.size()), intoName);
    _text->setText(_intro);
    _removeOriginals = new QCheckBox(S::vault_add_remove_originals());
    _removeOriginals->setObjectName(QStringLiteral("addRemoveOriginals"));
    _removeOriginals->setChecked(false);
    _removeNote = contentLabel(QStringLiteral("addRemoveNote"));
    _removeNote->setText(S::vault_add_remove_note());
    _removeNote->setProperty("kind", "muted");
    _fileName = contentLabel(QStringLiteral("addFileName"));
    // A long path must not widen the dialog beyond the screen.
    _fileName->setWordWrap(false);
    _fileName->setMinimumWidth(1);
    _count = contentLabel(QStringLiteral("addCount"));
    _bytes = contentLabel(QStringLiteral("addBytes"));
    _bar = new QProgressBar;
    _bar->setObjectName(QStringLiteral("addProgress"));
    _bar->setTextVisible(false);
    _bar->setRange(0, 0); // busy until the sizes are known

    for (QWidget* running : std::initializer_list<QWidget*>{_fileName, _count, _bytes, _bar})
        running->hide();

    _cancelButton = dialogButton(S::common_cancel(), false, QStringLiteral("addCancel"));
    _startButton = dialogButton(S::vault_add_btn(), true, QStringLiteral("addStart"));
    _doneButton = dialogButton(S::common_ok(), true, QStringLiteral("addDone"));
    _doneButton->hide();
    // Cancel takes the same way as Escape, so reject() alone decides by phase what either does.
    connect(_cancelButton, &QPushButton::clicked, this, &AddDialog::reject);
    connect(_startButton, &QPushButton::clicked, this, [this] { _run(); });
    connect(_doneButton, &QPushButton::clicked, this, &QDialog::accept);

    contentLayout()->addWidget(title);
    contentLayout()->addWidget(_text);
    contentLayout()->addWidget(_removeOriginals);
    contentLayout()->addWidget(_removeNote);
    contentLayout()->addWidget(_fileName);
    contentLayout()->addWidget(_bar);
    auto* figures = new QHBoxLayout;
    figures->addWidget(_count);
    figures->addStretch(1);
    figures->addWidget(_bytes);
    contentLayout()->addLayout(figures);
    contentLayout()->addSpacing(12);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_cancelButton);
    buttons->addWidget(_startButton);
    buttons->addWidget(_doneButton);
    contentLayout()->addLayout(buttons);
    _startButton->setDefault(true);
}

// Empty if the dialog was closed before a run, since _result is set only when a run ends. A failed
// run still gives a value, a default AddResult.
QCoro::Task<std::optional<AddResult>> AddDialog::showAndWait(QWidget* context,
                                                             std::shared_ptr<OpenVault> vault,
                                                             QString intoFolder, QString intoName,
                                                             QStringList sources) {
    QPointer<AddDialog> dialog = new AddDialog(context, std::move(vault), std::move(intoFolder),
                                               std::move(intoName), std::move(sources));
    // The result is kept outside the dialog, which is gone when the wait ends.
    auto result = std::make_shared<std::optional<AddResult>>();
    // Connected before awaitDialog() is called: slots run in the order they were connected, so the
    // result is stored ahead of anything awaitDialog() may attach to the same signal.
    connect(dialog, &QDialog::finished, dialog, [dialog, result] { *result = dialog->_result; });
    auto closed = awaitDialog(dialog);
    co_await closed;
    co_return *result;
}

void AddDialog::reject() {
    switch (_phase) {
    case Phase::ready:
    case Phase::done:
        QDialog::reject();
        break;
    case Phase::running:
        // The dialog stays open until the job has really ended; only _run() moves the phase on to
        // done. This phase also keeps later progress reports from replacing the stopping text.
        _phase = Phase::stopping;
        *_stop = true;
        _cancelButton->setEnabled(false);
        _text->setText(S::vault_add_stopping());
        break;
    // Escape still arrives while the Cancel button is disabled; asking again changes nothing.
    case Phase::stopping:
        break;
    }
}

QCoro::Task<void> AddDialog::_run() {
    // A second start while the job runs, or after it, is ignored: one dialog makes one run.
    if (_phase != Phase::ready) co_return;
    _phase = Phase::running;
    _awake.emplace(S::vault_add_title());
    QPointer<AddDialog> self(this);
    // The coroutine's own share of the job: it keeps the job alive while running, even if the
    // dialog is destroyed meanwhile.
    const std::shared_ptr<AddToVault> job = _job;
    job->removeOriginals = _removeOriginals->isChecked();
    // The job may report after the dialog is gone, so the callback holds a guarded pointer and
    // drops such reports.
    job->onProgress = [self](const AddProgress& progress) {
        if (self) self->_showProgress(progress);
    };
    // Captures the shared flag rather than the dialog, so the job can go on asking whatever
    // becomes of the dialog.
    job->shouldContinue = [stop = _stop] { return !*stop; };

    _text->setText(S::vault_add_preparing());
    // The choice is made: what stays is whether the originals go.
    _removeOriginals->setEnabled(false);
    _removeOriginals->setVisible(job->removeOriginals);
    _removeNote->hide();
    _startButton->hide();
    for (QWidget* running : std::initializer_list<QWidget*>{_fileName, _count, _bytes, _bar})
        running->show();
    adjustSize();

    AddResult result;
    QString failure;
    try {
        auto running = job->run();
        result = co_await running;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // No member may be touched before this check, as the dialog can vanish during the wait.
    if (!self) co_return;
    // After an exception this is the default AddResult, not an empty optional, so the caller can
    // tell a failed run from one never started.
    _result = result;
    _phase = Phase::done;
    _awake.reset();
    _text->setText(failure.isEmpty() ? addSummary(result) : failure);
    if (!failure.isEmpty()) {
        _text->setProperty("kind", "error");
        // A changed property shows only once the style is applied anew.
        _text->style()->polish(_text);
    }
    // The bar and the byte figures stay, showing how far the run came.
    _fileName->hide();
    _count->hide();
    _cancelButton->hide();
    _doneButton->show();
    // Enter now closes the dialog, as it started the run before.
    _doneButton->setDefault(true);
    setWindowTitle(failure.isEmpty() ? S::common_completed() : S::common_failed());
    adjustSize();
}

void AddDialog::_showProgress(const AddProgress& progress) {
    // The first report ends the preparing text. While stopping, the stopping text must stay.
    if (_phase == Phase::running) _text->setText(_intro);
    // The label may still be very narrow before its first layout, so the name gets at least 120
    // pixels: a width of 40 counts as 120, one of 400 as it is. The tooltip has the full name.
    _fileName->setText(_fileName->fontMetrics().elidedText(progress.name, Qt::ElideMiddle,
                                                           std::max(120, _fileName->width())));
    _fileName->setToolTip(progress.name);
    // Shows the file being written, not those finished: with 0 of 3 done it says 1, with 2 done 3.
    // The minimum keeps it at 3 when all are done.
    _count->setText(S::vault_add_count(std::min(progress.filesDone + 1, progress.filesTotal),
                                       progress.filesTotal));
    _bytes->setText(S::vault_add_bytes(formatFileSize(progress.bytesDone),
                                       formatFileSize(progress.bytesTotal)));
    // With no bytes to count the bar stays busy, and the division below is never by zero.
    if (progress.bytesTotal > 0) {
        _bar->setRange(0, kBarSteps);
        // Multiplied before dividing, or the whole-number quotient would be 0 until the end: 3000
        // of 4000 bytes gives 3000000 / 4000 = 750 steps. The clamp holds the bar at 1000 if more
        // bytes are done than were counted.
        _bar->setValue(int(std::clamp<qint64>(progress.bytesDone * kBarSteps / progress.bytesTotal,
                                              0, kBarSteps)));
    }
    // Sent last, so that a listener finds the widgets already updated.
    emit progressShown(progress);
}

} // namespace ombrel
