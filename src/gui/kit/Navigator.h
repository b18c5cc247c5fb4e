// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QStackedWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace ombrel {

// The root navigator: a stack of pages of which the top one is shown. A page opened
// "as a new page" is pushed; closing it pops it and tells whoever opened it. Escape
// closes a pushed page as its back button does, when nothing inside the page took the
// key; the first page stays.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // The navigator that shows `widget`, or null.
    static Navigator* of(const QWidget* widget);

    void push(QWidget* page, std::function<void()> onPopped = {});
    // Pops `page` and every page above it; nothing when the page is not on the stack.
    void pop(QWidget* page);
    // Pops every page above the first.
    void popToFirst();
    QWidget* top() const;

signals:
    void pagesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Route {
        QPointer<QWidget> page; // a page may go before the navigator does
        std::function<void()> onPopped;
    };
    std::vector<Route> _routes;
};

// Makes `page` a full-window page: named, on the page background, reached by Escape,
// with a column without margins for its content, which is returned.
QVBoxLayout* setUpPage(QWidget* page, const QString& objectName);
// A frameless scroll area around a page's content, which it resizes to its width.
QScrollArea* pageScroll(QWidget* content);

// A scrolling column that asks for the height of all its content at its width, so that
// what follows it sits right below the content while there is room for it all, and it
// scrolls only where there is not.
QScrollArea* contentHighScroll(QWidget* content);

} // namespace ombrel
