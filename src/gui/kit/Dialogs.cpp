// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/Dialogs.h"

#include "core/app/S.h"
#include "gui/kit/Compositing.h"
#include "gui/kit/Icons.h"
#include "gui/kit/Theme.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QPromise>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

#include <memory>

namespace ombrel {

namespace {

// Builds modal dialogs on a shared card window, and notices that float over a window and remove
// themselves. Callers create an OmbrelDialog, fill its content layout and open it. msgBox then
// waits through awaitDialog, which turns the closing into a coroutine result, while
// showDlgToGetStr opens its dialog directly and answers through a callback. Toasts and snack bars
// are child widgets of the window, placed once and deleted by a timer. Nothing here blocks the
// event loop, and dialogs and notices delete themselves, so a pointer to one must not be kept past
// its closing.
constexpr int kSnackBarMillis = 4000;
constexpr qreal kDialogRadius = 20; // the card's corners, as the theme draws them
constexpr int kMsgBoxWidest = 520;
// A long message's width: the widest message box less the card's and the shadow's margins.
constexpr int kLongMessageWidth = kMsgBoxWidest - 2 * 24 - 2 * 16;

// The effect is made without a parent because setGraphicsEffect() hands it to the widget. One
// effect serves one widget, so each shadow needs its own call.
QGraphicsDropShadowEffect* shadow(qreal blur, qreal offsetY, int alpha) {
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setBlurRadius(blur);
    effect->setOffset(0, offsetY);
    effect->setColor(QColor(0, 0, 0, alpha));
    return effect;
}

// The button has no parent until a layout of the dialog takes it in. Its "kind" is a dynamic
// property, which style sheet rules can select on.
QPushButton* dialogButton(const QString& text, bool filled, const QString& objectName) {
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setProperty("kind", filled ? "filled" : "outlined");
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A message taller than most of the screen scrolls inside the card, so that the card and
// its buttons stay on the screen.
QWidget* scrolledWhenTall(QLabel* message, const QWidget* dialog) {
    const QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    // Three fifths of the height left free by panels: 1080 pixels give a limit of 648. The 600
    // serves when there is no screen to ask.
    const int tallest = screen ? screen->availableGeometry().height() * 3 / 5 : 600;
    // Measured at 520 - 48 - 32 = 440 pixels, so the label must already have its text and word
    // wrap. A message that fits is returned as it is, without a scroll area.
    if (message->heightForWidth(kLongMessageWidth) <= tallest) return message;
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("msgBoxScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The label follows the viewport's width and wraps again beside the vertical bar, so no
    // sideways scrolling is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this the scroll area and its viewport would paint their own background over the
    // card.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(message);
    scroll->setMinimumWidth(kLongMessageWidth);
    scroll->setFixedHeight(tallest);
    return scroll;
}

} // namespace

// The parent is the top-level window of the context, so any widget inside it will do; a null
// context gives a dialog without a parent. Translucency is asked once here and holds for the
// dialog's whole life.
OmbrelDialog::OmbrelDialog(QWidget* context)
    : QDialog(context ? context->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint), _content(new QVBoxLayout),
      _translucent(translucentWindowsShow()) {
    // Closing deletes the dialog, so callers create it with new and must not delete it after it
    // has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("dialogCard"));
    card->setProperty("kind", "dialog");
    if (_translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
        outer->setContentsMargins(16, 16, 16, 16); // room for the shadow
        card->setGraphicsEffect(shadow(24, 8, 110)); // elevation 8
    } else {
        // Without a compositor the window itself is the card, cut to its rounded shape.
        outer->setContentsMargins(0, 0, 0, 0);
    }
    // _content was created without a parent; from here the card owns it, and the dialog owns the
    // card through the outer layout.
    card->setLayout(_content);
    _content->setContentsMargins(24, 22, 24, 20);
    _content->setSpacing(12);
    outer->addWidget(card);
}

// A mask keeps the shape it was made with, so it is computed anew at each size. It knows only
// shown or hidden pixels, which is why the translucent case does without it and leaves the
// rounding to the card.
void OmbrelDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (_translucent) return;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kDialogRadius, kDialogRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

QCoro::Task<int> awaitDialog(QDialog* dialog) {
    // Shared by both connections below, since either may be the one that answers and the promise
    // must outlive this call's locals.
    auto promise = std::make_shared<QPromise<int>>();
    QFuture<int> future = promise->future();
    promise->start();
    auto finish = [promise](int result) {
        // An ordinary closing comes here twice, first from finished and then from destroyed. The
        // first answer counts: after Accepted, the later Rejected is dropped.
        if (promise->future().isFinished()) return;
        promise->addResult(result);
        promise->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, finish);
    // Covers a dialog deleted together with its parent window, where no finished signal comes and
    // the waiting coroutine would get no result.
    QObject::connect(dialog, &QObject::destroyed, [finish] { finish(QDialog::Rejected); });
    // Opened only after both connections stand, so no closing is missed. open() returns at once,
    // and from here on only the future is used because the dialog may be gone when the coroutine
    // resumes.
    dialog->open();
    co_return co_await future;
}

QString getInternationalButtonLabel(const QString& word) {
    // toLower() does not depend on the system's locale, so "CANCEL" matches under a Turkish one
    // too.
    const QString lower = word.toLower();
    if (lower == QLatin1String("yes")) return S::common_yes();
    if (lower == QLatin1String("ok")) return S::common_ok();
    if (lower == QLatin1String("no")) return S::common_no();
    if (lower == QLatin1String("cancel")) return S::common_cancel();
    return lower;
}

// The texts are taken by value because the coroutine outlives the caller's expression: references
// could dangle after the first suspension. The context is used only before that.
QCoro::Task<bool> msgBox(QWidget* context, QString message, QString title, QStringList buttonLabels) {
    if (buttonLabels.isEmpty()) buttonLabels = {QStringLiteral("ok")};
    auto* dialog = new OmbrelDialog(context);
    dialog->setObjectName(QStringLiteral("msgBox"));
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(340);
    dialog->setMaximumWidth(kMsgBoxWidest);

    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("msgBoxTitle"));
    titleLabel->setProperty("kind", "dialogTitle");
    titleLabel->setWordWrap(true);
    auto* messageLabel = new QLabel;
    messageLabel->setObjectName(QStringLiteral("msgBoxMessage"));
    messageLabel->setProperty("kind", "dialogContent");
    messageLabel->setWordWrap(true);
    // Rich text is needed for the line height, so the message has to be escaped before it goes in.
    messageLabel->setTextFormat(Qt::RichText);
    // Escaping comes before the line breaks are replaced; the other way round the <br> would
    // itself be escaped and shown. "a<b", a newline and "c" become "a&lt;b<br>c".
    messageLabel->setText(QStringLiteral("<div style=\"line-height:140%\">") +
                          message.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                          QStringLiteral("</div>"));
    // The plain message, so that assistive tools do not get the markup.
    messageLabel->setAccessibleName(message);
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dialog->contentLayout()->addWidget(titleLabel);
    dialog->contentLayout()->addWidget(scrolledWhenTall(messageLabel, dialog));
    dialog->contentLayout()->addSpacing(20);

    auto* row = new QHBoxLayout;
    // One stretch before the buttons and one after each: two buttons share the row with three
    // equal gaps.
    row->addStretch(1);
    for (const QString& label : std::as_const(buttonLabels)) {
        // Names and meaning come from the lower-cased word, not from the translated text, so "Yes"
        // gives "msgBoxButton_yes" in every language.
        const QString word = label.toLower();
        const bool affirmative = word == QLatin1String("yes") || word == QLatin1String("ok");
        auto* button = dialogButton(getInternationalButtonLabel(word), affirmative,
                                    QStringLiteral("msgBoxButton_") + word);
        // Each button outside "yes" and "ok" ends in Rejected, so the result cannot tell two such
        // buttons apart.
        QObject::connect(button, &QPushButton::clicked, dialog,
                         [dialog, affirmative] { dialog->done(affirmative ? QDialog::Accepted : QDialog::Rejected); });
        row->addWidget(button);
        row->addStretch(1);
    }
    dialog->contentLayout()->addLayout(row);
    auto closed = awaitDialog(dialog);
    // co_await binds tighter than ==, so the awaited result is compared. The dialog must not be
    // touched after this wait.
    co_return co_await closed == QDialog::Accepted;
}

void showDlgToGetStr(QWidget* context, const QString& prompt, const QString& initialText,
                     std::function<void(QString)> onOk, const QString& title) {
    auto* dialog = new OmbrelDialog(context);
    dialog->setObjectName(QStringLiteral("textPrompt"));
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(360);

    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("textPromptTitle"));
    titleLabel->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 600;"));
    titleLabel->setWordWrap(true);

    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto* promptLabel = new QLabel(prompt);
    promptLabel->setObjectName(QStringLiteral("textPromptPrompt"));
    promptLabel->setProperty("kind", "dialogContent");
    promptLabel->setWordWrap(true);
    auto* field = new QLineEdit(initialText);
    field->setObjectName(QStringLiteral("textPromptField"));
    // Typing at once replaces the initial text.
    field->selectAll();
    bodyLayout->addWidget(promptLabel);
    bodyLayout->addWidget(field);
    bodyLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    // A long prompt scrolls inside this height instead of pushing the buttons down.
    scroll->setFixedHeight(190);
    scroll->setFrameShape(QFrame::NoFrame);

