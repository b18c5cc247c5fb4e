// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

namespace ombrel {

// An app bar's title. A plain title is kept whole in a narrow window: it is centred in
// its contents (the bar keeps them clear of the buttons on either side) at the bar's
// 20 px, or smaller down to 14 px; failing that, it may also take the margins, which
// the bar leaves where no button stands; and only then is its end cut off with "…".
// A rich-text title is drawn as a label draws it: its owner sizes its parts.
class AppBarTitle : public QLabel {
    Q_OBJECT
public:
    static constexpr int kLargest = 20, kSmallest = 14;

    explicit AppBarTitle(const QString& text, QWidget* parent = nullptr);

    // How a plain title is drawn at the current width.
    struct Fit {
        int pixelSize;
        QRect area;
        QString text;
    };
    Fit fit() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont _fontOf(int pixelSize) const;
};

} // namespace ombrel
