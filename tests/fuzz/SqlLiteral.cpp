// The one escaping routine for values written into SQL text: on a real SQLite, `SELECT <literal>`
// is one statement of one column that returns the value itself (NULs dropped), and the LIKE
// pattern matches the value literally and nothing longer.
#include "FuzzCheck.h"

#include "platform/data/Dialect.h"

#include <sqlite3.h>

using namespace reinf::data;

namespace {
sqlite3 *database()
{
    static sqlite3 *db = [] {
        sqlite3 *d = nullptr;
        FUZZ_CHECK(sqlite3_open(":memory:", &d) == SQLITE_OK);
        return d;
    }();
    return db;
}

// The single text value of a one-column, one-row query written as `sql`.
QByteArray single(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(database(), text.constData(), static_cast<int>(text.size()), &stmt, &tail) == SQLITE_OK);
    FUZZ_CHECK(tail == text.constData() + text.size());
    FUZZ_CHECK(sqlite3_column_count(stmt) == 1);
    FUZZ_CHECK(sqlite3_step(stmt) == SQLITE_ROW);
    const auto *v = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    const QByteArray out(v, sqlite3_column_bytes(stmt, 0));
    FUZZ_CHECK(sqlite3_step(stmt) == SQLITE_DONE);
    sqlite3_finalize(stmt);
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString expected = QString(value).remove(QChar(u'\0'));
    const QString lit = sqlLiteral(value);
    FUZZ_CHECK(single(QStringLiteral("SELECT ") + lit) == expected.toUtf8());

    const QString like = likeEscapeClause();
    FUZZ_CHECK(single(QStringLiteral("SELECT ") + lit + QStringLiteral(" LIKE ") +
                      sqlLikeLiteral(value, false, false) + like) == "1");
    FUZZ_CHECK(single(QStringLiteral("SELECT 'x' || ") + lit + QStringLiteral(" || 'y' LIKE ") +
                      sqlLikeLiteral(value, true, true) + like) == "1");
    FUZZ_CHECK(single(QStringLiteral("SELECT ") + lit + QStringLiteral(" || 'z' LIKE ") +
                      sqlLikeLiteral(value, false, false) + like) == "0");
    return 0;
}
