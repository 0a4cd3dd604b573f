// One SQL statement with named parameters (:NAME, case-insensitive, a name may repeat),
// rewritten once to positional '?' markers and prepared once, then executed many times with
// positional binding. Used by Query, DataSet and UpdateSQL (internal to the data layer).
#pragma once

#include "platform/data/Database.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace reinf::data::detail {

class Statement {
public:
    explicit Statement(Database db) : m_db(std::move(db)) {}

    Database &database() { return m_db; }
    // Replaces the text; keeps the values of parameters whose names survive.
    void setSql(const QString &text);
    const QString &sql() const { return m_sql; }

    // Unique parameter names in order of first appearance, spelled as first written.
    const QStringList &paramNames() const { return m_names; }
    // Case-insensitive; -1 when the statement has no such parameter.
    int paramIndex(const QString &name) const;
    // A value already converted for the backend (Dialect::toDbValue).
    void setParam(int index, QVariant value) { m_values[static_cast<size_t>(index)] = std::move(value); }
    const QVariant &paramValue(int index) const { return m_values[static_cast<size_t>(index)]; }

    // Prepares on first use, binds and runs; raises reinf::DatabaseError with the driver's text.
    void execute(bool forwardOnly = true);
    QSqlQuery &query() { return *m_query; }
    bool hasQuery() const { return m_query != nullptr; }
    // PostgreSQL inside a transaction: wrap each execution in a savepoint (default) so that a
    // failure does not abort the transaction. Off where an outer savepoint already does it.
    void setGuarded(bool on) { m_guarded = on; }
    // Releases the result set (keeps the preparation).
    void finish();
    // Forgets the preparation (the connection or the SQL changed).
    void unprepare();

private:
    Database m_db;
    QString m_sql;
    QString m_positional;
    std::vector<int> m_markers; // parameter index of each '?' in order
    QStringList m_names;
    QStringList m_upperNames;
    std::vector<QVariant> m_values;
    std::unique_ptr<QSqlQuery> m_query;
    bool m_prepared = false;
    bool m_guarded = true;
    bool m_transactionControl = false;
};

// Rewrites ":NAME" markers outside quotes and comments to '?'. `markers` receives the parameter
// index of each marker and `names` the unique names. PostgreSQL's "::" casts are left alone.
QString toPositional(const QString &sql, std::vector<int> &markers, QStringList &names);

} // namespace reinf::data::detail
