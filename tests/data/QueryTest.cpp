// Query: lines, parameters by name, money and ids read exactly, database errors carried through;
// stored code called by name.
#include "platform/core/Error.h"
#include "platform/data/Query.h"
#include "platform/data/StoredProc.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

using namespace reinf;
using namespace reinf::data;
using reinf::test::TestDb;

// Each test gets a fresh TestDb for its backend and a NOTA table whose ID is the primary key,
// which is what lets the error test provoke a duplicate key.
class QueryTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        t = std::make_unique<TestDb>(GetParam());
        const Dialect &d = db().dialect();
        db().execute(QStringLiteral("CREATE TABLE PELIX_FIS.NOTA (ID %1 PRIMARY KEY, TIPO %2, VALOR %3, EMISSAO %4)")
                         .arg(d.columnType(ColumnType::Id), d.columnType(ColumnType::Text, 10),
                              d.columnType(ColumnType::Money), d.columnType(ColumnType::DateTime)));
    }
    Database &db() { return t->db(); }
    // Binds 'tipo' in lower case against :TIPO, so every insert also depends on case-insensitive
    // parameter names; an invalid (default) emissao is bound as a null QVariant and so stored as
    // NULL.
    void insert(qint64 id, const QString &tipo, Money valor, const QDateTime &emissao = {})
    {
        Query q(db());
        q.sql() << QStringLiteral("INSERT INTO PELIX_FIS.NOTA (ID, TIPO, VALOR, EMISSAO)")
                << QStringLiteral("VALUES (:ID, :TIPO, :VALOR, :EMISSAO)");
        q.setParam(QStringLiteral("ID"), id);
        q.setParam(QStringLiteral("tipo"), tipo);
        q.setMoneyParam(QStringLiteral("VALOR"), valor);
        q.setParam(QStringLiteral("EMISSAO"), emissao.isValid() ? QVariant(emissao) : QVariant());
        q.execSql();
    }
    std::unique_ptr<TestDb> t;
};

TEST_P(QueryTest, SameParameterTwiceAndCaseInsensitiveNames)
{
    insert(1, QStringLiteral("A"), Money::fromCents(100));
    insert(2, QStringLiteral("B"), Money::fromCents(200));
    insert(3, QStringLiteral("C"), Money::fromCents(300));
    Query q(db());
    // The second and third lines are appended to the SQL; :T repeats :t, and the names inside the
    // block comment, the line comment and the quoted ':x' are not parameters.
    q.sql() << QStringLiteral("SELECT ID FROM PELIX_FIS.NOTA")
            << QStringLiteral("WHERE TIPO = :t OR ID = :Id OR TIPO = :T /* :NOT_A_PARAM */ -- :NOR_THIS")
            << QStringLiteral("AND TIPO <> ':x' ORDER BY ID");
    // A repeated name is listed once, with the spelling of its first appearance.
    EXPECT_EQ(q.paramNames(), QStringList({QStringLiteral("t"), QStringLiteral("Id")}));
    q.setParam(QStringLiteral("T"), QStringLiteral("A"));
    q.setParam(QStringLiteral("ID"), 3);
    q.open();
    QList<qint64> ids;
    // Row 1 (TIPO 'A') and row 3 (ID = 3) match; row 2 matches neither, giving {1, 3}.
    for (; !q.eof(); q.next())
        ids << q.field(QStringLiteral("id")).asInt64();
    EXPECT_EQ(ids, QList<qint64>({1, 3}));
    // Setting a name the SQL does not contain throws rather than being ignored.
    EXPECT_THROW(q.setParam(QStringLiteral("NADA"), 1), Error);

    // Numbered names, as single-value lookups write them.
    Query one(db());
    one.sql() << QStringLiteral("SELECT TIPO FROM PELIX_FIS.NOTA WHERE ID = :1");
    one.setParam(QStringLiteral("1"), 2);
    one.open();
    EXPECT_EQ(one.field(QStringLiteral("TIPO")).asString(), QStringLiteral("B"));
}

