// The few SQL fragments that differ between SQLite and PostgreSQL, and the DDL pieces the schema
// installer builds both backends' tables from.
//
// Portable SQL, for everyone writing statements that ran on Oracle:
//  - NVL(a, b)            -> COALESCE(a, b)
//  - DECODE(x, a, r, d)   -> CASE x WHEN a THEN r ELSE d END
//  - a.X = b.X(+)         -> a LEFT JOIN b ON a.X = b.X
//  - ROWNUM <= n          -> LIMIT n (Dialect::limitClause)
//  - TRUNC(d,'MM'), LAST_DAY(d) -> Dialect::monthBounds in C++, bound as two parameters
//  - SYSDATE, USER, seq.NEXTVAL -> Database::serverClock / currentUser / nextSequence
//  - no FROM DUAL: "SELECT expr" has no FROM clause on both backends
//  - never quote identifiers: PostgreSQL folds unquoted names to lower case, SQLite ignores case
//  - values are bound (:NAME), never pasted; the rare literal goes through sqlLiteral()
//  - where PostgreSQL cannot infer a parameter's type (SELECT :X, :X IS NULL, :A || :B) write
//    CAST(:X AS <type>)
//  - a SQLite view cannot reference another schema (file): join in the query instead
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>

namespace reinf::data {

enum class Backend { Sqlite, Postgres };

// Column kinds of one table declaration; each dialect maps them to its type names.
enum class ColumnType {
    Id,        // 64-bit whole number (keys, codes)
    Integer,   // whole number
    Number,    // a non-money number (rates, quantities)
    Money,     // NUMERIC(15,2)
    Text,      // VARCHAR(n)
    LargeText, // memo / XML
    Date,
    DateTime,
    Blob,
};

class Dialect {
public:
    static const Dialect &sqlite();
    static const Dialect &postgres();
    static const Dialect &of(Backend backend);

    Backend backend() const { return m_backend; }
    bool isSqlite() const { return m_backend == Backend::Sqlite; }
    bool isPostgres() const { return m_backend == Backend::Postgres; }

    // --- identifiers -----------------------------------------------------------------------
    // A plain SQL identifier: a letter or '_' then letters, digits, '_' or '$'; at most 63 chars.
    static bool isIdentifier(const QString &name);
    // "NAME" or "SCHEMA.NAME" (or "SCHEMA.PACKAGE.NAME" when maxParts is 3), every part an
    // identifier. Outside text is checked with this before it may reach SQL text.
    static bool isQualifiedName(const QString &name, int maxParts = 2);
    // Splits "SCHEMA.NAME" into {"SCHEMA","NAME"}; an unqualified name gives {"", "NAME"}.
    static std::pair<QString, QString> splitQualified(const QString &name);

    // --- DDL (names are checked with isQualifiedName; a bad one raises reinf::Error) -------
    // Type name of a column kind; `length` is used by Text only.
    QString columnType(ColumnType type, int length = 0) const;
    // Statements that create a schema (PostgreSQL: CREATE SCHEMA; SQLite: the attached file
    // exists already, only the schema's sequence table is created).
    QStringList createSchema(const QString &schema) const;
    // Statements that create a sequence "SCHEMA.SQ_NAME" whose first value is `start`.
    // Idempotent: an existing sequence is left as it is.
    QStringList createSequence(const QString &qualifiedName, qint64 start = 1) const;
    // CREATE INDEX in the form each backend accepts. SQLite wants the schema on the index name
    // ("CREATE INDEX S.IX ON T(C)"); PostgreSQL wants it on the table ("... ON S.T(C)").
    QString createIndex(const QString &schema, const QString &indexName, const QString &table,
                        const QStringList &columns, bool unique = false) const;
    // The table that holds SQLite's sequences in one schema ("S.SEQUENCES").
    static QString sqliteSequenceTable(const QString &schema);

    // --- expressions and statements --------------------------------------------------------
    // One statement giving the next value of a sequence as its single column; the sequence name
    // is bound as :SEQ (PostgreSQL, lower-cased) or as :SEQ_NAME within the schema's table
    // (SQLite). Use Database::nextSequence rather than this directly.
    QString nextSequenceSql(const QString &qualifiedName) const;
    // The database server's clock, date and time, second precision, as an expression.
    QString serverClockExpr() const;
    // Today on the server at 00:00:00, as an expression.
    QString currentDateExpr() const;
    // The database user of the session, as an expression. SQLite has no users: it is the
    // session user set on the Database (default: the operating-system user).
    QString currentUserExpr() const;
    // " LIMIT n" (both backends).
    QString limitClause(int rows) const;

    // First instant (day 1, 00:00:00) and last instant (last day, 23:59:59.999) of a month:
    // bind both as parameters in place of TRUNC(d,'MM') / LAST_DAY(d).
    static std::pair<QDateTime, QDateTime> monthBounds(const QDate &anyDayOfMonth);

    // The value to bind for a C++ value: dates and times become "yyyy-MM-dd HH:mm:ss" local
    // wall-clock text (SQLite stores them so, and they compare as text; PostgreSQL reads the
    // text without any time-zone shift), booleans become 1/0, other values pass unchanged.
    QVariant toDbValue(const QVariant &value) const;

    // Reads a date-time or date from what either backend returns: QDateTime / QDate values, or
    // SQLite's text ("yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd", ISO with 'T' and milliseconds).
    // Invalid for null or unreadable values.
    static QDateTime dateTimeFromDb(const QVariant &value);
    static QDate dateFromDb(const QVariant &value);

private:
    explicit Dialect(Backend backend) : m_backend(backend) {}
    Backend m_backend;
};

// The one escaping routine for the rare places where a user value must be written into SQL
// text (filter and search dialogs): a complete quoted literal, e.g. O'Brien -> 'O''Brien'.
// NUL characters are dropped (no database text holds them). Everything else is bound.
QString sqlLiteral(const QString &value);
// A quoted LIKE pattern that matches `value` literally, with `%` added before and/or after.
// '%', '_' and the escape '\' inside the value are escaped; use it as
//   COL LIKE <pattern> ESCAPE '\'   (likeEscapeClause() gives " ESCAPE '\'").
QString sqlLikeLiteral(const QString &value, bool anyBefore, bool anyAfter);
QString likeEscapeClause();

} // namespace reinf::data