    auto* ok = dialogButton(S::common_ok(), true, QStringLiteral("textPromptOk"));
    auto* cancel = dialogButton(S::common_cancel(), false, QStringLiteral("textPromptCancel"));
    ok->setFixedWidth(110);
    cancel->setFixedWidth(110);
    // Enter in the text field presses this button.
    ok->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addStretch(1);

    dialog->contentLayout()->addWidget(titleLabel);
    dialog->contentLayout()->addWidget(scroll);
    dialog->contentLayout()->addLayout(row);

    // The connection owns onOk, so the callback lives as long as the dialog, well after this
    // function has returned.
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, field, onOk = std::move(onOk)] {
        // The text is copied before closing, and onOk runs after it, so the callback may open
        // another dialog without this one in the way. Empty text is passed on too; Cancel calls
        // nothing.
        const QString text = field->text();
        dialog->accept();
        if (onOk) onOk(text);
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->open();
    field->setFocus();
}

namespace {

// A widget laid over the whole window that lets the pointer through.
QWidget* overlay(QWidget* context, const QString& objectName) {
    // With a null context the layer has no parent and becomes a window of its own; callers then
    // skip the placing.
    QWidget* top = context ? context->window() : nullptr;
    auto* layer = new QWidget(top);
    layer->setObjectName(objectName);
    layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    return layer;
}

QLabel* noticeText(const QString& text, const QString& objectName, const QString& style) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

} // namespace

void showToast(QWidget* context, const QString& text, int millis, QRect keepClear) {
    QWidget* layer = overlay(context, QStringLiteral("toast"));
    QWidget* top = layer->parentWidget();
    auto* layout = new QHBoxLayout(layer);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bubble = new QFrame;
    bubble->setObjectName(QStringLiteral("toastBubble"));
    // The selector by name keeps the background and radius off the labels inside the bubble.
    bubble->setStyleSheet(QStringLiteral("#toastBubble { background: rgba(0, 0, 0, 230); border-radius: 24px; }"));
    bubble->setGraphicsEffect(shadow(18, 3, 90));
    auto* row = new QHBoxLayout(bubble);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(8);
    auto* check = new QLabel;
    check->setPixmap(iconPixmap(IconKind::checkCircle, QColor::fromRgba(Palette::accent), 18, bubble->devicePixelRatioF()));
    row->addWidget(check, 0, Qt::AlignVCenter);
    auto* label = noticeText(text, QStringLiteral("toastText"), QStringLiteral("color: white; font-size: 14px;"));
    label->setAlignment(Qt::AlignCenter);
    row->addWidget(label, 1);
    layout->addStretch(1);
    layout->addWidget(bubble);
    layout->addStretch(1);
    if (top) {
        // Leaves 24 pixels at each side: a window 800 wide gives 752. The layer takes all of it,
        // while the stretches keep a short bubble centred.
        const int width = std::max(0, top->width() - 48);
        layer->setFixedWidth(width);
        bubble->setMaximumWidth(width);
        // The height must be settled for this width before it is used below.
        layer->adjustSize();
        int y = qRound(top->height() * 0.2);
        if (!keepClear.isEmpty()) {
            const QRect clear(context->mapTo(top, keepClear.topLeft()), keepClear.size());
            // The test uses the layer's full width, not the bubble's. In a window 600 high with a
            // layer of 48, y starts at 120; an area from 130 to 169 moves it to 170. An area from
            // 100 to 579 leaves no room below (580 + 48 > 600), so it goes to 52.
            if (QRect(24, y, width, layer->height()).intersects(clear))
                y = clear.bottom() + 1 + layer->height() <= top->height() ? clear.bottom() + 1
                                                                        : clear.top() - layer->height();
        }
        layer->move(24, y);
    }
    layer->show();
    layer->raise();
    // The layer is the timer's receiver: if the window goes first and takes the layer along,
    // nothing is called.
    QTimer::singleShot(millis, layer, &QObject::deleteLater);
}

void showSnackBar(QWidget* context, const QString& text) {
    QWidget* layer = overlay(context, QStringLiteral("snackBar"));
    QWidget* top = layer->parentWidget();
    // Undoes the overlay's setting: clicks on the note stay with it and do not reach what lies
    // below.
    layer->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    layer->setProperty("kind", "snackBar");
    layer->setAttribute(Qt::WA_StyledBackground);
    layer->setGraphicsEffect(shadow(14, 3, 90)); // elevation 4
    auto* row = new QHBoxLayout(layer);
    row->setContentsMargins(16, 14, 16, 14);
    row->addWidget(noticeText(text, QStringLiteral("snackBarText"), QStringLiteral("font-size: 14px;")));
    if (top) {
        // At most 560 wide, otherwise 12 pixels free at each side: a window of 1000 gives 560 at x
        // = 220, one of 400 gives 376 at x = 12.
        const int width = std::min(top->width() - 24, 560);
        layer->setFixedWidth(width);
        layer->adjustSize();
        layer->move((top->width() - width) / 2, top->height() - layer->height() - 16);
    }
    layer->show();
    layer->raise();
    QTimer::singleShot(kSnackBarMillis, layer, &QObject::deleteLater);
}

} // namespace ombrel
