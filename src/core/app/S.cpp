// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app/S.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

namespace ombrel {

namespace {

// Tables registered per locale name, and the name messages are looked up under.
QHash<QString, QHash<QString, QString>>& registry() {
    static QHash<QString, QHash<QString, QString>> tables;
    return tables;
}

// Empty until S::load() runs. No table is ever registered under an empty name, so messages come
// out in English until then.
QString& currentName() {
    static QString name;
    return name;
}

QString languagePart(const QString& name) { return name.section(QLatin1Char('_'), 0, 0); }

// Tries the exact name, then its language part: "zh_TW" is served by a table registered as "zh"
// when it has none of its own. Null sends the caller to the built-in English. The pointer leads
// into the registry, so it must not be kept across an insert.
const QHash<QString, QString>* currentTable() {
    const auto& tables = registry();
    auto it = tables.constFind(currentName());
    if (it == tables.cend()) it = tables.constFind(languagePart(currentName()));
    return it == tables.cend() ? nullptr : &*it;
}

} // namespace

QString S::localeName(const QString& locale) {
    const QStringList parts = locale.split(QRegularExpression(QStringLiteral("[-_]")));
    const QLocale parsed(locale);
    // QLocale replaces deprecated codes. A language it does not know parses as C, and then the
    // code given is kept, in lower case.
    QString language = parsed.language() == QLocale::C ? parts.value(0).toLower()
                                                       : QLocale::languageToCode(parsed.language());
    // A territory is two letters or three digits. The pattern passes over a four-letter script
    // part, so "zh-Hant-TW" gives "zh_TW".
    static const QRegularExpression region(QStringLiteral("^([A-Za-z]{2}|[0-9]{3})$"));
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (region.match(parts[i]).hasMatch()) return language + QLatin1Char('_') + parts[i].toUpper();
    return language;
}

QString S::pickSupported(const QStringList& preferredLanguages) {
    for (const QString& tag : preferredLanguages) {
        const QLocale::Language language = QLocale(tag).language();
        // The tag goes back as it was given; load() brings it into the underscore form.
        if (language == QLocale::English || language == QLocale::Chinese) return tag;
    }
    return QStringLiteral("en");
}

void S::load(const QString& locale) {
    const QString name = localeName(locale);
    // The result is not needed: for an unsupported language nothing is registered, the name
    // becomes current all the same, and lookups under it end at the English texts.
    initializeMessages(name);
    currentName() = name;
}

QString S::currentLocaleName() { return currentName(); }

QHash<QString, QString> detail::readMessageTable(const QString& language) {
    QHash<QString, QString> table;
    QFile file(QStringLiteral(":/translations/") + language + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) return table;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    // A value that is not a string is left out, so its key falls back to English like a missing
    // one.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString()) table.insert(it.key(), it.value().toString());
    return table;
}

bool initializeMessages(const QString& localeName) {
    // For "zh_TW" the first candidate is skipped and the second, "zh", is read. Its table is
    // stored under the full name, where currentTable() finds it at the first try.
    for (const QString& candidate : {localeName, languagePart(localeName)}) {
        if (candidate != QLatin1String("en") && candidate != QLatin1String("zh")) continue;
        registry().insert(localeName, detail::readMessageTable(candidate));
        return true;
    }
    return false;
}

QString detail::fillTemplate(QStringView text, std::initializer_list<MsgArg> args) {
    QString out;
    out.reserve(text.size() + 16 * qsizetype(args.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A placeholder is exactly one digit in braces, so an index has the range 0 to 9. One
        // without a matching argument is copied as it stands: "{2}" with two arguments stays
        // "{2}".
        if (text[i] == u'{' && i + 2 < text.size() && text[i + 2] == u'}' && text[i + 1].isDigit()) {
            const auto n = std::size_t(text[i + 1].digitValue());
            if (n < args.size()) {
                out += args.begin()[n].text();
                // Together with the loop's own step this passes the three characters of the
                // placeholder.
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

QString S::message(QStringView english, QStringView key, std::initializer_list<MsgArg> args) {
    if (const auto* table = currentTable()) {
        auto it = table->constFind(key.toString());
        if (it != table->cend()) return detail::fillTemplate(*it, args);
    }
    return detail::fillTemplate(english, args);
}

const std::vector<std::pair<QString, QString>>& S::builtInMessages() {
    // The message list is included as initializers here. The number of arguments plays no part in
    // this table, so the four macros all expand to the same pair of key and text.
    static const std::vector<std::pair<QString, QString>> messages = {
#define OMBREL_MSG(key, en) {QStringLiteral(#key), QString::fromUtf16(en)},
#define OMBREL_MSG0 OMBREL_MSG
#define OMBREL_MSG1 OMBREL_MSG
#define OMBREL_MSG2 OMBREL_MSG
#define OMBREL_MSG3 OMBREL_MSG
#include "core/app/Messages.inc"
#undef OMBREL_MSG0
#undef OMBREL_MSG1
#undef OMBREL_MSG2
#undef OMBREL_MSG3
#undef OMBREL_MSG
    };
    return messages;
}

// These macros define the accessors that the header declares from the same list. The empty u""
// literal joined to the stringized key makes the whole a UTF-16 literal, as message() expects.
#define OMBREL_MSG0(key, en)                                                                       \
    QString S::key() { return message(en, u"" #key, {}); }
#define OMBREL_MSG1(key, en)                                                                       \
    QString S::key(const MsgArg& a0) { return message(en, u"" #key, {a0}); }
#define OMBREL_MSG2(key, en)                                                                       \
    QString S::key(const MsgArg& a0, const MsgArg& a1) { return message(en, u"" #key, {a0, a1}); }
#define OMBREL_MSG3(key, en)                                                                       \
    QString S::key(const MsgArg& a0, const MsgArg& a1, const MsgArg& a2) {                         \
        return message(en, u"" #key, {a0, a1, a2});                                                \
    }
#include "core/app/Messages.inc"

} // namespace ombrel
