// The one escaping routine for values written into SQL text: hostile input reads back unchanged
// through the database and nothing else runs.
#include "platform/core/Error.h"
#include "platform/data/Dialect.h"
#include "platform/data/Query.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

using namespace reinf;
using namespace reinf::data;
using reinf::test::TestDb;

namespace {
// Covers doubled and lone quotes, statement separators, both comment markers, a backslash before a
// quote, LIKE wildcards, accented and non-BMP characters, line breaks and tabs, placeholder-like
// text and a null QString; the function-local static is built once and handed out by reference.
const QStringList &hostileValues()
{
    static const QStringList v = {
        QStringLiteral("O'Brien"),
        QStringLiteral("''"),
        QStringLiteral("'; DROP TABLE PELIX_FIS.ALVO; --"),
        QStringLiteral("x' OR '1'='1"),
        QStringLiteral("/* comentário */ fim */"),
        QStringLiteral("-- linha"),
        QStringLiteral("a;b;"),
        QStringLiteral("barra\\"),
        QStringLiteral("\\'; DELETE FROM PELIX_FIS.ALVO; --"),
        QStringLiteral("100%_certo"),
        QStringLiteral("Ação São João 日本 🎉"),
        QStringLiteral("linha\nquebra\r\n\tfim"),
        QStringLiteral(":NOME ? $1"),
        QString(),
    };
    return v;
}
} // namespace

class LiteralTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // Each test gets its own TestDb for the current backend parameter, so the table below
        // holds only the sentinel row when a test starts.
        t = std::make_unique<TestDb>(GetParam());
        db().execute(QStringLiteral("CREATE TABLE PELIX_FIS.ALVO (ID %1, NOME %2)")
                         .arg(db().dialect().columnType(ColumnType::Id), db().dialect().columnType(ColumnType::LargeText)));
        // Row 1 'intacto' is the sentinel: the hostile-value test checks at the end that it is
        // still the only row, and the dialog test's LIKE cases count it.
        db().execute(QStringLiteral("INSERT INTO PELIX_FIS.ALVO (ID, NOME) VALUES (1, 'intacto')"));
    }
    Database &db() { return t->db(); }
    std::unique_ptr<TestDb> t;
};

TEST_P(LiteralTest, HostileValuesReadBackUnchanged)
{
    QStringList values = hostileValues();
    // The embedded NUL is added only in this test, not to the shared list.
    values << QStringLiteral("nul") + QChar(u'\0') + QStringLiteral("dentro");
    for (const QString &value : values) {
        SCOPED_TRACE(value.toStdString());
        // The NUL is expected to be dropped rather than to cut the text short: "nul", NUL,
        // "dentro" must read back as "nuldentro".
        const QString expected = QString(value).remove(QChar(u'\0'));
        Query q(db());
        // Each value goes through a SELECT list here and through a VALUES list below, and both
        // must read back the same.
        q.setSql(QStringLiteral("SELECT ") + sqlLiteral(value) + QStringLiteral(" AS V"));
        q.open();
        EXPECT_EQ(q.field(QStringLiteral("V")).asString(), expected);
        db().execute(QStringLiteral("INSERT INTO PELIX_FIS.ALVO (ID, NOME) VALUES (2, ") + sqlLiteral(value) + u')');
        EXPECT_EQ(db().scalar(QStringLiteral("SELECT NOME FROM PELIX_FIS.ALVO WHERE ID = 2")).toString(), expected);
        // Deleting row 2 each round lets the next value reuse ID 2 and keeps the scalar query
        // above to a single row.
        db().execute(QStringLiteral("DELETE FROM PELIX_FIS.ALVO WHERE ID = 2"));
    }
    // One remaining row that still reads 'intacto' shows that no value ran as a DELETE or DROP of
    // its own.
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.ALVO")).toLongLong(), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT NOME FROM PELIX_FIS.ALVO")).toString(), QStringLiteral("intacto"));
}

