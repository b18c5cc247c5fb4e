// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/notices/LicenseGroupPage.h"

#include "core/notices/LicenseParagraphs.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/Theme.h"
#include "gui/kit/WindowBar.h"

#include <QTextBlock>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace ombrel {

namespace {

constexpr int kIndentPixels = 16;

// Appends blocks to a document; the first block replaces the document's empty one.
class Writer {
public:
    explicit Writer(QTextDocument* document) : _cursor(document) {}

    // A gap left by divider() is added to the block's own top margin and then cleared, so it
    // counts once: a first paragraph right after a divider gets 8 + 12 = 20.
    void block(const QString& text, const QTextCharFormat& chars, QTextBlockFormat format = {}) {
        format.setTopMargin(format.topMargin() + _pendingGap);
        _pendingGap = 0;
        if (_first) {
            _cursor.setBlockFormat(format);
            _cursor.setBlockCharFormat(chars);
            _first = false;
        } else {
            _cursor.insertBlock(format, chars);
        }
        _cursor.insertText(text, chars);
    }

    // A one-pixel line across the page: an empty block of that height on the line
    // colour, with the space around it in the blocks before and after it (a block's
    // background covers its margins).
    void divider() {
        // Merging changes the bottom margin alone and keeps the alignment and indent of the block
        // already written. After a paragraph with a margin of 6 the result is 22.
        QTextBlockFormat before;
        before.setBottomMargin(_cursor.blockFormat().bottomMargin() + 16);
        _cursor.mergeBlockFormat(before);
        QTextBlockFormat rule;
        rule.setLineHeight(1, QTextBlockFormat::FixedHeight);
        rule.setBackground(QColor::fromRgba(Palette::line));
        QTextCharFormat tiny; // an empty line is as high as its font
        tiny.setFontPointSize(1);
        block(QString(), tiny, rule);
        // Set after block(), which clears it; set earlier, the space would become part of the
        // line's own coloured block.
        _pendingGap = 12;
    }

private:
    QTextCursor _cursor;
    bool _first = true;
    qreal _pendingGap = 0;
};

} // namespace

// The body reads _group, since the parameter has been moved from by then.
LicenseGroupPage::LicenseGroupPage(LicenseGroup group, QWidget* parent)
    : QWidget(parent), _group(std::move(group)), _view(new QTextBrowser) {
    QVBoxLayout* layout = setUpPage(this, QStringLiteral("licenseGroupPage"));
    QAbstractButton* back = backButton();
    connect(back, &QAbstractButton::clicked, this, &LicenseGroupPage::_close);
    layout->addWidget(windowBar(
        new AppBar(shownFamilyName(_group.name), back, QColor::fromRgba(Palette::surface))));

    _view->setObjectName(QStringLiteral("licenseGroupText"));
    _view->setFrameShape(QFrame::NoFrame);
    _view->setOpenLinks(false);
    _view->setFocusPolicy(Qt::NoFocus); // Escape goes to the page: back
    _view->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    _view->viewport()->setAutoFillBackground(false);
    QTextDocument* document = _view->document();
    document->setDocumentMargin(16);
    // The text is written once and never edited by the user, so no undo steps are kept for the
    // many insertions.
    document->setUndoRedoEnabled(false);

    QTextCharFormat heading;
    heading.setFontWeight(QFont::DemiBold);
    heading.setFontPointSize(11.5);
    QTextCharFormat plain;
    plain.setFontPointSize(10.5);
    QTextCharFormat muted = plain;
    muted.setForeground(QColor::fromRgba(Palette::muted));

    Writer out(document);
    out.block(_group.packages.join(QStringLiteral(", ")), plain);
    for (const LicenseText& text : _group.texts) {
        out.divider();
        // A text that covers the whole family gets no heading, as the list at the top already
        // names the same packages. In a family of five, a text shared by two is headed by those
        // two.
        if (text.packages.size() < _group.packages.size())
            out.block(text.packages.join(QStringLiteral(", ")), heading);
        for (const QString& line : text.copyrights)
            out.block(line, muted);
        QTextBlockFormat gap;
        gap.setTopMargin(8);
        bool first = true;
        for (const LicenseParagraph& paragraph : splitLicenseParagraphs(text.text)) {
            QTextBlockFormat format = first ? gap : QTextBlockFormat();
            first = false;
            format.setBottomMargin(6);
            // A centred paragraph ignores its indent; for the others an indent of 2 gives a left
            // margin of 32.
            if (paragraph.centred)
                format.setAlignment(Qt::AlignHCenter);
            else
                format.setLeftMargin(paragraph.indent * kIndentPixels);
            out.block(paragraph.text, plain, format);
        }
    }
    // The view's own cursor is pushed along by the text inserted at its position; back at the
    // start, the page opens at the top.
    _view->moveCursor(QTextCursor::Start);
    layout->addWidget(_view, 1);
}

// Each divider is an empty block and so appears here as an empty line.
QString LicenseGroupPage::shownText() const {
    return _view->toPlainText();
}

void LicenseGroupPage::keyPressEvent(QKeyEvent* event) {
    // The text has no focus of its own (Escape goes to the page): the page scrolls it.
    QScrollBar* bar = _view->verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Down: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case Qt::Key_Up: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_PageDown:
    case Qt::Key_Space: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case Qt::Key_End: bar->triggerAction(QAbstractSlider::SliderToMaximum); break;
    case Qt::Key_Home: bar->triggerAction(QAbstractSlider::SliderToMinimum); break;
    // Returns before accept(), so that the base class leaves keys such as Escape to the parent
    // widgets.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void LicenseGroupPage::_close() {
    if (Navigator* navigator = Navigator::of(this)) navigator->pop(this);
}

} // namespace ombrel
