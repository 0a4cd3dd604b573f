// Opening, adopting and using connections; transactions; sequences; SQLite functions.
#include "platform/core/Error.h"
#include "platform/data/Database.h"
#include "platform/data/Query.h"
#include "support/TestDb.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace reinf;
using namespace reinf::data;
using reinf::test::TestDb;

namespace {
// Runs f and returns the message of any reinf::Error it throws, or a fixed marker if f returns
// normally. Other exception types pass through.
QString messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.message();
    }
    return QStringLiteral("<nenhum erro>");
}
} // namespace

// Each test opens a fresh TestDb for its Backend parameter. createTable builds a two-column table
// using that backend's dialect types.
class DatabaseTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override { t = std::make_unique<TestDb>(GetParam()); }
    Database &db() { return t->db(); }
    void createTable(const QString &qualified)
    {
        db().execute(QStringLiteral("CREATE TABLE %1 (ID %2, NOME %3)")
                         .arg(qualified, db().dialect().columnType(ColumnType::Id),
                              db().dialect().columnType(ColumnType::Text, 20)));
    }
    // Takes the Database explicitly so counts can be read from a second connection as well as from
    // the test's own.
    qint64 count(Database &on, const QString &table)
    {
        return on.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
    }
    std::unique_ptr<TestDb> t;
};