TEST_P(QueryTest, ParametersBoundByPositionRunManyTimes)
{
    // A name that repeats is one position; positions follow the names' first appearance.
    Query q(db());
    q.setSql(QStringLiteral("INSERT INTO PELIX_FIS.NOTA (ID, TIPO, VALOR, EMISSAO) VALUES (:ID, :tipo, :VALOR, :Emissao)"));
    const int id = q.paramIndex(QStringLiteral("id"));
    const int tipo = q.paramIndex(QStringLiteral("TIPO"));
    const int valor = q.paramIndex(QStringLiteral("VALOR"));
    const int emissao = q.paramIndex(QStringLiteral("EMISSAO"));
    // Four distinct names give positions 0 to 3, and the lookup ignores case.
    EXPECT_EQ(std::vector<int>({id, tipo, valor, emissao}), std::vector<int>({0, 1, 2, 3}));
    EXPECT_EQ(q.paramIndex(QStringLiteral("NADA")), -1);
    // Only 0 to 3 are valid here, so -1 and 4 throw.
    EXPECT_THROW(q.setParamAt(-1, 1), Error);
    EXPECT_THROW(q.setParamAt(4, 1), Error);
    const struct {
        qint64 id;
        const char *tipo;
        qint64 centavos;
        QDateTime emissao;
    } linhas[] = {
        {1, "A", 123456789012345, QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59))},
        {2, nullptr, 1, {}},
    };
    // The same Query runs once per row with new bindings; a null tipo binds NULL, which the
    // read-back checks with isNull.
    for (const auto &l : linhas) {
        q.setParamAt(id, l.id);
        q.setParamAt(tipo, l.tipo ? QVariant(QString::fromLatin1(l.tipo)) : QVariant());
        q.setMoneyParamAt(valor, Money::fromCents(l.centavos));
        q.setParamAt(emissao, l.emissao.isValid() ? QVariant(l.emissao) : QVariant());
        q.execSql();
    }
    Query r(db());
    r.setSql(QStringLiteral("SELECT ID, TIPO, VALOR, EMISSAO FROM PELIX_FIS.NOTA ORDER BY ID"));
    r.open();
    for (const auto &l : linhas) {
        ASSERT_FALSE(r.eof());
        EXPECT_EQ(r.field(QStringLiteral("ID")).asInt64(), l.id);
        EXPECT_EQ(r.field(QStringLiteral("TIPO")).isNull(), l.tipo == nullptr);
        EXPECT_EQ(r.field(QStringLiteral("VALOR")).asMoney(), Money::fromCents(l.centavos));
        // The second row's invalid QDateTime is expected back from its NULL column.
        EXPECT_EQ(r.field(QStringLiteral("EMISSAO")).asDateTime(), l.emissao);
        r.next();
    }
    EXPECT_TRUE(r.eof());
}

TEST_P(QueryTest, MoneyIsExactAndIdsAre64Bit)
{
    const qint64 bigId = 9007199254740993LL; // 2^53 + 1: a double would lose it
    insert(bigId, QStringLiteral("A"), Money::fromCents(10));
    insert(2, QStringLiteral("A"), Money::fromCents(20));
    // 123456789012345 cents must later read back as exactly "1234567890123.45".
    insert(3, QStringLiteral("B"), Money::fromCents(123456789012345));
    Query q(db());
    q.setSql(QStringLiteral("SELECT SUM(VALOR) AS TOTAL, MAX(ID) AS MAIOR FROM PELIX_FIS.NOTA WHERE TIPO = :T"));
    q.setParam(QStringLiteral("T"), QStringLiteral("A"));
    q.open();
    // The two 'A' rows hold 10 and 20 cents, giving 30; MAX(ID) must keep all 64 bits of bigId.
    EXPECT_EQ(q.field(QStringLiteral("TOTAL")).asMoney(), Money::fromCents(30));
    EXPECT_EQ(q.field(QStringLiteral("MAIOR")).asInt64(), bigId);
    // Setting the parameter again and reopening reruns the query for the single 'B' row.
    q.setParam(QStringLiteral("T"), QStringLiteral("B"));
    q.open();
    EXPECT_EQ(q.field(QStringLiteral("TOTAL")).asMoney().toDecimalString(), QStringLiteral("1234567890123.45"));
}

TEST_P(QueryTest, DatesRoundTripAndMonthBoundsSelectTheMonth)
{
    insert(1, QStringLiteral("A"), Money(), QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59)));
    insert(2, QStringLiteral("A"), Money(), QDateTime(QDate(2024, 2, 1), QTime(0, 0, 0)));
    insert(3, QStringLiteral("A"), Money(), QDateTime(QDate(2024, 2, 29), QTime(18, 30, 0)));
    insert(4, QStringLiteral("A"), Money(), QDateTime(QDate(2024, 3, 1), QTime(0, 0, 0)));
    // By the expectations below, the bounds for a day in February 2024 include 1 February 00:00:00
    // and 29 February 18:30 but exclude 31 January 23:59:59 and 1 March 00:00:00.
    const auto [first, last] = Dialect::monthBounds(QDate(2024, 2, 15));
    Query q(db());
    q.sql() << QStringLiteral("SELECT ID, EMISSAO FROM PELIX_FIS.NOTA")
            << QStringLiteral("WHERE EMISSAO BETWEEN :INICIO AND :FIM ORDER BY ID");
    q.setParam(QStringLiteral("INICIO"), first);
    q.setParam(QStringLiteral("FIM"), last);
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.field(QStringLiteral("ID")).asInt64(), 2);
    EXPECT_EQ(q.field(QStringLiteral("EMISSAO")).asDateTime(), QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
    // asString of a timestamp column gives only the dd/MM/yyyy date.
    EXPECT_EQ(q.field(QStringLiteral("EMISSAO")).asString(), QStringLiteral("01/02/2024")) << "same text on both backends";
    q.next();
    EXPECT_EQ(q.field(QStringLiteral("ID")).asInt64(), 3);
    EXPECT_EQ(q.field(QStringLiteral("EMISSAO")).asDate(), QDate(2024, 2, 29));
    q.next();
    EXPECT_TRUE(q.eof());
}

