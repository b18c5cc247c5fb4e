// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/DecryptDialog.h"

#include "core/app/S.h"
#include "core/store/SafeName.h"
#include "core/vault/OpenVault.h"
#include "gui/kit/Dialogs.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/Theme.h"
#include "gui/kit/WindowBar.h"
#include "gui/kit/WindowChrome.h"

#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

namespace ombrel {

namespace {

// Drives a DecryptJob from a screen and mirrors its state. The constructor builds the widgets,
// hooks the job's callbacks and calls prepare(); the start button runs the job, and its onChanged
// callback leads to _redraw(), which derives the visible rows, bars and buttons from the job's
// fields. The job is shared, so a run in progress can outlive the screen; the callbacks therefore
// hold a QPointer and the destructor replaces them. Leaving goes through _leave(), which stops the
// job and emits closed(), the signal that showAndWait() waits for.
constexpr QSize kThumbnailBox{280, 200};
constexpr int kItemBarSteps = 1000;

// The picture scaled to fill the whole box, its overflow cut off evenly.
QPixmap coverPixmap(const QImage& image, QSize box, qreal ratio) {
    // Work in device pixels so that the picture stays sharp on scaled displays: a 280x200 box at
    // ratio 1.5 gives a target of 420x300.
    const QSize target = box * ratio;
    const QImage scaled =
        image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Expanding leaves at most one side too long. An 800x600 image scaled for 420x300 becomes
    // 420x315, and the crop starts at (315 - 300) / 2 = 7 rows from the top.
    const QRect middle((scaled.width() - target.width()) / 2,
                       (scaled.height() - target.height()) / 2, target.width(), target.height());
    QPixmap pixmap = QPixmap::fromImage(scaled.copy(middle));
    // Marks the pixels as device pixels, so 420x300 of them at ratio 1.5 take up the 280x200 box
    // again.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QPushButton* button(const QString& text, const char* objectName, const char* kind) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setProperty("kind", kind);
    b->setMinimumWidth(220);
    return b;
}

QLabel* valueLabel(const char* objectName) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The questions of the job outlive neither the screen nor its closing.
QCoro::Task<bool> askContinue(QPointer<QWidget> screen, DecryptResult failure) {
    // A screen that is gone or hidden counts as a "no", without showing a question.
    if (!screen || !screen->isVisible()) co_return false;
    auto asking = msgBox(screen, S::dec_dlg_decrypt_failed_continue(failure.described()),
                         S::common_failed(), {QStringLiteral("yes"), QStringLiteral("no")});
    const bool yes = co_await asking;
    // The screen may have gone while the question was open, so it is checked again and a late
    // "yes" is dropped.
    co_return yes&& screen && screen->isVisible();
}

QCoro::Task<void> reportLastFailure(QPointer<QWidget> screen, DecryptResult failure) {
    if (!screen || !screen->isVisible()) co_return;
    auto showing =
        msgBox(screen, S::dec_dlg_decrypt_failed(failure.described()), S::common_failed());
    co_await showing;
}

} // namespace

DecryptDialog::DecryptDialog(const OpenVault& vault, QStringList items, QString destination, QWidget* parent)
    : QWidget(parent), _job(std::make_shared<DecryptJob>(std::move(items), std::move(destination),
                                                         VaultSource::of(vault), vault.key())),
      _awake(S::dec_dlg_title()), _thumbnail(new QLabel),
      _currentItem(valueLabel("decryptCurrentItem")), _total(valueLabel("decryptTotal")),
      _handled(valueLabel("decryptHandled")), _failedLabel(new QLabel(S::dec_dlg_failed_items())),
      _failed(valueLabel("decryptFailed")), _outcomeTitle(valueLabel("decryptOutcomeTitle")),
      _outcome(valueLabel("decryptOutcome")), _itemBar(new QProgressBar),
      _totalBar(new QProgressBar),
      _startButton(button(S::dec_dlg_start_to_dec(), "decryptStart", "filled")),
      _cancelButton(button(S::common_cancel(), "decryptCancel", "outlined")),
      _busyButton(button(S::dec_dlg_do_not_quit(), "decryptBusy", "outlined")),
      _finishedButton(button(S::dec_dlg_finished(), "decryptFinished", "filled")) {
    QVBoxLayout* layout = setUpPage(this, QStringLiteral("decryptDialog"));
    QAbstractButton* back = backButton(QStringLiteral("decryptBack"));
    connect(back, &QAbstractButton::clicked, this, &DecryptDialog::_close);
    layout->addWidget(
        windowBar(new AppBar(S::dec_dlg_title(), back, QColor::fromRgba(Palette::surface))));

    auto* content = new QWidget;
    content->setMaximumWidth(560);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    _thumbnail->setObjectName(QStringLiteral("decryptThumbnail"));
    _thumbnail->setFixedSize(kThumbnailBox);
    _thumbnail->setAlignment(Qt::AlignCenter);
    _thumbnail->setProperty("kind", "card");
    _thumbnail->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(_thumbnail, 0, Qt::AlignHCenter);

    auto* rows = new QGridLayout;
    rows->setHorizontalSpacing(8);
    rows->setVerticalSpacing(6);
    const std::pair<QString, QLabel*> labelled[] = {{S::enc_dlg_cur_item(), _currentItem},
                                                    {S::enc_dlg_total_items(), _total},
                                                    {S::dec_dlg_decrypted_items(), _handled}};
    int row = 0;
    for (const auto& [text, value] : labelled) {
        auto* label = new QLabel(text);
        label->setProperty("kind", "muted");
        rows->addWidget(label, row, 0, Qt::AlignRight);
        rows->addWidget(value, row, 1);
        ++row;
    }
    // Shown once something has failed.
    _failedLabel->setProperty("kind", "muted");
    rows->addWidget(_failedLabel, row, 0, Qt::AlignRight);
    rows->addWidget(_failed, row, 1);
    rows->setColumnStretch(1, 1);
    column->addLayout(rows);
    _outcomeTitle->setText(S::common_failed());
    _outcomeTitle->setProperty("kind", "error");
    _outcomeTitle->setAlignment(Qt::AlignHCenter);
    _outcome->setWordWrap(true);
    _outcome->setAlignment(Qt::AlignHCenter);
    column->addWidget(_outcomeTitle);
    column->addWidget(_outcome);

    _itemBar->setObjectName(QStringLiteral("decryptItemProgress"));
    _itemBar->setTextVisible(false);
    _itemBar->setRange(0, kItemBarSteps);
    _totalBar->setObjectName(QStringLiteral("decryptTotalProgress"));
    _totalBar->setTextVisible(false);
    column->addWidget(_itemBar);
    column->addWidget(_totalBar);
    column->addSpacing(10);
    // All four buttons sit in the same column; _redraw() shows only those that fit the job's
    // status.
    for (QPushButton* b : {_startButton, _cancelButton, _busyButton, _finishedButton})
        column->addWidget(b, 0, Qt::AlignHCenter);
    // Never clickable: it stands in for the start and cancel buttons while the job runs, as a
    // notice.
    _busyButton->setEnabled(false);
    column->addStretch(1);
    layout->addWidget(content, 1, Qt::AlignHCenter);

    connect(_startButton, &QPushButton::clicked, this, [this] { _start(); });
    connect(_cancelButton, &QPushButton::clicked, this, &DecryptDialog::_close);
    connect(_finishedButton, &QPushButton::clicked, this, &DecryptDialog::_close);

    // One guard serves the three callbacks, which the job may call after the screen has been
    // destroyed. It is a QWidget pointer to suit the free functions above, hence the cast back
    // before _redraw().
    QPointer<QWidget> self(this);
    _job->onChanged = [self] {
        if (self) static_cast<DecryptDialog*>(self.data())->_redraw();
    };
    _job->askContinue = [self](DecryptResult failure) {
        return askContinue(self, std::move(failure));
    };
    _job->onLastItemFailed = [self](DecryptResult failure) {
        reportLastFailure(self, std::move(failure));
    };
    // Sets the first state before the job reports anything: the counts, the hidden failure rows
    // and the buttons for the current status.
    _redraw();
    // The total and the first item's picture arrive once the listing is done.
    _job->prepare();
}

DecryptDialog::~DecryptDialog() {
    // A running job finishes its file alone and starts no other.
    _job->stop();
    // _start() keeps its own reference to the job, so the job can go on after this object. From
    // here on its callbacks no longer lead to the screen.
    _job->onChanged = [] {};
    _job->askContinue = nullptr;
    _job->onLastItemFailed = [](DecryptResult) {};
}

QCoro::Task<void> DecryptDialog::showAndWait(QWidget* context, std::shared_ptr<OpenVault> vault,
                                             QStringList items, QString destination) {
    auto* dialog = new DecryptDialog(*vault, std::move(items), std::move(destination));
    // Shared by the two connections below, so the promise lives as long as either of them can
    // still fire.
    auto closed = std::make_shared<QPromise<void>>();
    closed->start();
    QFuture<void> done = closed->future();
    // Both closed() and destroyed() can arrive for one screen; only the first finishes the
    // promise.
    auto finish = [closed] {
        if (!closed->future().isFinished()) closed->finish();
    };
    connect(dialog, &DecryptDialog::closed, dialog, finish);
    // Covers a screen destroyed without _leave(), such as the standalone window closed from its
    // title bar. Without it the caller would wait forever.
    connect(dialog, &QObject::destroyed, finish);
    Navigator* navigator = Navigator::of(context);
    // A context outside any navigator falls back to the one of the current window; only if that is
    // missing too does the dialog open as its own window.
    if (!navigator && OmbrelWindow::current()) navigator = OmbrelWindow::current()->navigator();
    if (navigator) {
        // Escape pops the screen in the navigator: it is left as by its buttons.
        navigator->push(dialog, [guard = QPointer<DecryptDialog>(dialog)] {
            if (guard) guard->_leave();
        });
    } else {
        // No navigator owns the dialog here, so closing the window has to delete it.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->resize(kVaultMinimumSize);
        dialog->show();
    }
    co_await done;
}

void DecryptDialog::_redraw() {
    const DecryptJob& job = *_job;
    // Before the first file starts, the current record has no fileID and the first item's picture
    // stands in. With neither, the thumbnail stays as it is.
    if (!job.current.fileID.isEmpty())
        _showThumbnail(job.current);
    else if (job.firstItem)
        _showThumbnail(*job.firstItem);
    QString current;
    if (!job.current.fileID.isEmpty()) {
        job.current.tryDecode();
        current = lastPathComponent(job.current.origPath());
    }
    _currentItem->setText(current);
    _total->setText(QString::number(job.total));
    // Only what was written counts as decrypted: a failed file shows under its own row.
    _handled->setText(QString::number(job.decrypted));
    _failed->setText(QString::number(job.failed));
    _failedLabel->setVisible(job.failed > 0);
    _failed->setVisible(job.failed > 0);
    _itemBar->setValue(qRound(std::clamp(job.itemProgress, 0.0, 1.0) * kItemBarSteps));
    // QProgressBar shows a busy animation for the range 0 to 0, so an empty total gives 0 to 1
    // instead. With 5 items, 4 written and 1 failed, the bar stops at 4 of 5.
    _totalBar->setRange(0, std::max(job.total, 1));
    _totalBar->setValue(std::min(job.decrypted, std::max(job.total, 1)));
    const bool finished = job.status == DecryptStatus::finished;
    // An export that wrote nothing ends as a failure, never as finished.
    const bool nothingWritten = finished && job.failed > 0 && job.decrypted == 0;
    _outcomeTitle->setVisible(nothingWritten);
    // The summary also appears after a partial failure: 2 written and 1 failed shows it without
    // the failure title, while 0 written and 3 failed shows both.
    _outcome->setVisible(finished && job.failed > 0);
    _outcome->setText(S::dec_dlg_failed_summary(job.failed, job.firstFailure));
    _startButton->setVisible(job.status == DecryptStatus::toStart);
    _cancelButton->setVisible(job.status == DecryptStatus::toStart);
    _busyButton->setVisible(job.status == DecryptStatus::decrypting);
    _finishedButton->setVisible(finished);
    _finishedButton->setText(nothingWritten ? S::common_ok() : S::dec_dlg_finished());
}

void DecryptDialog::_showThumbnail(const EncFileInfo& record) {
    // _redraw() comes here on every change of the job, so the picture is decoded and scaled only
    // when the fileID differs from the one shown.
    if (record.fileID == _thumbOf) return;
    _thumbOf = record.fileID;
    record.tryDecode();
    const QImage image = QImage::fromData(record.thumbnail());
    // Without a readable thumbnail the label is emptied, or the previous item's picture would stay
    // beside the new name.
    if (image.isNull())
        _thumbnail->clear();
    else
        _thumbnail->setPixmap(coverPixmap(image, kThumbnailBox, devicePixelRatioF()));
}

QCoro::Task<void> DecryptDialog::_start() {
    // The job is started only from its initial state, so a repeated click does nothing.
    if (_job->status != DecryptStatus::toStart) co_return;
    // The copy lives in the coroutine frame and keeps the job alive until its run ends, even if
    // the dialog is deleted meanwhile.
    std::shared_ptr<DecryptJob> job = _job;
    auto running = job->decryptSelectedItems();
    co_await running;
}

void DecryptDialog::_leave() {
    // Reached from _close() and from the navigator's callback; the flag keeps the stop and the
    // signal to one time per screen.
    if (_closing) return;
    _closing = true;
    _job->stop();
    emit closed();
}

void DecryptDialog::_close() {
    // Leaving comes before the pop or close, so the job is told to stop and closed() is emitted
    // while the dialog still exists.
    _leave();
    if (Navigator* navigator = Navigator::of(this))
        navigator->pop(this);
    else
        close();
}

} // namespace ombrel
