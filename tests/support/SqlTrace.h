// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <sqlite3.h>

namespace ombrel::test {

// Records every statement a connection runs, with its number of parameters,
// for tests that check which SQL ran and how often.
class SqlTrace {
public:
    struct Statement {
        QString sql;
        int parameters;
    };

    explicit SqlTrace(sqlite3* db) : _db(db) {
        sqlite3_trace_v2(_db, SQLITE_TRACE_STMT, &SqlTrace::record, this);
    }
    ~SqlTrace() { sqlite3_trace_v2(_db, 0, nullptr, nullptr); }
    SqlTrace(const SqlTrace&) = delete;
    SqlTrace& operator=(const SqlTrace&) = delete;

    const QList<Statement>& statements() const { return _statements; }
    // The statements whose SQL starts with the text.
    QList<Statement> startingWith(const QString& prefix) const {
        QList<Statement> found;
        for (const Statement& s : _statements)
            if (s.sql.startsWith(prefix)) found.append(s);
        return found;
    }

private:
    static int record(unsigned, void* self, void* stmt, void* sql) {
        auto* trace = static_cast<SqlTrace*>(self);
        const auto* text = static_cast<const char*>(sql);
        // Statements run by a trigger arrive as "--" comments; they are not ours.
        if (text && text[0] == '-' && text[1] == '-') return 0;
        trace->_statements.append({QString::fromUtf8(text),
                                   sqlite3_bind_parameter_count(static_cast<sqlite3_stmt*>(stmt))});
        return 0;
    }

    sqlite3* _db;
    QList<Statement> _statements;
};

} // namespace ombrel::test
