// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>
#include <vector>

namespace ombrel {

// One argument of a message template: a text, or a number written in plain decimal.
class MsgArg {
public:
    MsgArg(const QString& text) : _text(text) {}
    MsgArg(const char16_t* text) : _text(QString::fromUtf16(text)) {}
    MsgArg(const char* text) : _text(QString::fromUtf8(text)) {}
    MsgArg(int n) : _text(QString::number(n)) {}
    MsgArg(long n) : _text(QString::number(n)) {}
    MsgArg(long long n) : _text(QString::number(n)) {}
    MsgArg(unsigned n) : _text(QString::number(n)) {}
    MsgArg(unsigned long n) : _text(QString::number(n)) {}
    MsgArg(unsigned long long n) : _text(QString::number(n)) {}
    const QString& text() const { return _text; }

private:
    QString _text;
};

// The messages of the current language, one accessor per message key. Every accessor
// carries its English text, used when the current language's table lacks the key.
class S {
public:
    // Selects, for the whole process, the language of a locale given as a BCP 47 tag
    // ("zh-TW") or a locale name ("zh_TW").
    static void load(const QString& locale);

    // The supported locale that the system's preferred languages (most preferred
    // first) select: the first whose language is English or Chinese, else "en".
    static QString pickSupported(const QStringList& preferredLanguages);

    // "zh_TW" for a locale with a territory, "zh" without one: language in lower case,
    // territory in upper case, deprecated codes replaced (iw becomes he).
    static QString localeName(const QString& locale);

    // The name the messages are currently looked up under.
    static QString currentLocaleName();

    // The message `key` of the current language, else `english`, with {0}, {1}...
    // replaced by the arguments.
    static QString message(QStringView english, QStringView key, std::initializer_list<MsgArg> args);

    // Every message key with its built-in English text, in key order.
    static const std::vector<std::pair<QString, QString>>& builtInMessages();

#define OMBREL_MSG0(key, en) static QString key();
#define OMBREL_MSG1(key, en) static QString key(const MsgArg& a0);
#define OMBREL_MSG2(key, en) static QString key(const MsgArg& a0, const MsgArg& a1);
#define OMBREL_MSG3(key, en) static QString key(const MsgArg& a0, const MsgArg& a1, const MsgArg& a2);
#include "core/app/Messages.inc"
#undef OMBREL_MSG0
#undef OMBREL_MSG1
#undef OMBREL_MSG2
#undef OMBREL_MSG3
};

// Makes the message table of a locale name available: the table of the exact name,
// else of its language part. Only "en" and "zh" have tables; false for any other.
bool initializeMessages(const QString& localeName);

namespace detail {

// A table as stored in the program's resources; empty when there is none.
QHash<QString, QString> readMessageTable(const QString& language);

// Fills the positional arguments of a template in one pass, so an argument's own
// text is never taken for a placeholder.
QString fillTemplate(QStringView text, std::initializer_list<MsgArg> args);

} // namespace detail

} // namespace ombrel
