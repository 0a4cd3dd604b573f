// SQLite and PostgreSQL fragments, DDL pieces and the SQL literal escaping routine.
#include "platform/data/Dialect.h"

#include "platform/core/Error.h"
#include "platform/format/Formatter.h"

#include <QTime>

namespace reinf::data {

// Each dialect is one function-local static, built on the first call and shared after that, so
// callers can keep the returned reference for the life of the program.
const Dialect &Dialect::sqlite()
{
    static const Dialect d(Backend::Sqlite);
    return d;
}

const Dialect &Dialect::postgres()
{
    static const Dialect d(Backend::Postgres);
    return d;
}

// Any backend other than Sqlite gets the PostgreSQL dialect.
const Dialect &Dialect::of(Backend backend)
{
    return backend == Backend::Sqlite ? sqlite() : postgres();
}

// Accepts only ASCII: a letter or underscore first, then letters, digits, underscores or '$', with
// at most 63 characters. "SQ_REINF_EVENTO" passes; "1ABC" and "A-B" fail, and so does any accented
// letter.
bool Dialect::isIdentifier(const QString &name)
{
    if (name.isEmpty() || name.size() > 63)
        return false;
    const auto isLetter = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    };
    if (!isLetter(name.front()))
        return false;
    for (QChar c : name) {
        if (!isLetter(c) && !(c >= u'0' && c <= u'9') && c != u'$')
            return false;
    }
    return true;
}

// Every dot-separated part must be an identifier, so "A..B" or a trailing dot fail on the empty
// part. "PELIX_FIS.SQ_REINF_EVENTO" passes with maxParts 2 and fails with 1.
bool Dialect::isQualifiedName(const QString &name, int maxParts)
{
    const QStringList parts = name.split(u'.');
    if (parts.size() > maxParts)
        return false;
    for (const QString &p : parts) {
        if (!isIdentifier(p))
            return false;
    }
    return true;
}

// Splits at the last dot: "A.B.C" gives {"A.B", "C"}, and a name without a dot gives an empty
// schema.
std::pair<QString, QString> Dialect::splitQualified(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return {QString(), name};
    return {name.left(dot), name.mid(dot + 1)};
}

// A Text column with length zero or below falls back to 255, so columnType(Text, 0) is
// "VARCHAR(255)". A value outside the enum gives an empty string.
QString Dialect::columnType(ColumnType type, int length) const
{
    const bool pg = isPostgres();
    switch (type) {
    case ColumnType::Id:
        return pg ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
    case ColumnType::Integer:
        return pg ? QStringLiteral("INTEGER") : QStringLiteral("INTEGER");
    case ColumnType::Number:
        return pg ? QStringLiteral("NUMERIC") : QStringLiteral("NUMERIC");
    case ColumnType::Money:
        return QStringLiteral("NUMERIC(15,2)");
    case ColumnType::Text:
        return QStringLiteral("VARCHAR(%1)").arg(length > 0 ? length : 255);
    case ColumnType::LargeText:
        return QStringLiteral("TEXT");
    case ColumnType::Date:
        return pg ? QStringLiteral("DATE") : QStringLiteral("DATE");
    case ColumnType::DateTime:
        return pg ? QStringLiteral("TIMESTAMP(0)") : QStringLiteral("DATETIME");
    case ColumnType::Blob:
        return pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    }
    return {};
}

// An empty schema means SQLite's main file, so "" gives "main.SEQUENCES" and "PELIX_FIS" gives
// "PELIX_FIS.SEQUENCES".
QString Dialect::sqliteSequenceTable(const QString &schema)
{
    return (schema.isEmpty() ? QStringLiteral("main") : schema) + QStringLiteral(".SEQUENCES");
}

namespace {
// Names are pasted into SQL text with arg(), so any name that is not a plain identifier (or has
// too many parts) is refused here with reinf::Error.
void requireName(const QString &name, int maxParts = 1)
{
    if (!Dialect::isQualifiedName(name, maxParts))
        throw Error(QStringLiteral("Nome inválido para o banco de dados: \"%1\".").arg(name));
}
} // namespace

