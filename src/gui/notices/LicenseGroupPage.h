// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notices/LicenseGroups.h"

#include <QWidget>

class QTextBrowser;

namespace ombrel {

// The texts of one licence family: every package of the family, then for each distinct
// licence text its packages, their merged copyright lines and the text in paragraphs.
class LicenseGroupPage : public QWidget {
    Q_OBJECT
public:
    explicit LicenseGroupPage(LicenseGroup group, QWidget* parent = nullptr);

    // What the page shows, as plain text.
    QString shownText() const;

protected:
    // The text scrolls with the keys: the arrows, Page Up / Page Down, Space, Home, End.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _close();

    LicenseGroup _group;
    QTextBrowser* _view;
};

} // namespace ombrel
