// Query: lines, parameters, forward reading.
#include "platform/data/Query.h"

#include "platform/core/Error.h"
#include "platform/data/Internal.h"
#include "platform/data/Statement.h"

#include <QSqlField>
#include <QSqlResult>
#include <sqlite3.h>

namespace reinf::data {

// The statement gets its SQL lazily in statement(). Every edit of the lines closes the open result
// and marks the statement dirty, so the next use prepares the new text once.
Query::Query(const Database &db) : m_statement(std::make_unique<detail::Statement>(db))
{
    m_sql.setOnChange([this] {
        close();
        m_dirty = true;
    });
}

Query::~Query() = default;

Database &Query::database()
{
    return m_statement->database();
}

// This is const because read-only calls such as paramNames need the current SQL. m_dirty is
// mutable, so the pending text is pushed here, once per change, before any parameter or run is
// looked at.
detail::Statement &Query::statement() const
{
    if (m_dirty) {
        m_statement->setSql(m_sql.text());
        m_dirty = false;
    }
    return *m_statement;
}

QStringList Query::paramNames() const
{
    return statement().paramNames();
}

bool Query::hasParam(const QString &name) const
{
    return statement().paramIndex(name) >= 0;
}

int Query::paramIndex(const QString &name) const
{
    return statement().paramIndex(name);
}

void Query::setParam(const QString &name, const QVariant &value)
{
    const int idx = paramIndex(name);
    if (idx < 0)
        throw Error(QStringLiteral("Parâmetro \"%1\" não encontrado na consulta.").arg(name), m_sql.text());
    setParamAt(idx, value);
}

void Query::setParamAt(int index, const QVariant &value)
{
    detail::Statement &st = statement();
    // The index is checked against the current parameter list. The value then passes through the
    // dialect's toDbValue, so dates become text and booleans 1/0 before binding.
    if (index < 0 || index >= st.paramNames().size())
        throw Error(QStringLiteral("Parâmetro %1 não encontrado na consulta.").arg(index), m_sql.text());
    st.setParam(index, st.database().dialect().toDbValue(value));
}

// PostgreSQL receives decimal text, so NUMERIC keeps the cents exactly. SQLite receives a double.
static QVariant moneyForDb(const Dialect &d, Money value)
{
    return d.isPostgres() ? QVariant(value.toDecimalString()) : QVariant(value.toDouble());
}

void Query::setMoneyParam(const QString &name, Money value)
{
    setParam(name, moneyForDb(m_statement->database().dialect(), value));
}

void Query::setMoneyParamAt(int index, Money value)
{
    setParamAt(index, moneyForDb(m_statement->database().dialect(), value));
}

void Query::setNullParam(const QString &name)
{
    setParam(name, QVariant());
}

QVariant Query::paramValue(const QString &name) const
{
    const detail::Statement &st = statement();
    const int idx = st.paramIndex(name);
    // A name the SQL lacks gives an invalid QVariant here instead of raising.
    return idx < 0 ? QVariant() : st.paramValue(idx);
}

void Query::open()
{
    // The order is: drop the old result, run, take the record, build the upper-case name index,
    // flag SQLite date columns, then step onto the first row.
    close();
    detail::Statement &st = statement();
    st.execute(true);
    QSqlQuery &q = st.query();
    m_record = q.record();
    m_fieldIndex.clear();
    const bool pg = st.database().backend() == Backend::Postgres;
    for (int i = 0; i < m_record.count(); ++i) {
        const QString name = m_record.fieldName(i);
        // PostgreSQL folds unquoted names to lower case; the system's names are upper case.
        if (pg && name == name.toLower())
            m_record.replace(i, QSqlField(name.toUpper(), m_record.field(i).metaType()));
        m_fieldIndex.insert(name.toUpper(), i);
    }
    // Every column starts unflagged. Only a SQLite statement handle gives declared types, so on
    // PostgreSQL all flags stay false.
    m_dateText.assign(static_cast<size_t>(m_record.count()), false);
    if (const QSqlResult *r = q.result()) {
        const QVariant h = r->handle();
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3_stmt*") == 0) {
            sqlite3_stmt *stmt = *static_cast<sqlite3_stmt *const *>(h.constData());
            for (int i = 0; stmt && i < m_record.count(); ++i) {
                const char *decl = sqlite3_column_decltype(stmt, i);
                const QByteArray d = QByteArray(decl ? decl : "").toUpper();
                // A declared type containing DATE or TIME (e.g. "DATETIME", "TIMESTAMP") flags the
                // column. Computed columns have no declared type (null, read as ""), so they stay
                // text.
                m_dateText[static_cast<size_t>(i)] = d.contains("DATE") || d.contains("TIME");
            }
        }
    }
    m_active = true;
    // When the result is empty, m_onRow stays false and eof() is true at once.
    m_onRow = q.next();
}

void Query::setGuarded(bool on)
{
    m_statement->setGuarded(on);
}

void Query::execSql()
{
    close();
    statement().execute(true);
}

void Query::close()
{
    if (m_statement)
        m_statement->finish();
    m_active = false;
    m_onRow = false;
}

void Query::next()
{
    // Past the last row, further calls do nothing rather than stepping the driver again.
    if (!m_onRow)
        return;
    m_onRow = m_statement->query().next();
}

int Query::rowsAffected() const
{
    // This gives 0 before any statement has run.
    return m_statement->hasQuery() ? m_statement->query().numRowsAffected() : 0;
}

int Query::fieldIndex(const QString &name) const
{
    return m_fieldIndex.value(name.toUpper(), -1);
}

void Query::checkRow() const
{
    if (!m_active)
        throw Error(QStringLiteral("A consulta não está aberta."), m_sql.text());
    if (!m_onRow)
        throw Error(QStringLiteral("A consulta não está posicionada em um registro."), m_sql.text());
}

Field Query::field(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw Error(QStringLiteral("Campo \"%1\" não encontrado.").arg(name), m_sql.text());
    return field(i);
}

Field Query::field(int index) const
{
    // value() does the row check, so reading a field of a closed query raises reinf::Error.
    return Field(m_record.fieldName(index), value(index));
}

QVariant Query::value(int index) const
{
    checkRow();
    QVariant v = m_statement->query().value(index);
    // Only flagged columns whose value arrives as text are converted. Values the driver already
    // typed pass unchanged.
    if (index >= 0 && static_cast<size_t>(index) < m_dateText.size() && m_dateText[static_cast<size_t>(index)]
        && v.typeId() == QMetaType::QString)
        return Dialect::dateTimeFromDb(v);
    return v;
}

} // namespace reinf::data
