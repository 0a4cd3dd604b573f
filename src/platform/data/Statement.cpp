// Named-to-positional rewriting, one preparation, positional binding.
#include "platform/data/Statement.h"

#include "platform/data/Internal.h"

#include <QRegularExpression>
#include <libpq-fe.h>

namespace reinf::data::detail {

namespace {
// Only ASCII letters, digits and underscore continue a parameter name, so in ":data_é" the name is
// "data_" and the accented letter is copied as ordinary text.
bool isNameChar(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}
} // namespace

// Scans once and copies everything unchanged except parameter markers. Existing entries in `names`
// seed the upper-case lookup, so their indices are reused. Example: "A = :id OR B = :ID AND
// C::text = :x" becomes "A = ? OR B = ? AND C::text = ?", with names [id, x] and markers [0, 0,
// 1].
QString toPositional(const QString &sql, std::vector<int> &markers, QStringList &names)
{
    QString out;
    out.reserve(sql.size());
    QStringList upper;
    for (const QString &n : std::as_const(names))
        upper << n.toUpper();
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"') {
            // Quoted text or identifier; a doubled quote stays inside.
            const qsizetype start = i++;
            while (i < n && sql.at(i) != c)
                ++i;
            if (i < n)
                ++i;
            out += QStringView(sql).mid(start, i - start);
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            const qsizetype start = i;
            while (i < n && sql.at(i) != u'\n')
                ++i;
            out += QStringView(sql).mid(start, i - start);
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype start = i;
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            out += QStringView(sql).mid(start, i - start);
        } else if (c == u':' && i + 1 < n && sql.at(i + 1) == u':') {
            // Tested before the marker branch so that the type after a cast ("x::int") is not
            // taken as a parameter.
            out += QStringLiteral("::");
            i += 2;
        } else if (c == u':' && i + 1 < n && isNameChar(sql.at(i + 1))) {
            const qsizetype start = ++i;
            while (i < n && isNameChar(sql.at(i)))
                ++i;
            const QString name = sql.mid(start, i - start);
            const QString key = name.toUpper();
            // Matching is on the upper-case form, so a repeated name in another case maps to the
            // same index and keeps the spelling first seen.
            qsizetype idx = upper.indexOf(key);
            if (idx < 0) {
                idx = names.size();
                names << name;
                upper << key;
            }
            markers.push_back(static_cast<int>(idx));
            out += u'?';
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

void Statement::setSql(const QString &text)
{
    // The old names and values are saved before anything is cleared, because the remapping at the
    // end still needs them.
    QStringList oldNames = m_names;
    std::vector<QVariant> oldValues = std::move(m_values);
    unprepare();
    m_sql = text;
    m_markers.clear();
    m_names.clear();
    m_positional = toPositional(text, m_markers, m_names);
    // Transaction control must not be wrapped: releasing our savepoint would release theirs.
    static const QRegularExpression control(QStringLiteral("^\\s*(SAVEPOINT|RELEASE|ROLLBACK|COMMIT|BEGIN|START|END)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Matched against the raw text: leading whitespace is allowed, but a leading comment keeps the
    // keyword from matching.
    m_transactionControl = control.match(text).hasMatch();
    // Rebuilt before the remapping loop, since paramIndex searches this list.
    m_upperNames.clear();
    for (const QString &nm : std::as_const(m_names))
        m_upperNames << nm.toUpper();
    m_values.assign(static_cast<size_t>(m_names.size()), QVariant());
    // Values follow their names, not positions: old [A, B] = [1, 2] with new text using :b and :c
    // gives [2, null].
    for (qsizetype i = 0; i < oldNames.size(); ++i) {
        const int idx = paramIndex(oldNames.at(i));
        if (idx >= 0)
            m_values[static_cast<size_t>(idx)] = oldValues[static_cast<size_t>(i)];
    }
}

int Statement::paramIndex(const QString &name) const
{
    for (qsizetype i = 0; i < m_upperNames.size(); ++i) {
        if (m_upperNames.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

void Statement::execute(bool forwardOnly)
{
    // Created lazily on the current connection. A new QSqlQuery carries no preparation, so
    // m_prepared is reset with it.
    if (!m_query) {
        m_query = std::make_unique<QSqlQuery>(m_db.connection());
        if (m_db.backend() == Backend::Postgres)
            m_query->setNumericalPrecisionPolicy(QSql::HighPrecision);
        m_prepared = false;
    }
    QSqlQuery &q = *m_query;
    if (q.isActive())
        q.finish();
    // QPSQL's forward-only mode leaves the connection "busy" until the query object dies, which
    // hides the transaction state; its buffered mode does not.
    if (m_db.backend() == Backend::Postgres)
        forwardOnly = false;
    if (q.isForwardOnly() != forwardOnly)
        q.setForwardOnly(forwardOnly);

    // On PostgreSQL a failed statement aborts the whole open transaction; a savepoint around it
    // keeps the transaction usable, as a failed statement on the host's database leaves it.
    PGconn *pg = m_guarded && !m_transactionControl ? static_cast<PGconn *>(postgresHandle(m_db.connection())) : nullptr;
    // A savepoint is taken only when a PostgreSQL handle is obtained and a transaction is already
    // open. Transaction-control text and setGuarded(false) skip it.
    const bool guarded = pg && PQtransactionStatus(pg) == PQTRANS_INTRANS;
    if (guarded)
        PQclear(PQexec(pg, "SAVEPOINT REINF_STMT"));

    bool ok = true;
    if (m_markers.empty()) {
        // Unprepared: PostgreSQL prepares only DML, and DDL has no parameters.
        ok = q.exec(m_positional);
    } else {
        // A failed prepare leaves m_prepared false, so the next execute tries again.
        if (!m_prepared) {
            ok = q.prepare(m_positional);
            m_prepared = ok;
        }
        if (ok) {
            // Each '?' position is bound to its parameter's value, so a name used twice is bound
            // twice from one stored value.
            for (size_t pos = 0; pos < m_markers.size(); ++pos)
                q.bindValue(static_cast<int>(pos), m_values[static_cast<size_t>(m_markers[pos])]);
            ok = q.exec();
        }
    }
    // The savepoint is settled before any throw, so after a failure the caller's transaction is
    // back where it was before this statement.
    if (guarded)
        PQclear(PQexec(pg, ok ? "RELEASE SAVEPOINT REINF_STMT"
                              : "ROLLBACK TO SAVEPOINT REINF_STMT; RELEASE SAVEPOINT REINF_STMT"));
    if (!ok)
        throwDatabaseError(q.lastError(), m_sql);
}

void Statement::finish()
{
    // Keeps the QSqlQuery and its preparation, so the next execute binds and runs without
    // preparing again.
    if (m_query && m_query->isActive())
        m_query->finish();
}

void Statement::unprepare()
{
    m_query.reset();
    m_prepared = false;
}

} // namespace reinf::data::detail