// SQLite schemas are attached files with no CREATE SCHEMA, so on SQLite this creates the schema's
// SEQUENCES table, where each row is one sequence's last value.
QStringList Dialect::createSchema(const QString &schema) const
{
    if (!schema.isEmpty())
        requireName(schema);
    if (isPostgres())
        return {QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(schema)};
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (NAME VARCHAR(63) PRIMARY KEY, "
                           "VALUE INTEGER NOT NULL)")
                .arg(sqliteSequenceTable(schema))};
}

// On SQLite the row stores start - 1, because nextSequenceSql increments before it answers: start
// 1 stores 0 and the first call returns 1. INSERT OR IGNORE keeps an existing counter when this
// runs again.
QStringList Dialect::createSequence(const QString &qualifiedName, qint64 start) const
{
    requireName(qualifiedName, 2);
    if (isPostgres())
        return {QStringLiteral("CREATE SEQUENCE IF NOT EXISTS %1 START WITH %2")
                    .arg(qualifiedName)
                    .arg(start)};
    const auto [schema, name] = splitQualified(qualifiedName);
    QStringList out = createSchema(schema);
    // Only the bare name is upper-cased; a caller must bind SEQ_NAME in upper case to find this
    // row.
    out << QStringLiteral("INSERT OR IGNORE INTO %1 (NAME, VALUE) VALUES ('%2', %3)")
               .arg(sqliteSequenceTable(schema), name.toUpper())
               .arg(start - 1);
    return out;
}

// Each column is checked only by its first word, so "COL DESC" is allowed. The schema goes in a
// different place on each backend: PostgreSQL qualifies the table and the index follows it, while
// SQLite's syntax puts the schema on the index name and looks up the table in that schema.
QString Dialect::createIndex(const QString &schema, const QString &indexName, const QString &table,
                             const QStringList &columns, bool unique) const
{
    if (!schema.isEmpty())
        requireName(schema);
    requireName(indexName);
    requireName(table);
    for (const QString &c : columns)
        requireName(c.trimmed().split(u' ').value(0)); // "COL" or "COL DESC"
    const QString head = unique ? QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ")
                                : QStringLiteral("CREATE INDEX IF NOT EXISTS ");
    const QString cols = columns.join(QStringLiteral(", "));
    const QString prefix = schema.isEmpty() ? QString() : schema + u'.';
    if (isPostgres())
        return head + indexName + QStringLiteral(" ON ") + prefix + table + u'(' + cols + u')';
    return head + prefix + indexName + QStringLiteral(" ON ") + table + u'(' + cols + u')';
}

// The two statements bind different parameters. PostgreSQL takes the qualified name in :SEQ and
// ignores the argument, while SQLite uses the argument only to pick the table and takes the bare
// name in :SEQ_NAME. An unknown sequence gives NULL on PostgreSQL and no row on SQLite.
QString Dialect::nextSequenceSql(const QString &qualifiedName) const
{
    if (isPostgres()) {
        // to_regclass answers NULL for a missing sequence instead of failing, which would
        // poison an open transaction on PostgreSQL.
        return QStringLiteral("SELECT CASE WHEN to_regclass(CAST(:SEQ AS TEXT)) IS NULL THEN NULL "
                              "ELSE nextval(CAST(CAST(:SEQ AS TEXT) AS regclass)) END AS SEQUENCIAL");
    }
    const auto [schema, name] = splitQualified(qualifiedName);
    return QStringLiteral("UPDATE %1 SET VALUE = VALUE + 1 WHERE NAME = :SEQ_NAME "
                          "RETURNING VALUE AS SEQUENCIAL")
        .arg(sqliteSequenceTable(schema));
}

