// A query on a Database: SQL as lines, named parameters bound by name, forward reading of the
// rows. The statement is prepared once and reused while the SQL stays the same.
#pragma once

#include "platform/core/Money.h"
#include "platform/data/Database.h"
#include "platform/data/Field.h"
#include "platform/data/SqlLines.h"

#include <QHash>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace reinf::data {

namespace detail {
class Statement;
}

class Query {
public:
    explicit Query(const Database &db);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Database &database();

    // The SQL lines; any change closes the query.
    SqlLines &sql() { return m_sql; }
    const SqlLines &sql() const { return m_sql; }
    // Shortcut: replaces the SQL by `text` (split at line breaks).
    void setSql(const QString &text) { m_sql.setText(text); }

    // Parameters of the current SQL (":NAME"; names compare case-insensitively). Values survive
    // a change of SQL for names that remain. Setting a name the SQL lacks raises reinf::Error.
    QStringList paramNames() const;
    bool hasParam(const QString &name) const;
    void setParam(const QString &name, const QVariant &value);
    // Money is bound exactly (decimal text on PostgreSQL).
    void setMoneyParam(const QString &name, Money value);
    void setNullParam(const QString &name);
    // A parameter's position in paramNames (-1 when absent): a statement run many times binds
    // by position, with no name compared per run. The positions hold while the SQL stays.
    int paramIndex(const QString &name) const;
    void setParamAt(int index, const QVariant &value);
    void setMoneyParamAt(int index, Money value);
    QVariant paramValue(const QString &name) const;

    // PostgreSQL inside a transaction: each run in a savepoint of its own (the default), so that
    // a failure leaves the transaction usable. Off for work written whole or not at all.
    void setGuarded(bool on);

    // Runs a statement that returns rows and stands on the first one (eof() when none).
    void open();
    // Runs a statement that returns no rows.
    void execSql();
    void close();
    bool isActive() const { return m_active; }

    bool eof() const { return !m_onRow; }
    void next();
    int rowsAffected() const;

    int fieldCount() const { return static_cast<int>(m_record.count()); }
    QString fieldName(int index) const { return m_record.fieldName(index); }
    // Case-insensitive; -1 when the result has no such column.
    int fieldIndex(const QString &name) const;
    // The current row's value; an unknown name raises reinf::Error naming the field. Columns
    // declared DATE/DATETIME come back as QDateTime on SQLite too (PostgreSQL gives QDate /
    // QDateTime itself); computed date expressions stay text there (asDateTime reads both).
    Field field(const QString &name) const;
    Field field(int index) const;
    QVariant value(int index) const;
    const QSqlRecord &record() const { return m_record; }

private:
    detail::Statement &statement() const;
    void checkRow() const;

    SqlLines m_sql;
    std::unique_ptr<detail::Statement> m_statement;
    mutable bool m_dirty = true;
    bool m_active = false;
    bool m_onRow = false;
    QSqlRecord m_record;
    QHash<QString, int> m_fieldIndex; // upper-case name -> column
    std::vector<bool> m_dateText;     // SQLite date columns stored as text
};

} // namespace reinf::data
