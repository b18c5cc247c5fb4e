// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notices/LicenseParagraphs.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace ombrel {

namespace {

enum class ItemMark { none, bullet, counted };

// The mark a line opens with when it starts a list item: a bullet ("*", "-", "+", "•",
// "o") or a count ("1.", "2)", "(3)", "1.1.", "a)", "(b)", "iv."), followed by white space.
ItemMark itemMark(QStringView text) {
    static const QRegularExpression bullet(QStringLiteral("^[*+•o-]\\s"));
    static const QRegularExpression counted(QStringLiteral(
        "^(?:\\(?\\d{1,3}(?:\\.\\d{1,3})*[.)]|\\(?[A-Za-z][.)]|\\(?[ivxIVX]{1,6}[.)])\\s"));
    if (bullet.match(text).hasMatch()) return ItemMark::bullet;
    if (counted.match(text).hasMatch()) return ItemMark::counted;
    return ItemMark::none;
}

// A line drawn under a heading or between parts: "-----", "=====".
bool isRule(QStringView text) {
    static const QRegularExpression rule(QStringLiteral("^\\s*([-=_])\\1{2,}\\s*$"));
    return rule.match(text).hasMatch();
}

// Takes away the comment frame of a licence quoted from a source file: the "/*" and "*/"
// around it or the rows of stars above and below it, the column of marks (" * text",
// "# text") its lines open with, and the right edge of a box of stars; the spaces around a
// mark stay as indentation. A column of "*" is a bullet list instead unless one of its
// lines is the bare mark or goes on with a sentence in lower case, which items do not.
void removeCommentFrame(QStringList& lines) {
    static const QRegularExpression fence(QStringLiteral("^\\s*(/\\*+|\\*+/|\\*{3,})\\s*$"));
    static const QRegularExpression closing(QStringLiteral("\\s*\\*+/\\s*$"));
    static const QRegularExpression framed(QStringLiteral("^(\\s*)(\\*|#|//|;)(?:\\s+(\\S)|$)"));
    for (QString& line : lines) {
        if (fence.match(line).hasMatch())
            line.clear();
        else
            line.remove(closing);
    }
    for (qsizetype first = 0; first < lines.size();) {
        QRegularExpressionMatch m = framed.match(lines[first]);
        if (!m.hasMatch()) {
            ++first;
            continue;
        }
        const QString mark = m.captured(2);
        bool continues = false;
        qsizetype end = first;
        for (; end < lines.size(); ++end) {
            m = framed.match(lines[end]);
            if (!m.hasMatch() || m.captured(2) != mark) break;
            const QString next = m.captured(3);
            continues = continues || next.isEmpty() || (end > first && next.front().isLower());
        }
        static const QRegularExpression rightEdge(QStringLiteral("\\s+\\*\\s*$"));
        if (continues)
            for (qsizetype i = first; i < end; ++i) {
                const qsizetype at = lines[i].indexOf(mark);
                lines[i] = lines[i].left(at) + lines[i].mid(at + mark.size());
                if (mark == u'*') lines[i].remove(rightEdge);
            }
        first = end;
    }
}

// A line after which a list item may start: one that ends a sentence or a clause.
bool endsClause(const QString& line) {
    static const QRegularExpression end(QStringLiteral("([.:;,!?)\\]\"'*]|\\band|\\bor)\\s*$"));
    return end.match(line).hasMatch();
}

} // namespace

std::vector<LicenseParagraph> splitLicenseParagraphs(const QString& text) {
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r')) line.chop(1);
    removeCommentFrame(lines);

    std::vector<LicenseParagraph> paragraphs;
    QStringList parts; // the lines of the paragraph being read, without their indentation
    std::optional<LicenseParagraph> current;
    bool inItem = false; // the paragraph is a list item: every line up to the next ends it
    int lastIndent = 0;
    QString lastLine;
    const auto flush = [&] {
        if (current && !parts.isEmpty()) {
            current->text = parts.join(u' ');
            paragraphs.push_back(*current);
        }
        parts.clear();
        current.reset();
        inItem = false;
    };

    for (const QString& line : std::as_const(lines)) {
        // A form feed ends the paragraph wherever it is.
        const QStringList pages = line.split(u'\f');
        for (qsizetype p = 0; p < pages.size(); ++p) {
            if (p > 0) {
                flush();
                lastIndent = 0;
            }
            const QString& part = pages[p];
            int indent = 0;
            qsizetype start = 0;
            for (; start < part.size(); ++start) {
                if (part[start] == u' ')
                    indent += 1;
                else if (part[start] == u'\t')
                    indent += 8;
                else
                    break;
            }
            if (start == part.size()) { // a blank line
                flush();
                lastIndent = 0;
                continue;
            }
            if (isRule(part)) { // a paragraph of its own, and the end of the one before
                flush();
                paragraphs.push_back({part.trimmed(), 0, indent > 10});
                lastIndent = 0;
                continue;
            }
            const QStringView words = QStringView(part).mid(start);
            const ItemMark mark = itemMark(words);
            const bool item = mark != ItemMark::none;
            if (words.front() == u'[') indent += 1;
            // An item's wrapped lines hang under its text, deeper than its mark: they go
            // on with it. Elsewhere a deeper line starts a paragraph of its own. A number
            // that only wrapped to the start of a line ("section\n7.") starts nothing.
            if (!parts.isEmpty() && ((mark == ItemMark::bullet) ||
                                     (mark == ItemMark::counted && endsClause(lastLine)) ||
                                     (!inItem && indent > lastIndent)))
                flush();
            if (!current) {
                current = LicenseParagraph{};
                if (indent > 10 && !item)
                    current->centred = true;
                else
                    current->indent = indent / 3;
                inItem = item;
            }
            parts << words.toString();
            lastIndent = indent;
            lastLine = part;
        }
    }
    flush();
    return paragraphs;
}

} // namespace ombrel
