// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/Navigator.h"

#include "gui/kit/Discard.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ombrel {

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {
    setObjectName(QStringLiteral("navigator"));
}

Navigator::~Navigator() {
    // The pages go topmost first while the navigator is still whole: the end of one may
    // close another through it (the vault screen's end closes the viewer over it).
    while (!_routes.empty()) {
        const QPointer<QWidget> page = _routes.back().page;
        _routes.pop_back();
        delete page.data();
    }
}

Navigator* Navigator::of(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* navigator = qobject_cast<Navigator*>(w)) return navigator;
    return nullptr;
}

void Navigator::push(QWidget* page, std::function<void()> onPopped) {
    _routes.push_back({page, std::move(onPopped)});
    if (_routes.size() > 1) page->installEventFilter(this);
    addWidget(page);
    setCurrentWidget(page);
    page->setFocus(Qt::OtherFocusReason);
    emit pagesChanged();
}

void Navigator::pop(QWidget* page) {
    auto it = std::find_if(_routes.begin(), _routes.end(), [&](const Route& r) { return r.page == page; });
    if (it == _routes.end()) return;
    std::vector<Route> popped(std::make_move_iterator(it), std::make_move_iterator(_routes.end()));
    _routes.erase(it, _routes.end());
    if (!_routes.empty()) {
        setCurrentWidget(_routes.back().page);
        _routes.back().page->setFocus(Qt::OtherFocusReason);
    }
    // Topmost first, as if each page had been closed in turn.
    for (auto r = popped.rbegin(); r != popped.rend(); ++r) {
        removeWidget(r->page);
        discardWidget(r->page);
        if (r->onPopped) r->onPopped();
    }
    emit pagesChanged();
}

void Navigator::popToFirst() {
    if (_routes.size() > 1) pop(_routes[1].page);
}

QWidget* Navigator::top() const { return _routes.empty() ? nullptr : _routes.back().page; }

bool Navigator::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Only a page still on the stack closes: one that closed itself on this key
        // (a viewer) has left it already, and the page below must stay.
        for (std::size_t i = 1; i < _routes.size(); ++i) {
            if (_routes[i].page != watched) continue;
            pop(_routes[i].page);
            return true;
        }
    }
    return QStackedWidget::eventFilter(watched, event);
}

QVBoxLayout* setUpPage(QWidget* page, const QString& objectName) {
    page->setObjectName(objectName);
    page->setProperty("kind", "page");
    page->setAttribute(Qt::WA_StyledBackground);
    page->setFocusPolicy(Qt::StrongFocus); // so Escape reaches the screen
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

namespace {

class ContentHighScroll : public QScrollArea {
public:
    QSize sizeHint() const override {
        const QWidget* content = widget();
        if (!content) return QScrollArea::sizeHint();
        // Wrapped text is measured at the width the column really has.
        const int width = viewport()->width();
        const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        return QSize(QScrollArea::sizeHint().width(), height);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        if (event->size().width() != event->oldSize().width()) updateGeometry();
    }
};

QScrollArea* framelessAround(QScrollArea* scroll, QWidget* content) {
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

QScrollArea* pageScroll(QWidget* content) {
    return framelessAround(new QScrollArea, content);
}

QScrollArea* contentHighScroll(QWidget* content) {
    return framelessAround(new ContentHighScroll, content);
}

} // namespace ombrel