TEST_P(LiteralTest, LikePatternMatchesTheValueLiterally)
{
    const QStringList values = {QStringLiteral("100%_certo"), QStringLiteral("a_b"), QStringLiteral("barra\\"),
                                QStringLiteral("O'Brien"), QStringLiteral("%")};
    // IDs start at 10 to stay clear of sentinel row 1; each value gets a bare row and one wrapped
    // in '<' and '>'.
    int id = 10;
    for (const QString &v : values) {
        db().execute(QStringLiteral("INSERT INTO PELIX_FIS.ALVO (ID, NOME) VALUES (:I, :N)"),
                     {{QStringLiteral("I"), id++}, {QStringLiteral("N"), v}});
        db().execute(QStringLiteral("INSERT INTO PELIX_FIS.ALVO (ID, NOME) VALUES (:I, :N)"),
                     {{QStringLiteral("I"), id++}, {QStringLiteral("N"), QStringLiteral("<") + v + QStringLiteral(">")}});
    }
    for (const QString &v : values) {
        SCOPED_TRACE(v.toStdString());
        // As the expectations use them, before and after add a match-anything part on each side of
        // the value; likeEscapeClause is appended to every pattern.
        const auto countLike = [&](bool before, bool after) {
            return db()
                .scalar(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.ALVO WHERE NOME LIKE ")
                        + sqlLikeLiteral(v, before, after) + likeEscapeClause())
                .toLongLong();
        };
        // With nothing added only the bare row may match; for "%" a pattern left unescaped would
        // match all 11 rows (the sentinel plus five pairs).
        EXPECT_EQ(countLike(false, false), 1);
        // '%' is part of "100%_certo" too: count rows that really contain the text.
        qint64 containing = 0;
        // Every value that contains v adds its two rows: for "%" that is "100%_certo" and "%"
        // itself, giving 4; for "a_b" only its own pair, giving 2.
        for (const QString &other : values)
            containing += other.contains(v) ? 2 : 0;
        EXPECT_EQ(countLike(true, true), containing);
    }
}

REINF_INSTANTIATE_BACKENDS(LiteralTest);

// What the filter and search dialogs write behaves alike on both backends: TO_DATE of a
// "dd/mm/yyyy" text compares with stored dates, UPPER and LOWER fold every letter, LIKE minds case.
TEST_P(LiteralTest, DialogSqlBehavesAlikeOnBothBackends)
{
    db().execute(QStringLiteral("CREATE TABLE PELIX_FIS.DATAS (ID %1, DATA %2)")
                     .arg(db().dialect().columnType(ColumnType::Id), db().dialect().columnType(ColumnType::Date)));
    // Days 1 to 5 after 27 February 2024 store 28 and 29 February and 1, 2 and 3 March, so the
    // cases expect 1 for 29/02, 3 for 28/02 to 01/03, and 2 after 1/3, which also requires
    // single-digit day and month to be read.
    for (int dia = 1; dia <= 5; ++dia)
        db().execute(QStringLiteral("INSERT INTO PELIX_FIS.DATAS (ID, DATA) VALUES (:I, :D)"),
                     {{QStringLiteral("I"), dia}, {QStringLiteral("D"), db().dialect().toDbValue(QDate(2024, 2, 27).addDays(dia))}});
    struct Caso {
        const char *sql;
        const char *esperado;
    };
    const Caso casos[] = {
        {"SELECT COUNT(*) FROM PELIX_FIS.DATAS WHERE DATA = TO_DATE('29/02/2024', 'DD-MM-YYYY')", "1"},
        {"SELECT COUNT(*) FROM PELIX_FIS.DATAS WHERE DATA BETWEEN TO_DATE('28/02/2024', 'DD-MM-YYYY') "
         "AND TO_DATE('01/03/2024', 'DD-MM-YYYY')", "3"},
        {"SELECT COUNT(*) FROM PELIX_FIS.DATAS WHERE DATA > TO_DATE('1/3/2024', 'DD-MM-YYYY')", "2"},
        {"SELECT UPPER('ação é ü') AS V", "AÇÃO É Ü"},
        {"SELECT LOWER('AÇÃO É Ü') AS V", "ação é ü"},
        {"SELECT COUNT(*) FROM PELIX_FIS.ALVO WHERE NOME LIKE 'INTACTO'", "0"},
        {"SELECT COUNT(*) FROM PELIX_FIS.ALVO WHERE NOME LIKE 'intacto'", "1"},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(db().scalar(QString::fromUtf8(c.sql)).toString(), QString::fromUtf8(c.esperado)) << c.sql;
    // PostgreSQL's own TO_DATE is lenient with shapes; both refuse a day that does not exist.
    QStringList invalidas = {QStringLiteral("31/02/2024")};
    // Besides the impossible 31 February, the malformed shapes are expected to fail only on
    // SQLite.
    if (db().backend() == Backend::Sqlite)
        invalidas << QStringLiteral("2024-01-01") << QStringLiteral("01/01") << QStringLiteral("x1/01/2024");
    for (const QString &invalida : invalidas)
        EXPECT_THROW(db().scalar(QStringLiteral("SELECT TO_DATE('%1', 'DD-MM-YYYY') AS V").arg(invalida)),
                     reinf::Error)
            << invalida.toStdString();
}