// Both forms give the server's local wall time cut to whole seconds.
QString Dialect::serverClockExpr() const
{
    return isPostgres() ? QStringLiteral("CAST(LOCALTIMESTAMP(0) AS TIMESTAMP(0))")
                        : QStringLiteral("datetime('now','localtime')");
}

QString Dialect::currentDateExpr() const
{
    return isPostgres() ? QStringLiteral("CAST(CURRENT_DATE AS TIMESTAMP(0))")
                        : QStringLiteral("datetime('now','localtime','start of day')");
}

// SQLite has no user, so it calls the SQL function USUARIO_SESSAO; a connection without that
// function fails the statement.
QString Dialect::currentUserExpr() const
{
    return isPostgres() ? QStringLiteral("CURRENT_USER") : QStringLiteral("USUARIO_SESSAO()");
}

// Has a leading space so it can be appended, and a negative count becomes 0, so -5 gives " LIMIT
// 0".
QString Dialect::limitClause(int rows) const
{
    return QStringLiteral(" LIMIT %1").arg(rows < 0 ? 0 : rows);
}

// Going to the next month's first day and back one day handles every month length: any day of a
// leap-year February ends at the 29th, 23:59:59.999.
std::pair<QDateTime, QDateTime> Dialect::monthBounds(const QDate &anyDayOfMonth)
{
    const QDate first(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
    const QDate last = first.addMonths(1).addDays(-1);
    return {QDateTime(first, QTime(0, 0, 0)), QDateTime(last, QTime(23, 59, 59, 999))};
}

// Invalid dates become a null string value. PostgreSQL keeps milliseconds and SQLite keeps whole
// seconds. A SQLite date gets " 00:00:00" so that it compares as text with the datetime values
// written here.
QVariant Dialect::toDbValue(const QVariant &value) const
{
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return QVariant(QMetaType(QMetaType::QString));
        // Columns hold local wall time (as the server clock gives it): an instant that carries
        // its own offset (the authority answers at -03:00) is stored as the same instant here.
        if (dt.timeSpec() != Qt::LocalTime)
            dt = dt.toLocalTime();
        return isPostgres() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                            : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        if (!d.isValid())
            return QVariant(QMetaType(QMetaType::QString));
        return isPostgres() ? d.toString(QStringLiteral("yyyy-MM-dd"))
                            : d.toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    }
    case QMetaType::Bool:
        // Flags are whole numbers in the schema; PostgreSQL refuses TRUE for an integer column.
        return value.toBool() ? 1 : 0;
    default:
        return value;
    }
}

QDateTime Dialect::dateTimeFromDb(const QVariant &value)
{
    return format::toDateTime(value);
}

// A QDate passes through unchanged; anything else is read as a date-time and only its date is
// kept.
QDate Dialect::dateFromDb(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate();
    return dateTimeFromDb(value).date();
}

// Wraps the text in single quotes, doubles each quote inside and drops NUL characters: it's gives
// 'it''s', and an empty string gives ''.
QString sqlLiteral(const QString &value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += u'\'';
    for (QChar c : value) {
        if (c == u'\0')
            continue;
        if (c == u'\'')
            out += u'\'';
        out += c;
    }
    out += u'\'';
    return out;
}

// Backslash, '%' and '_' each get a backslash before them, so "50%" with anyAfter gives '50\%%'.
// The pattern only works with likeEscapeClause appended, because SQLite has no default LIKE
// escape.
QString sqlLikeLiteral(const QString &value, bool anyBefore, bool anyAfter)
{
    QString pattern;
    pattern.reserve(value.size() + 4);
    if (anyBefore)
        pattern += u'%';
    for (QChar c : value) {
        if (c == u'\\' || c == u'%' || c == u'_')
            pattern += u'\\';
        pattern += c;
    }
    if (anyAfter)
        pattern += u'%';
    return sqlLiteral(pattern);
}

// Has a leading space so it can follow the literal from sqlLikeLiteral directly.
QString likeEscapeClause()
{
    return QStringLiteral(" ESCAPE '\\'");
}

} // namespace reinf::data
