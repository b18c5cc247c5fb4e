#include "app/PopupMenu.h"

#include <QMenu>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace ombrel {

QCoro::Task<QString> showPopupMenu(QWidget* context, QList<MenuEntry> entries, QPoint globalPos) {
    auto* menu = new QMenu(context);
    menu->setObjectName(QStringLiteral("popupMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuEntry& entry : entries) {
        if (entry.key.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QString text = entry.text;
        QAction* action = menu->addAction(text.replace(QLatin1Char('\n'), QLatin1Char(' ')));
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
