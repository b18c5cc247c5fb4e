#include "core/notices/LicenseParagraphs.h"

#include <QStringList>

#include <optional>

namespace ombrel {

std::vector<LicenseParagraph> splitLicenseParagraphs(const QString& text) {
    std::vector<LicenseParagraph> paragraphs;
    QStringList lines; // the lines of the paragraph being read, without their indentation
    std::optional<LicenseParagraph> current;
    int lastIndent = 0;
    const auto flush = [&] {
        if (current && !lines.isEmpty()) {
            current->text = lines.join(u' ');
            paragraphs.push_back(*current);
        }
        lines.clear();
        current.reset();
    };

    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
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
            if (part[start] == u'[') indent += 1;
            if (!lines.isEmpty() && indent > lastIndent) flush();
            if (!current) {
                current = LicenseParagraph{};
                if (indent > 10)
                    current->centred = true;
                else
                    current->indent = indent / 3;
            }
            lines << part.mid(start);
            lastIndent = indent;
        }
    }
    flush();
    return paragraphs;
}

} // namespace ombrel
