// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notices/LicenseGroups.h"

#include "core/app/S.h"
#include "core/crypto/Workers.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <set>
#include <variant>

namespace ombrel {

namespace {

QThreadPool* groupingPool() {
    static QThreadPool* pool = newWorkerPool(1);
    return pool;
}

// Leaves the indentation alone, which trimmed() would remove from the shown text.
QString trimmedEnd(const QString& line) {
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    return line.left(end);
}

// Line breaks count as whitespace here, so texts wrapped at different widths compare equal.
QString collapsedLower(const QString& text) {
    return text.simplified().toLower();
}

// Cheap first-character tests that spare most lines the patterns (grouping runs them
// over some hundred thousand lines).
bool startsWithCommentMark(const QString& line) {
    // Must accept whatever commentMarks can match at the start of a line; a mark added to that
    // pattern alone would not be stripped.
    if (line.isEmpty()) return false;
    const QChar c = line.front();
    return c.isSpace() || c == u'*' || c == u'#' || c == u'/' || c == u';';
}

bool mayBeNotice(const QString& stripped) {
    if (stripped.isEmpty()) return false;
    const QChar c = stripped.front();
    return c == u'C' || c == u'P' || c == u'(' || c == u'©' || c == u'A';
}

// A set that keeps the order in which its members were first added.
class OrderedSet {
public:
    void add(const QString& s) {
        if (!_seen.contains(s)) {
            _seen.insert(s);
            _list << s;
        }
    }
    void add(const QStringList& list) {
        for (const QString& s : list)
            add(s);
    }
    const QStringList& list() const { return _list; }

private:
    QSet<QString> _seen;
    QStringList _list;
};

// One distinct wording, as first seen, with the packages and notices of the entries that share its
// key.
struct Same {
    QString text;
    OrderedSet packages;
    OrderedSet notices;
};

// One family's texts by key, in first-seen order.
struct FamilyTexts {
    // Positions in `same`; unlike pointers, they stay valid when the vector grows.
    QHash<QString, qsizetype> byKey;
    std::vector<Same> same;
};

struct Holder {
    QString text;
    std::set<int> years;
    bool reserved = false;
};

// Gives the span and hides gaps: 1999, 2001 and 2005 become "1999-2005". The set must not be
// empty, which holds because yearsHolder needs at least one year to match.
QString yearsOf(const std::set<int>& years) {
    if (years.size() == 1) return QString::number(*years.begin());
    return QString::number(*years.begin()) + u'-' + QString::number(*years.rbegin());
}

} // namespace

const QRegularExpression& detail::commentMarks() {
    // Compiled once per thread, so the worker and other callers do not share a pattern object. The
    // patterns below do the same.
    thread_local const QRegularExpression re(QStringLiteral("^[\\s*#/;]+"));
    return re;
}

const QRegularExpression& detail::notice() {
    thread_local const QRegularExpression re(QStringLiteral(
        "^(Portions )?Copyright(:|\\s+(\\([cC]\\)|©|\\d|[A-Z]))|^(\\([cC]\\)|©)\\s*\\d|"
        "^All [Rr]ights [Rr]eserved\\.?$"));
    return re;
}

const QRegularExpression& detail::yearsHolder() {
    thread_local const QRegularExpression re(QStringLiteral(
        "^(?:Portions "
        ")?Copyright(?:\\s*(?:\\([cC]\\)|©))?\\s*((?:\\d{4}\\s*(?:[-–,]\\s*)?)+)\\s*(.+)$"));
    return re;
}

const QRegularExpression& detail::reserved() {
    thread_local const QRegularExpression re(QStringLiteral("\\s*all rights reserved\\.?\\s*$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Sets the order of the groups. The names must equal those kind() returns, as groupLicenses looks
// families up by them.
const QStringList& licenseFamilies() {
    static const QStringList families{QStringLiteral("Apache License 2.0"),
                                      QStringLiteral("BSD"),
                                      QStringLiteral("MIT"),
                                      QStringLiteral("GNU LGPL / GPL"),
                                      QStringLiteral("Mozilla Public License"),
                                      QStringLiteral("Other")};
    return families;
}

QString shownFamilyName(const QString& family) {
    return family == QLatin1String("Other") ? S::licenses_family_other() : family;
}

// Expects a key from collapsedLower, as the phrases are lower case with single spaces. The first
// matching rule wins, so their order decides for a text that names several licences.
QString detail::kind(const QString& key) {
    struct Rule {
        const char* contains;
        const char* family;
    };
    static const Rule rules[] = {
        {"gnu lesser general public", "GNU LGPL / GPL"},
        {"gnu library general public", "GNU LGPL / GPL"},
        {"lgpl", "GNU LGPL / GPL"},
        {"gnu general public license", "GNU LGPL / GPL"},
        {"apache license", "Apache License 2.0"},
        {"mozilla public license", "Mozilla Public License"},
        {"permission is hereby granted, free of charge", "MIT"},
        {"redistribution and use in source and binary forms", "BSD"},
        {"bsd-style license", "BSD"},
    };
    for (const Rule& rule : rules)
        if (key.contains(QLatin1String(rule.contains))) return QString::fromLatin1(rule.family);
    return QStringLiteral("Other");
}

void detail::sortByName(QStringList& names) {
    // Ignores case; names that differ just in case keep their incoming order.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
}

QStringList mergeCopyrights(const QStringList& notices) {
    // Output positions: a line kept as it is, or the index of a holder.
    std::vector<std::variant<QString, qsizetype>> out;
    std::vector<Holder> holders;
    QHash<QString, qsizetype> holderIndex;
    for (const QString& notice : notices) {
        const QRegularExpressionMatch m = detail::yearsHolder().match(notice);
        if (!m.hasMatch()) {
            QString rest = notice;
            rest.remove(detail::reserved());
            // A line that says nothing but "All rights reserved" names no holder and is dropped;
            // other lines keep their full wording.
            if (!rest.isEmpty()) out.emplace_back(notice);
            continue;
        }
        QString holder = m.captured(2);
        QString withoutReserved = holder;
        withoutReserved.remove(detail::reserved());
        const bool reserved = withoutReserved != holder;
        holder = withoutReserved;
        if (holder.startsWith(u',') || holder.startsWith(u'.')) holder = holder.mid(1).trimmed();
        holder = holder.trimmed();
        // The output line adds its own full stop, so one at the end goes here. It also makes "Foo"
        // and "Foo." the same key.
        if (holder.endsWith(u',') || holder.endsWith(u'.')) holder.chop(1);
        holder = holder.trimmed();
        const QString key = collapsedLower(holder);
        auto found = holderIndex.constFind(key);
        qsizetype index;
        if (found == holderIndex.cend()) {
            index = qsizetype(holders.size());
            holderIndex.insert(key, index);
            holders.push_back({holder, {}, false});
            // Stores the index, not a finished line, because later notices may still add years.
            out.emplace_back(index);
        } else {
            index = *found;
        }
        // Taken after the push_back above, which may move the vector's elements.
        Holder& h = holders[size_t(index)];
        thread_local const QRegularExpression year(QStringLiteral("\\d{4}"));
        for (auto it = year.globalMatch(m.captured(1)); it.hasNext();)
            h.years.insert(it.next().captured().toInt());
        h.reserved = h.reserved || reserved;
    }
    QStringList lines;
    for (const auto& item : out) {
        if (const QString* line = std::get_if<QString>(&item)) {
            lines << *line;
            continue;
        }
        const Holder& h = holders[size_t(std::get<qsizetype>(item))];
        QString line = QStringLiteral("Copyright (c) ") + yearsOf(h.years) + u' ' + h.text + u'.';
        if (h.reserved) line += QStringLiteral(" All rights reserved.");
        lines << line;
    }
    return lines;
}

std::vector<LicenseGroup> groupLicenses(const LicenseEntries& entries) {
    QMap<QString, FamilyTexts> families;
    for (const LicenseEntry& entry : entries) {
        QStringList textLines, keyLines, notices;
        for (const QString& line : entry.text.split(u'\n')) {
            QString stripped = line;
            if (startsWithCommentMark(line)) stripped.remove(detail::commentMarks());
            stripped = stripped.trimmed();
            // Longer lines are taken as licence text even if they begin like a notice.
            if (stripped.size() <= 399 && mayBeNotice(stripped) &&
                detail::notice().match(stripped).hasMatch()) {
                notices << stripped;
            } else {
                textLines << trimmedEnd(line);
                keyLines << stripped;
            }
        }
        // Removed notices leave blank lines behind; three or more line breaks in a row shrink to
        // two, which is one blank line.
        thread_local const QRegularExpression blankRuns(QStringLiteral("\n{3,}"));
        const QString text =
            textLines.join(u'\n').replace(blankRuns, QStringLiteral("\n\n")).trimmed();
        // Comment marks are no part of the key, so a text taken from a source file's
        // comment is the same text as the plain one.
        const QString key = collapsedLower(keyLines.join(u' '));
        // An entry made up of notices alone has an empty key and falls under "Other", where such
        // entries share one item.
        FamilyTexts& family = families[detail::kind(key)];
        auto found = family.byKey.constFind(key);
        if (found == family.byKey.cend()) {
            found = family.byKey.insert(key, qsizetype(family.same.size()));
            family.same.push_back({text, {}, {}});
        }
        Same& same = family.same[size_t(*found)];
        same.packages.add(entry.packages);
        same.notices.add(notices);
    }

    std::vector<LicenseGroup> groups;
    // Walks the fixed list because the map is sorted by name. A family missing from that list
    // would not appear in the result.
    for (const QString& name : licenseFamilies()) {
        const auto family = families.constFind(name);
        if (family == families.cend()) continue;
        LicenseGroup group{name, {}, {}};
        OrderedSet all;
        for (const Same& same : family->same) {
            // With neither text nor notice there is nothing to show, so its packages do not enter
            // the group's list either.
            if (same.text.isEmpty() && same.notices.list().isEmpty()) continue;
            QStringList packages = same.packages.list();
            detail::sortByName(packages);
            group.texts.push_back({packages, mergeCopyrights(same.notices.list()), same.text});
            all.add(packages);
        }
        if (group.texts.empty()) continue;
        // The most widely used text comes first; ties stay in first-seen order.
        std::stable_sort(group.texts.begin(), group.texts.end(),
                         [](const LicenseText& a, const LicenseText& b) {
                             return a.packages.size() > b.packages.size();
                         });
        // A package listed under several texts of the family appears here once.
        group.packages = all.list();
        detail::sortByName(group.packages);
        groups.push_back(std::move(group));
    }
    return groups;
}

QCoro::Task<std::vector<LicenseGroup>> groupLicensesOnWorker(LicenseEntries entries) {
    // The entries move into the job, so the worker does not depend on the caller's data. An
    // exception thrown while grouping reaches the awaiting side through take().
    auto grouping = startOnWorker(
        groupingPool(), [entries = std::move(entries)] { return groupLicenses(entries); });
    auto outcome = co_await grouping;
    co_return outcome.take();
}

} // namespace ombrel