TEST_P(QueryTest, AnInstantWithItsOwnOffsetIsStoredAsLocalWallTime)
{
    const QDateTime local(QDate(2024, 2, 10), QTime(12, 0, 0));
    // The same instant as written by a peer at -03:00 and in UTC.
    const QDateTime brasilia = local.toOffsetFromUtc(-3 * 3600);
    // Both rows hold the local-noon instant written with a different offset; QDateTime equality
    // compares instants, and each row must read back equal to local.
    insert(1, QStringLiteral("A"), Money(), brasilia);
    insert(2, QStringLiteral("A"), Money(), local.toUTC());
    Query q(db());
    q.setSql(QStringLiteral("SELECT ID, EMISSAO FROM PELIX_FIS.NOTA ORDER BY ID"));
    q.open();
    for (; !q.eof(); q.next())
        EXPECT_EQ(q.field(QStringLiteral("EMISSAO")).asDateTime(), local) << q.field(QStringLiteral("ID")).asInt64();
}

TEST_P(QueryTest, DatabaseErrorsCarryTheDriverTextAndCode)
{
    insert(1, QStringLiteral("A"), Money());
    Query q(db());
    q.setSql(QStringLiteral("INSERT INTO PELIX_FIS.NOTA (ID, TIPO) VALUES (:ID, 'X')"));
    q.setParam(QStringLiteral("ID"), 1);
    try {
        q.execSql();
        FAIL() << "duplicate key accepted";
    } catch (const DatabaseError &e) {
        // The native code is checked only on PostgreSQL, as SQLSTATE 23505 (unique violation); on
        // SQLite only the message text is checked.
        if (GetParam() == Backend::Postgres) {
            EXPECT_EQ(e.nativeCode(), QStringLiteral("23505"));
            EXPECT_TRUE(e.message().contains(QStringLiteral("duplicate key"))) << e.what();
        } else {
            EXPECT_TRUE(e.message().contains(QStringLiteral("UNIQUE constraint failed"))) << e.what();
        }
    }
    Query bad(db());
    bad.setSql(QStringLiteral("SELECT * FROM PELIX_FIS.NAO_EXISTE"));
    // A missing table raises DatabaseError from open itself.
    EXPECT_THROW(bad.open(), DatabaseError);
}

TEST_P(QueryTest, StoredProcRunsOnTheCallersTransaction)
{
    // Registered bodies receive the caller's Database and write through it, which is why the
    // rollback below undoes the insert.
    ProcedureRegistry::registerProcedure(
        QStringLiteral("PELIX_FIS.PKG_TESTE.GRAVA"), [](Database &pdb, const ProcParams &p) {
            pdb.execute(QStringLiteral("INSERT INTO PELIX_FIS.NOTA (ID, TIPO) VALUES (:ID, 'P')"),
                        {{QStringLiteral("ID"), p.get(QStringLiteral("pId")).asInt64()}});
        });
    ProcedureRegistry::registerFunction(QStringLiteral("PELIX_FIS.PKG_TESTE.DOBRO"),
                                        [](Database &, const ProcParams &p) {
                                            return QVariant(p.get(QStringLiteral("N")).asInt64() * 2);
                                        });
    db().startTransaction();
    // The lower-case procedure name and the 'PID' spelling of the 'pId' parameter are both
    // resolved regardless of case.
    StoredProc sp(db(), QStringLiteral("pelix_fis.pkg_teste.grava"));
    sp.setParam(QStringLiteral("PID"), 77);
    sp.execProc();
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.NOTA")).toLongLong(), 1);
    // The count drops from 1 to 0, so the procedure's insert belonged to the caller's transaction
    // and was not committed separately.
    db().rollback();
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.NOTA")).toLongLong(), 0);

    StoredProc f(db(), QStringLiteral("PELIX_FIS.PKG_TESTE.DOBRO"));
    f.setParam(QStringLiteral("N"), 21);
    // The registered function doubles N: 21 gives 42.
    EXPECT_EQ(f.execFunction().toLongLong(), 42);

    StoredProc missing(db(), QStringLiteral("PELIX_FIS.PKG_TESTE.NAO_HA"));
    try {
        missing.execProc();
        FAIL();
    } catch (const Error &e) {
        // An unregistered name fails only when called, with a message that quotes the name as it
        // was given.
        EXPECT_EQ(e.message(), QStringLiteral("O procedimento armazenado \"PELIX_FIS.PKG_TESTE.NAO_HA\" não existe."));
    }
}

REINF_INSTANTIATE_BACKENDS(QueryTest);
