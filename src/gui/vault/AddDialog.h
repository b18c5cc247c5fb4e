// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/DisplayAwake.h"
#include "core/vault/AddToVault.h"
#include "gui/kit/Dialogs.h"

#include <atomic>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace ombrel {

// One run of adding files and folders from this computer into a vault folder. It first
// says what will be added and offers to remove the originals (off unless ticked); Add
// starts the run, which shows the file being written, the bytes done of all and a
// Cancel that stops after the current file; the dialog then says how it ended. The
// display is kept awake while it is shown.
class AddDialog : public OmbrelDialog {
    Q_OBJECT
public:
    AddDialog(QWidget* context, std::shared_ptr<OpenVault> vault, QString intoFolder,
              QString intoName, QStringList sources);

    // Shows the dialog and resumes once it is closed: the run's result, or none when the
    // user closed it before starting.
    static QCoro::Task<std::optional<AddResult>> showAndWait(QWidget* context,
                                                             std::shared_ptr<OpenVault> vault,
                                                             QString intoFolder, QString intoName,
                                                             QStringList sources);

    // Escape and the Cancel button: before the run closes the dialog, during it stops
    // the run, after it closes the dialog.
    void reject() override;

signals:
    // The run moved on: what the dialog now shows.
    void progressShown(const AddProgress& progress);

private:
    enum class Phase { ready, running, stopping, done };

    QCoro::Task<void> _run();
    void _showProgress(const AddProgress& progress);

    std::shared_ptr<AddToVault> _job = std::make_shared<AddToVault>();
    std::optional<AddResult> _result;
    Phase _phase = Phase::ready;
    QString _intro; // what is added where
    // Read by the run wherever it asks whether to go on.
    std::shared_ptr<std::atomic_bool> _stop = std::make_shared<std::atomic_bool>(false);
    std::optional<DisplayAwake> _awake; // while the run goes
    QLabel* _text;
    QCheckBox* _removeOriginals;
    QLabel* _removeNote;
    QLabel* _fileName;
    QLabel* _count;
    QLabel* _bytes;
    QProgressBar* _bar;
    QPushButton* _cancelButton;
    QPushButton* _startButton;
    QPushButton* _doneButton;
};

} // namespace ombrel
