// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/PopupMenu.h"

#include <QMenu>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace ombrel {

namespace {

// A two-line label on one line: Latin words keep a space between them, Chinese ones
// are written together as the language writes them.
QString oneLine(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\n')) {
            out += text[i];
            continue;
        }
        const bool han = i > 0 && i + 1 < text.size() && text[i - 1].script() == QChar::Script_Han &&
                         text[i + 1].script() == QChar::Script_Han;
        if (!han) out += QLatin1Char(' ');
    }
    return out;
}

} // namespace

QCoro::Task<QString> showPopupMenu(QWidget* context, QList<MenuEntry> entries, QPoint globalPos) {
    auto* menu = new QMenu(context);
    menu->setObjectName(QStringLiteral("popupMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuEntry& entry : entries) {
        if (entry.key.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(oneLine(entry.text));
        action->setObjectName(entry.key);
    }

    // The outcome is known once the menu has hidden and a chosen action (whose signal
    // may follow the hiding) has been seen; the timer outlives the menu, so the wait
    // also ends when the menu goes with its context.
    auto chosen = std::make_shared<QString>();
    auto finished = std::make_unique<QTimer>();
    finished->setSingleShot(true);
    finished->setInterval(0);
    QTimer* timer = finished.get();
    QObject::connect(menu, &QMenu::triggered, timer, [chosen, menu](QAction* action) {
        *chosen = action->objectName();
        if (menu->isVisible()) menu->close();
    });
    QObject::connect(menu, &QMenu::aboutToHide, timer, [timer] { timer->start(); });
    QObject::connect(menu, &QObject::destroyed, timer, [timer] { timer->start(); });
    menu->popup(globalPos);

    auto done = qCoro(timer, &QTimer::timeout);
    co_await done;
    co_return *chosen;
}

} // namespace ombrel
