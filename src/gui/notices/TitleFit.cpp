/*
 * Watches a label's resize events and steps its font size down from 20 px until the text fits,
 * writing the result as the label's style sheet.
 */
#include "notices/TitleFit.h"

#include <QEvent>
#include <QLabel>

namespace ombrel {

namespace {

constexpr int kLargest = 20, kSmallest = 14;

class TitleFitter : public QObject {
public:
    explicit TitleFitter(QLabel* title) : QObject(title), _title(title) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _title && event->type() == QEvent::Resize) fit();
        return false;
    }

private:
    void fit() {
        QFont font = _title->font();
        int size = kLargest;
        for (; size > kSmallest; --size) {
            font.setPixelSize(size);
            if (QFontMetrics(font).horizontalAdvance(_title->text()) <= _title->width()) break;
        }
        if (size == _size) return;
        // Stored before the style sheet is set: that can resize the label again, and the repeated
        // fit then finds the same size and returns.
        _size = size;
        _title->setStyleSheet(QStringLiteral("font-size: %1px;").arg(size));
    }

    QLabel* _title;
    int _size = kLargest;
};

} // namespace

void fitTitleToWidth(QLabel* title) {
    title->installEventFilter(new TitleFitter(title));
}

} // namespace ombrel
