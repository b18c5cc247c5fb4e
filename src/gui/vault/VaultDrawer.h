// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QAbstractButton;

namespace ombrel {

// The vault screen's side panel, 256 wide, over a dimmed screen: the program's
// header, "Show file names", "Change Password" (for a vault this PC may change),
// "About..." and "Exit vault", with the maker's logo and rights notice at its foot.
// A click on the dimmed part closes it.
class VaultDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 256;

    VaultDrawer(QWidget* screen, bool offersPasswordChange);

    void open();
    void close();
    bool isOpen() const { return isVisible(); }
    void setShowFileNames(bool on);

signals:
    void showFileNamesToggled();
    void changePasswordRequested();
    void aboutRequested();
    void exitRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _panel;
    QAbstractButton* _fileNamesCheck;
};

} // namespace ombrel
