// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

namespace ombrel {

// A text drawn as a QR code: dark modules on a white square with a quiet zone of
// four modules. The modules are whole pixels wide and drawn as rectangles, so the
// code stays sharp at any size.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return _text; }
    // Modules per side, quiet zone left out.
    int modules() const { return _size; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    int _size = 0;
    std::vector<bool> _dark; // row by row
};

} // namespace ombrel
