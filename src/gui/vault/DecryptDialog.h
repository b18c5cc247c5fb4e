// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/DisplayAwake.h"
#include "core/vault/DecryptJob.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ombrel {

class OpenVault;

// The export screen: shows the item being written, how many are done and the
// progress of the file and of the whole job, and lets the user start it. It can be
// left at any time: the file being written is finished, nothing further starts.
// The display is kept awake while it is open.
class DecryptDialog : public QWidget {
    Q_OBJECT
public:
    // Exports `items` of the vault into `destination`.
    DecryptDialog(const OpenVault& vault, QStringList items, QString destination, QWidget* parent = nullptr);
    ~DecryptDialog() override;

    // Shows the screen over the window of `context` and resumes once it is closed.
    static QCoro::Task<void> showAndWait(QWidget* context, std::shared_ptr<OpenVault> vault,
                                         QStringList items, QString destination);

signals:
    void closed();

private:
    void _redraw();
    // Stops the job after its current file and says the screen is closed; once.
    void _leave();
    void _close();
    QCoro::Task<void> _start();
    QCoro::Task<bool> _askContinue(DecryptResult failure);
    QCoro::Task<void> _reportLastFailure(DecryptResult failure);
    void _showThumbnail(const EncFileInfo& record);

    std::shared_ptr<DecryptJob> _job;
    DisplayAwake _awake;
    bool _closing = false;
    QString _thumbOf; // the fileID whose thumbnail is shown
    QLabel* _thumbnail;
    QLabel* _currentItem;
    QLabel* _total;
    QLabel* _handled;
    QLabel* _failedLabel;
    QLabel* _failed;
    QLabel* _outcomeTitle;
    QLabel* _outcome;
    QProgressBar* _itemBar;
    QProgressBar* _totalBar;
    QPushButton* _startButton;
    QPushButton* _cancelButton;
    QPushButton* _busyButton;
    QPushButton* _finishedButton;
};

} // namespace ombrel