TEST_P(DatabaseTest, SequencesCountAndAMissingOneIsNamed)
{
    // The sequence is created starting at 5, and running the same statements a second time must
    // not fail.
    for (const QString &sql : db().dialect().createSequence(QStringLiteral("PELIX_FIS.SQ_REINF_EVENTO"), 5))
        db().execute(sql);
    for (const QString &sql : db().dialect().createSequence(QStringLiteral("PELIX_FIS.SQ_REINF_EVENTO"), 5))
        db().execute(sql); // idempotent
    EXPECT_EQ(db().nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_EVENTO")), 5);
    // Lookup trims spaces and ignores case, so this names the same sequence and yields the next
    // value, 6.
    EXPECT_EQ(db().nextSequence(QStringLiteral(" pelix_fis.sq_reinf_evento ")), 6);

    createTable(QStringLiteral("PELIX_FIS.T"));
    db().startTransaction();
    const struct {
        QString name;
        QString message;
    } missing[] = {
        {QStringLiteral(" PELIX_FIS.SQ_NADA "), QStringLiteral("Sequence PELIX_FIS.SQ_NADA não existe!")},
        {QStringLiteral("PELIX_XYZ.SQ_NADA"), QStringLiteral("Sequence PELIX_XYZ.SQ_NADA não existe!")},
        {QStringLiteral("SQ_X'); DROP TABLE PELIX_FIS.T; --"),
         QStringLiteral("Sequence SQ_X'); DROP TABLE PELIX_FIS.T; -- não existe!")},
    };
    // Each missing name is reported trimmed and otherwise exactly as given, including the one made
    // of SQL text. The later insert and its count of 1 show that table T is still there.
    for (const auto &m : missing)
        EXPECT_EQ(messageOf([&] { db().nextSequence(m.name); }), m.message);
    // A missing sequence must not spoil the open transaction (PostgreSQL aborts it on any error).
    db().execute(QStringLiteral("INSERT INTO PELIX_FIS.T (ID) VALUES (1)"));
    db().commit();
    EXPECT_EQ(count(db(), QStringLiteral("PELIX_FIS.T")), 1);
}

TEST_P(DatabaseTest, RollbackAcrossTwoSchemasIsAtomicAndCommitIsSeenByOthers)
{
    createTable(QStringLiteral("PELIX_FIS.A"));
    createTable(QStringLiteral("PELIX_FIN.B"));
    // A second connection to the same location, used to check what a commit makes visible outside
    // the session.
    Database other = Database::open(t->location(), TestDb::uniqueConnectionName());

    db().startTransaction();
    EXPECT_TRUE(db().inTransaction());
    db().execute(QStringLiteral("INSERT INTO PELIX_FIS.A (ID) VALUES (1)"));
    db().execute(QStringLiteral("INSERT INTO PELIX_FIN.B (ID) VALUES (1)"));
    // The rollback undoes the inserts in both schemas together, so the combined count is 0.
    db().rollback();
    EXPECT_FALSE(db().inTransaction());
    EXPECT_EQ(count(db(), QStringLiteral("PELIX_FIS.A")) + count(db(), QStringLiteral("PELIX_FIN.B")), 0);

    db().startTransaction();
    // Starting a transaction while one is already open throws instead of nesting.
    EXPECT_THROW(db().startTransaction(), Error);
    db().execute(QStringLiteral("INSERT INTO PELIX_FIS.A (ID) VALUES (2)"));
    db().execute(QStringLiteral("INSERT INTO PELIX_FIN.B (ID) VALUES (2)"));
    db().commit();
    EXPECT_EQ(count(other, QStringLiteral("PELIX_FIS.A")), 1);
    EXPECT_EQ(count(other, QStringLiteral("PELIX_FIN.B")), 1);
    other.close();
}

TEST_P(DatabaseTest, AdoptedConnectionSharesTheSessionAndIsNeverClosed)
{
    createTable(QStringLiteral("PELIX_FIS.T"));
    // The host begins a transaction on its own connection, outside this layer.
    ASSERT_TRUE(QSqlDatabase::database(t->connectionName(), false).transaction());
    {
        // The name is given in upper case yet resolves to the test's connection name, and the
        // adopted Database does not own that connection.
        Database adopted = Database::adopt(t->connectionName().toUpper());
        EXPECT_EQ(adopted.connectionName(), t->connectionName());
        EXPECT_FALSE(adopted.ownsConnection());
        EXPECT_TRUE(adopted.inTransaction());
        adopted.execute(QStringLiteral("INSERT INTO PELIX_FIS.T (ID) VALUES (1)"));
        // Closing the adopted Database leaves the host's connection open and its transaction
        // running, as the checks after the block show.
        adopted.close();
    }
    EXPECT_TRUE(QSqlDatabase::database(t->connectionName(), false).isOpen());
    EXPECT_TRUE(db().inTransaction());
    EXPECT_EQ(count(db(), QStringLiteral("PELIX_FIS.T")), 1) << "same session, uncommitted row visible";
    db().rollback();
    EXPECT_EQ(count(db(), QStringLiteral("PELIX_FIS.T")), 0);
}

TEST_P(DatabaseTest, AFailedStatementLeavesTheTransactionUsable)
{
    createTable(QStringLiteral("PELIX_FIS.T"));
    db().startTransaction();
    db().execute(QStringLiteral("INSERT INTO PELIX_FIS.T (ID) VALUES (:ID)"), {{QStringLiteral("ID"), 1}});
    Query bad(db());
    bad.setSql(QStringLiteral("SELECT NAO_EXISTE FROM PELIX_FIS.T WHERE ID = :ID"));
    bad.setParam(QStringLiteral("ID"), 1);
    // Both failures happen inside the open transaction; the final insert and commit still succeed,
    // giving two rows.
    EXPECT_THROW(bad.open(), DatabaseError);
    EXPECT_THROW(db().execute(QStringLiteral("INSERT INTO PELIX_FIS.NAO_EXISTE VALUES (1)")), DatabaseError);
    db().execute(QStringLiteral("INSERT INTO PELIX_FIS.T (ID) VALUES (:ID)"), {{QStringLiteral("ID"), true}});
    db().commit();
    EXPECT_EQ(count(db(), QStringLiteral("PELIX_FIS.T")), 2);
}

TEST_P(DatabaseTest, ServerClockAndUser)
{
    const QDateTime clock = db().serverClock();
    // The server clock must be within two minutes of the local clock, and currentDate is today at
    // midnight.
    EXPECT_LT(std::abs(clock.secsTo(QDateTime::currentDateTime())), 120);
    EXPECT_EQ(db().currentDate(), QDateTime(QDate::currentDate(), QTime(0, 0)));
    if (GetParam() == Backend::Sqlite) {
        // Only on SQLite is the session user set explicitly and read back through the dialect's
        // current-user expression.
        db().setSessionUser(QStringLiteral("FISCAL01"));
        EXPECT_EQ(db().scalar(QStringLiteral("SELECT ") + db().dialect().currentUserExpr()).toString(),
                  QStringLiteral("FISCAL01"));
    }
    EXPECT_FALSE(db().currentUser().isEmpty());
}

TEST_P(DatabaseTest, AfterConnectRunsOnOwnConnectionsAndItsFailureClosesThem)
{
    const QString name = TestDb::uniqueConnectionName();
    QString seen;
    // The after-connect callback receives the new Database and can query it before open returns.
    Database own = Database::open(t->location(), name, [&](Database &d) {
        seen = d.scalar(QStringLiteral("SELECT 'conectado'")).toString();
    });
    EXPECT_EQ(seen, QStringLiteral("conectado"));
    own.close();
    // Closing a Database it opened itself removes the Qt connection name.
    EXPECT_FALSE(QSqlDatabase::contains(name));

    // The callback's Error propagates out of open.
    EXPECT_THROW(Database::open(t->location(), name, [](Database &) { throw Error(QStringLiteral("papel negado")); }),
                 Error);
    EXPECT_FALSE(QSqlDatabase::contains(name)) << "a failed after-connect leaves no connection behind";
}

REINF_INSTANTIATE_BACKENDS(DatabaseTest);

TEST(DatabaseOpen, ClearErrorsNameWhatIsWrong)
{
    const QString missingDir = reinf::test::tempDir() + QStringLiteral("/nao_existe");
    const QString file = reinf::test::tempDir() + QStringLiteral("/arquivo.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const struct {
        std::function<void()> open;
        QString expected;
    } cases[] = {
        {[] { Database::adopt(QStringLiteral("conexao_fantasma")); },
         QStringLiteral("A conexão de banco de dados \"conexao_fantasma\" não existe.")},
        {[&] { Database::openSqliteFolder(missingDir, QStringLiteral("c1")); },
         QStringLiteral("A pasta do banco de dados \"%1\" não existe.").arg(missingDir)},
        {[&] { Database::openSqliteFolder(file, QStringLiteral("c2")); },
         QStringLiteral("\"%1\" não é uma pasta de banco de dados.").arg(file)},
        {[] { Database::openSqliteFolder(reinf::test::tempDir(), QStringLiteral("c3"), {QStringLiteral("X;Y")}); },
         QStringLiteral("Nome de esquema inválido: \"X;Y\".")},
        {[] { Database::openPostgres(QStringLiteral("host=127.0.0.1 portt=1"), QStringLiteral("c4")); },
         QStringLiteral("Parâmetro de conexão PostgreSQL desconhecido: \"portt\".")},
        {[] { Database::openPostgres(QStringLiteral("host=127.0.0.1 password='abc"), QStringLiteral("c5")); },
         QStringLiteral("Texto de conexão PostgreSQL inválido: aspas sem fechamento no valor de \"password\".")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(messageOf(c.open), c.expected);
    // Nothing listens on port 1: the message names the server and the database.
    const QString refused = messageOf([] {
        // connect_timeout=2 keeps the wait short, and only the start of the message is checked.
        Database::openPostgres(QStringLiteral("host=127.0.0.1 port=1 user=u dbname=erp connect_timeout=2"),
                               QStringLiteral("c6"));
    });
    EXPECT_TRUE(refused.startsWith(QStringLiteral(
        "Não foi possível conectar ao servidor PostgreSQL 127.0.0.1:1 (banco \"erp\", usuário \"u\").")))
        << refused.toStdString();
    // No failed open may leave a connection registered under its name.
    for (const char *name : {"c1", "c2", "c3", "c4", "c5", "c6"})
        EXPECT_FALSE(QSqlDatabase::contains(QString::fromLatin1(name))) << name;
}

TEST(DatabaseOpen, ClosedHostConnectionIsRefused)
{
    const QString name = TestDb::uniqueConnectionName(QStringLiteral("host_fechada"));
    {
        // The connection is registered but never opened, so adopt refuses it as not open. The
        // block ends the local handle before removeDatabase runs.
        QSqlDatabase host = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        host.setDatabaseName(reinf::test::tempDir() + QStringLiteral("/h.db"));
    }
    EXPECT_EQ(messageOf([&] { Database::adopt(name); }),
              QStringLiteral("A conexão de banco de dados \"%1\" não está aberta.").arg(name));
    QSqlDatabase::removeDatabase(name);
}

TEST(DatabaseOpen, SqliteFolderFilesAndJournalMode)
{
    TestDb t(Backend::Sqlite);
    const QDir dir(t.location());
    // The folder holds main.db and one file for each of these schemas.
    for (const char *f : {"main.db", "pelix.db", "pelix_fis.db", "pelix_rh.db"})
        EXPECT_TRUE(dir.exists(QString::fromLatin1(f))) << f;
    // Schema files use the delete journal mode, and foreign keys are enforced on the connection.
    EXPECT_EQ(t.db().scalar(QStringLiteral("PRAGMA PELIX_FIS.journal_mode")).toString(), QStringLiteral("delete"));
    EXPECT_EQ(t.db().scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
}

TEST(SqliteFunctions, InstalledOnOpenAndAdoptedConnections)
{
    TestDb t(Backend::Sqlite);
    // Registered after the connection was opened: it reaches it too.
    Database::registerSqliteFunction(QStringLiteral("SO_DIGITOS_T"), 1, [](const QVariantList &a) {
        QString out;
        for (QChar c : a.value(0).toString())
            if (c.isDigit())
                out += c;
        return QVariant(out);
    });
    // An Error thrown inside a registered function reaches the caller as a DatabaseError whose
    // message contains the function's text.
    Database::registerSqliteFunction(QStringLiteral("FALHA_T"), 0, [](const QVariantList &) -> QVariant {
        throw Error(QStringLiteral("falhou de propósito"));
    });
    // SO_DIGITOS_T keeps only digit characters, so "12.345.678/0001-90" becomes "12345678000190".
    EXPECT_EQ(t.db().scalar(QStringLiteral("SELECT SO_DIGITOS_T('12.345.678/0001-90')")).toString(),
              QStringLiteral("12345678000190"));
    try {
        t.db().scalar(QStringLiteral("SELECT FALHA_T()"));
        FAIL();
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("falhou de propósito"))) << e.what();
    }

    // A connection the host opened by itself gets them when adopted.
    const QString name = TestDb::uniqueConnectionName(QStringLiteral("host"));
    {
        QSqlDatabase host = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        host.setDatabaseName(reinf::test::tempDir() + QStringLiteral("/host.db"));
        ASSERT_TRUE(host.open());
    }
    {
        // Adopting the same name twice is allowed, and the functions registered above reach a
        // connection the host opened itself.
        Database adopted = Database::adopt(name);
        Database again = Database::adopt(name);
        EXPECT_EQ(again.scalar(QStringLiteral("SELECT SO_DIGITOS_T('a1b2')")).toString(), QStringLiteral("12"));
        adopted.close();
        EXPECT_TRUE(QSqlDatabase::database(name, false).isOpen());
    }
    // The host closes and removes its own connection at the end, because closing the adopted
    // Database left it open.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}
