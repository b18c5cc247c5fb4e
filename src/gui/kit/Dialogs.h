// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class QVBoxLayout;
class QWidget;

namespace ombrel {

// A modal dialog of the program: frameless, a rounded surface card with a shadow.
// Its content goes into contentLayout().
class OmbrelDialog : public QDialog {
    Q_OBJECT
public:
    explicit OmbrelDialog(QWidget* context);
    QVBoxLayout* contentLayout() const { return _content; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVBoxLayout* _content;
    bool _translucent; // drawn with a shadow on a see-through window
};

// Opens the dialog (modal, without blocking) and resumes with its result once it is
// closed; a dialog destroyed without closing gives QDialog::Rejected.
QCoro::Task<int> awaitDialog(QDialog* dialog);

// A button's text for a label word: yes, ok, no and cancel in the current language,
// any other word lower-cased.
QString getInternationalButtonLabel(const QString& word);

// A modal message with a row of buttons; true exactly when an affirmative button
// ("yes" or "ok", drawn filled) closed it. Escape and any other way of closing give
// false. Tests answer it through the objectNames "msgBox" and "msgBoxButton_<word>".
QCoro::Task<bool> msgBox(QWidget* context, QString message, QString title, QStringList buttonLabels = {});

// A modal prompt for one line of text; OK closes it and then calls onOk with the text.
// Returns at once.
void showDlgToGetStr(QWidget* context, const QString& prompt, const QString& initialText,
                     std::function<void(QString)> onOk, const QString& title);

// A short notice over the window (for 1400 ms unless told otherwise), at 20 % of its
// height; it lets the pointer through.
// `keepClear` (in `context`'s coordinates) is something the toast must not hide, such as
// the text it reports on: the toast then goes right under it, or right over it.
inline constexpr int kToastMillis = 1400;
void showToast(QWidget* context, const QString& text, int millis = kToastMillis, QRect keepClear = {});

// A floating note at the bottom of the window for a few seconds.
void showSnackBar(QWidget* context, const QString& text);

} // namespace ombrel
