// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notices/LicenseGroups.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <vector>

class QProgressBar;
class QVBoxLayout;

namespace ombrel {

// The "Open-source licenses" screen: the program's name and version, a card for the
// program's own licence, then one card per licence family of the registered licence
// entries; a card opens that licence or that family's texts.
// The entries are read and grouped once, when the screen opens, off the UI thread.
class LicensesPage : public QWidget {
    Q_OBJECT
public:
    explicit LicensesPage(QWidget* parent = nullptr);

    const std::vector<LicenseGroup>& groups() const { return _groups; }

private:
    QCoro::Task<> _load();
    void _showGroups();
    void _showError(const QString& message);
    void _openGroup(const LicenseGroup& group);
    void _close();

    LicenseGroup _programLicense;
    std::vector<LicenseGroup> _groups;
    QVBoxLayout* _cards;
    QProgressBar* _progress;
};

// Registers the notice files shipped beside the program and makes the About page's
// "Open-source licenses" button open a LicensesPage.
void installLicensesPage();

} // namespace ombrel
