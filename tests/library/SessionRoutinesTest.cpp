// The shared session routines and DBSync's steps on the library's connection, on every backend.
#include "LibraryFixture.h"

#include "database/HostCode.h"
#include "library/DataModuleLibrary.h"
#include "library/Library.h"
#include "library/SessionRoutines.h"
#include "platform/core/Error.h"
#include "platform/data/DataSet.h"
#include "platform/data/Query.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace reinf;
using namespace reinf::library;
using reinf::test::Backend;

namespace {

// Each backend gets a fresh test database with companies 1 and 2, while the library's globals stay
// loaded for the whole process.
class SessionRoutines : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // Loading first ensures DataModule_Library exists before any routine or TearDown uses it.
        test::ensureLibraryLoaded();
        m_db = std::make_unique<test::TestDb>(GetParam());
        test::createSessionTables(db());
        db().execute(QStringLiteral("insert into PELIX_FIS.EMPRESA (CODIGO_EMPRESA, RAZAO_SOCIAL) "
                                    "values (1, 'Comercial Exemplo Ltda'), (2, 'Filial Sem Logo')"));
    }
    void TearDown() override
    {
        // The library forgets the connection before the test database goes.
        if (DataModule_Library)
            DataModule_Library->CloseDatabase1();
    }
    data::Database &db() { return m_db->db(); }
    // The rows must be written before synchronise, because DBSync reads and consumes them.
    void sync(const std::vector<test::SessionRow> &rows)
    {
        test::writeSessionRows(db(), rows);
        synchronise(m_db->connectionName());
    }
    int language() { return DataModule_Library->siLangDispatcher_Main->activeLanguage(); }

    std::unique_ptr<test::TestDb> m_db;
};

TEST_P(SessionRoutines, DBSyncReadsParametersInOrderAndConsumesOnlyTheMarkedRows)
{
    // A row without the *BDE* marker belongs to the host and must survive DBSync.
    test::writeSessionRows(db(), {{"OUTRO", "x", 0}});
    // The rows are read by n_value: LANGUAGE (1), USER NAME (2), DEFAULT COMPANY (3). The marker
    // is stripped at both ends, giving "DEFAULT COMPANY=2".
    sync({{"*BDE*USER NAME", "joao", 2}, {"*BDE*LANGUAGE", "3", 1}, {"*BDE*DEFAULT COMPANY*BDE*", "2", 3}});

    EXPECT_EQ(DataModule_Library->Database1Params(),
              (QStringList{"LANGUAGE=3", "USER NAME=joao", "DEFAULT COMPANY=2"}));
    EXPECT_EQ(language(), 3);
    EXPECT_TRUE(DataModule_Library->Database1Adopted());
    EXPECT_EQ(DataModule_Library->Data_Base().connectionName(), m_db->connectionName());
    // Only the three marked rows were deleted, so the count drops to the single OUTRO row.
    EXPECT_EQ(test::countSessionRows(db()), 1) << "the host's other row must stay";
    EXPECT_EQ(libraryState(), LibraryState::Synchronised);

    // A second DBSync without new rows: empty list, Portuguese again.
    synchronise(m_db->connectionName());
    EXPECT_TRUE(DataModule_Library->Database1Params().isEmpty());
    EXPECT_EQ(language(), 1);
}

TEST_P(SessionRoutines, LanguageFromTheHostsParameter)
{
    // "9" is out of range and, like a non-number or empty text, selects language 1.
    const struct { const char *value; int expected; } cases[] = {{"3", 3}, {"2", 2}, {"Inglês", 1}, {"", 1}, {"9", 1}};
    for (const auto &c : cases) {
        sync({{"*BDE*LANGUAGE", QString::fromUtf8(c.value), 1}});
        EXPECT_EQ(language(), c.expected) << c.value;
    }
}

TEST_P(SessionRoutines, SqliteSessionUserIsTheHostsUserName)
{
    sync({{"*BDE*USER NAME", "maria", 1}});
    // SQLite has no server users, so the session user is the host's USER NAME. PostgreSQL reports
    // the connection's own user.
    if (GetParam() == Backend::Sqlite) {
        EXPECT_EQ(UsuarioBanco(), "maria");
    } else {
        EXPECT_EQ(UsuarioBanco(), db().currentUser()); // the server's own user
    }
}

TEST_P(SessionRoutines, FailedDBSyncKeepsTheEarlierStateAndTellsWhy)
{
    sync({{"*BDE*LANGUAGE", "3", 1}});
    // After a good sync with language 3, removing the session table makes the next DBSync fail.
    db().execute(QStringLiteral("drop table PELIX.PELIX_SESSION"));
    try {
        synchronise(m_db->connectionName());
        FAIL() << "DBSync must fail without the session table";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains("parâmetros de sessão")) << e.message().toStdString();
    }
    // The failed DBSync leaves the language and parameters of the earlier sync in place.
    EXPECT_EQ(language(), 3);
    EXPECT_EQ(DataModule_Library->Database1Params(), QStringList{"LANGUAGE=3"});

    try {
        synchronise(QStringLiteral("CONEXAO_QUE_NAO_EXISTE"));
        FAIL() << "an unknown connection must fail";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains("CONEXAO_QUE_NAO_EXISTE")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("não existe")) << e.message().toStdString();
    }
}

TEST_P(SessionRoutines, ClockDateAndUser)
{
    sync({});
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime server = DataHoraServidor();
    ASSERT_TRUE(server.isValid());
    // The server clock must be within 3600 seconds of the local clock.
    EXPECT_LT(std::abs(server.secsTo(now)), 3600) << server.toString().toStdString();
    const QDateTime current = DataCorrenteBanco();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(current.date(), server.date());
    EXPECT_FALSE(UsuarioBanco().isEmpty());

    std::unique_ptr<data::Query> q;
    // AbreConsulta creates the query into q, opens it and returns a reference to that same object.
    data::Query &open = AbreConsulta(q, QStringLiteral("select CODIGO_EMPRESA from PELIX_FIS.EMPRESA order by 1"));
    EXPECT_EQ(&open, q.get());
    EXPECT_TRUE(q->isActive());
    // The given text is stored as a single SQL line.
    EXPECT_EQ(q->sql().lines(), QStringList{"select CODIGO_EMPRESA from PELIX_FIS.EMPRESA order by 1"});
    EXPECT_EQ(q->field(0).asInt64(), 1);
}

TEST_P(SessionRoutines, SequencesAndTheMissingSequenceMessage)
{
    sync({});
    const qint64 a = ProximoSequencial(QStringLiteral("PELIX_FIS.SQ_REINF_EVENTO"));
    // Spaces around the name are trimmed, and the second call returns the next value of the same
    // sequence.
    const qint64 b = ProximoSequencial(QStringLiteral(" PELIX_FIS.SQ_REINF_EVENTO "));
    EXPECT_EQ(b, a + 1);
    // A missing name and a name with extra SQL both get the same message, built from the trimmed
    // text.
    for (const char *bad : {"  PELIX_FIS.SQ_NAO_EXISTE ", "PELIX_FIS.SQ_X; drop table x"}) {
        try {
            ProximoSequencial(QString::fromUtf8(bad));
            FAIL() << bad;
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), "Sequence " + QString::fromUtf8(bad).trimmed() + " não existe!");
        }
    }
}

TEST_P(SessionRoutines, BuscaValor)
{
    sync({});
    // The key is always bound as :1. An empty condition adds no line.
    EXPECT_EQ(BuscaValorSql("PELIX_FIS.EMPRESA E", "E.RAZAO_SOCIAL", "E.CODIGO_EMPRESA", {}),
              QStringList{"SELECT E.RAZAO_SOCIAL FROM PELIX_FIS.EMPRESA E WHERE E.CODIGO_EMPRESA = :1"});
    // A condition becomes a second line, wrapped as "AND (...)".
    EXPECT_EQ(BuscaValorSql("PELIX_FIS.EMPRESA", "RAZAO_SOCIAL", "CODIGO_EMPRESA", "UF IS NULL"),
              (QStringList{"SELECT RAZAO_SOCIAL FROM PELIX_FIS.EMPRESA WHERE CODIGO_EMPRESA = :1", "AND (UF IS NULL)"}));

    const struct {
        QVariant key;
        const char *condition;
        QVariant expected;
    } cases[] = {
        {1, "", QString("Comercial Exemplo Ltda")},
        {2.0, "", QString("Filial Sem Logo")},           // a floating-point id
        {QString("1"), "CODIGO_EMPRESA > 0", QString("Comercial Exemplo Ltda")},
        {1, "CODIGO_EMPRESA > 1", QVariant()},          // the extra condition filters
        {999, "", QVariant()},                          // no row: null
    };
    for (const auto &c : cases) {
        const QVariant v = BuscaValor("PELIX_FIS.EMPRESA E", "E.RAZAO_SOCIAL", "E.CODIGO_EMPRESA", c.key,
                                      QString::fromUtf8(c.condition));
        EXPECT_EQ(v.isNull(), c.expected.isNull()) << c.key.toString().toStdString();
        if (!c.expected.isNull()) {
            EXPECT_EQ(v.toString(), c.expected.toString());
        }
    }
    // The key is bound, never pasted: no row comes back (PostgreSQL, like Oracle, refuses the
    // text as a number instead).
    try {
        EXPECT_TRUE(BuscaValor("PELIX_FIS.EMPRESA", "RAZAO_SOCIAL", "CODIGO_EMPRESA", QString("1 OR 1=1")).isNull());
    } catch (const DatabaseError &e) {
        EXPECT_EQ(GetParam(), Backend::Postgres) << e.message().toStdString();
    }
}

TEST_P(SessionRoutines, CompanyNameAndCurrentCompanyShareTheHostsSession)
{
    sync({});
    // The name comes back upper-cased. An unknown company gives empty text.
    EXPECT_EQ(NomeEmpresa(1), "COMERCIAL EXEMPLO LTDA");
    EXPECT_EQ(NomeEmpresa(999), "");
    database::setEmpresa(db(), 2); // the host changes its company on the shared session
    // EmpresaCorrente reads the shared session on each call, so the host's changes show at once.
    EXPECT_EQ(EmpresaCorrente().toLongLong(), 2);
    database::setEmpresa(db(), 1);
    EXPECT_EQ(EmpresaCorrente().toLongLong(), 1);
}

TEST_P(SessionRoutines, LogoOfTheCurrentCompanyOrNothing)
{
    sync({});
    // Builds a 4×3 PNG in memory as company 1's logo. Company 2 gets bytes that are not a picture.
    QImage logo(4, 3, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(logo.save(&buf, "PNG"));
    data::Query q(db());
    q.sql() << QStringLiteral("update PELIX_FIS.EMPRESA set LOGOTIPO = :L where CODIGO_EMPRESA = :E");
    q.setParam(QStringLiteral("L"), png);
    q.setParam(QStringLiteral("E"), 1);
    q.execSql();
    q.setParam(QStringLiteral("L"), QByteArray("not a picture"));
    q.setParam(QStringLiteral("E"), 2);
    q.execSql();

    database::setEmpresa(db(), 1);
    // The logo is decoded from the row of the current company.
    const QImage got = LogotipoEmpresa();
    EXPECT_EQ(got.size(), QSize(4, 3));
    database::setEmpresa(db(), 2);
    EXPECT_TRUE(LogotipoEmpresa().isNull()); // unreadable picture
    database::setEmpresa(db(), 999);
    EXPECT_TRUE(LogotipoEmpresa().isNull()); // no row
    db().execute(QStringLiteral("drop table PELIX_FIS.EMPRESA"));
    EXPECT_TRUE(LogotipoEmpresa().isNull()); // failures are swallowed
}

TEST_P(SessionRoutines, RegistroAlterado)
{
    sync({});
    // A null dataset counts as unchanged.
    EXPECT_FALSE(RegistroAlterado(nullptr));
    data::DataSet ds(db());
    ds.sql() << QStringLiteral("select CODIGO_EMPRESA, RAZAO_SOCIAL, UF, LOGOTIPO from PELIX_FIS.EMPRESA")
             << QStringLiteral("where CODIGO_EMPRESA = :E");
    ds.setParam(QStringLiteral("E"), 1);
    EXPECT_FALSE(RegistroAlterado(&ds)); // closed
    ds.open();
    EXPECT_FALSE(RegistroAlterado(&ds)); // browse

    ds.edit();
    EXPECT_FALSE(RegistroAlterado(&ds));
    // Assigning the text that was read is not a change, because values are compared, not
    // assignments.
    ds.field("RAZAO_SOCIAL").setValue(QStringLiteral("Comercial Exemplo Ltda")); // same text
    EXPECT_FALSE(RegistroAlterado(&ds));
    ds.field("UF").setValue(QStringLiteral("SP"));
    EXPECT_TRUE(RegistroAlterado(&ds));
    // UF was never filled for company 1, so clearing it returns to the value read.
    ds.field("UF").clear(); // back to what was read
    EXPECT_FALSE(RegistroAlterado(&ds));
    ds.field("LOGOTIPO").setValue(QByteArray()); // a binary field counts once assigned
    EXPECT_TRUE(RegistroAlterado(&ds));
    ds.cancel();

    // Key 999 opens an empty result with no current row.
    ds.setParam(QStringLiteral("E"), 999);
    ds.close();
    ds.open();
    EXPECT_FALSE(RegistroAlterado(&ds)); // no current row
    ds.append();
    // An appended row counts as changed only once a field gets a value.
    EXPECT_FALSE(RegistroAlterado(&ds)); // a new row with nothing in it
    ds.field("UF").setValue(QStringLiteral("RJ"));
    EXPECT_TRUE(RegistroAlterado(&ds));
    ds.cancel();
}

TEST_P(SessionRoutines, OwnConnectionRunsAfterConnectWithTheDefaultCompany)
{
    // A data module that never met the host connects by itself from the deployment settings.
    const QByteArray saved = qgetenv("REINF_DB_SERVER");
    // The server setting points at the test database, so the data module's own connection opens
    // that same database.
    qputenv("REINF_DB_SERVER", m_db->location().toUtf8());
    // Text that is not a number, or empty text, falls back to company 1.
    const struct { const char *company; qint64 expected; } cases[] = {{"2", 2}, {"x", 1}, {"", 1}};
    for (const auto &c : cases) {
        TDataModule_Library dm(reinf::test::tempDir());
        QStringList params = TDataModule_Library::DesignTimeParams();
        // The design-time list carries "DEFAULT COMPANY=1", and that entry is replaced with the
        // case's value.
        params.replaceInStrings(QStringLiteral("DEFAULT COMPANY=1"), QStringLiteral("DEFAULT COMPANY=") + c.company);
        dm.SetDatabase1Params(params);
        data::Database &own = dm.Data_Base();
        EXPECT_FALSE(dm.Database1Adopted());
        EXPECT_EQ(own.connectionName(), "Data_Base");
        EXPECT_EQ(database::getEmpresa(own).toLongLong(), c.expected) << c.company;
        dm.CloseDatabase1();
        // CloseDatabase1 also removes "Data_Base" from Qt's list of connections.
        EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("Data_Base"))) << "the own connection is closed";
    }
    if (saved.isNull())
        qunsetenv("REINF_DB_SERVER");
    else
        qputenv("REINF_DB_SERVER", saved);
}

TEST_P(SessionRoutines, OwnConnectionTakesTheUserAndTheApplicationRole)
{
    const QByteArray savedServer = qgetenv("REINF_DB_SERVER");
    qputenv("REINF_DB_SERVER", m_db->location().toUtf8());
    // Any name works as the SQLite user. PostgreSQL needs the server's real login.
    const QString user = GetParam() == Backend::Sqlite ? QStringLiteral("ana") : db().currentUser();
    if (GetParam() == Backend::Postgres)
        db().execute(QStringLiteral("DO $$ BEGIN CREATE ROLE pelix_user; EXCEPTION WHEN duplicate_object THEN NULL; END $$"));
    // The role's password is a deployment secret; PostgreSQL checks membership instead, SQLite has
    // no roles: on both the connection must come up with it set.
    qputenv("REINF_ROLE_PASSWORD", QByteArray("SEGREDO0123456789ABCDEFGHIJKL"));
    {
        TDataModule_Library dm(reinf::test::tempDir());
        QStringList params = TDataModule_Library::DesignTimeParams();
        // The design-time entry "USER NAME=" is empty, and the user is appended to it.
        params.replaceInStrings(QStringLiteral("USER NAME="), QStringLiteral("USER NAME=") + user);
        dm.SetDatabase1Params(params);
        data::Database &own = dm.Data_Base();
        if (GetParam() == Backend::Postgres) {
            // On PostgreSQL the connection switches to the role, so current_user is pelix_user
            // while session_user stays the login.
            EXPECT_EQ(own.scalar(QStringLiteral("select current_user")).toString(), "pelix_user");
            EXPECT_EQ(own.scalar(QStringLiteral("select session_user")).toString(), user);
        } else {
            EXPECT_EQ(own.currentUser(), user);
        }
        dm.CloseDatabase1();
    }
    // Restores the environment: the role password is removed and the server setting is put back or
    // unset.
    qunsetenv("REINF_ROLE_PASSWORD");
    if (savedServer.isNull())
        qunsetenv("REINF_DB_SERVER");
    else
        qputenv("REINF_DB_SERVER", savedServer);
}

TEST_P(SessionRoutines, DBSyncClosesTheRegisteredDataSetsFirst)
{
    sync({});
    auto form = std::make_unique<QObject>();
    // The dataset runs on the library's own connection, which DBSync replaces.
    data::DataSet ds(DataModule_Library->Data_Base());
    ds.sql() << QStringLiteral("select CODIGO_EMPRESA from PELIX_FIS.EMPRESA");
    ds.open();
    int closes = 0;
    // The callback is tied to the form object. Each call counts itself and closes the dataset.
    DataModule_Library->RegisterDataSet(form.get(), [&] {
        ++closes;
        ds.close();
    });
    synchronise(m_db->connectionName());
    EXPECT_EQ(closes, 2); // before each of the two attachments
    EXPECT_FALSE(ds.isActive());
    form.reset(); // a form that is gone is not called
    synchronise(m_db->connectionName());
    EXPECT_EQ(closes, 2);
}

REINF_INSTANTIATE_BACKENDS(SessionRoutines);

// --- routines that need no database ---------------------------------------------------------

TEST(SessionRoutinesPlain, NomeEmpresaOfZeroOrNegativeRunsNoQuery)
{
    TDataModule_Library *saved = DataModule_Library;
    // With no data module any query throws, so the two answers below prove that zero and negative
    // codes need no database.
    DataModule_Library = nullptr; // any query would now fail
    EXPECT_EQ(NomeEmpresa(0), "<Todas>");
    EXPECT_EQ(NomeEmpresa(-5), "<Todas>");
    EXPECT_THROW(NomeEmpresa(1), Error);
    DataModule_Library = saved;
}

TEST(SessionRoutinesPlain, OwnConnectionWithoutSettingsOrWithAMissingFolder)
{
    const QByteArray saved = qgetenv("REINF_DB_SERVER");
    // Without a server setting, Data_Base throws a message naming the variable.
    qunsetenv("REINF_DB_SERVER");
    {
        TDataModule_Library dm(reinf::test::tempDir());
        try {
            dm.Data_Base();
            FAIL();
        } catch (const Error &e) {
            EXPECT_TRUE(e.message().contains("REINF_DB_SERVER")) << e.message().toStdString();
        }
    }
    qputenv("REINF_DB_SERVER", QByteArray("/nao/existe/pasta"));
    {
        TDataModule_Library dm(reinf::test::tempDir());
        try {
            dm.Data_Base();
            FAIL();
        } catch (const Error &e) {
            EXPECT_TRUE(e.message().contains("não existe")) << e.message().toStdString();
        }
        // A failed open leaves no "Data_Base" connection registered.
        EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("Data_Base")));
    }
    if (saved.isNull())
        qunsetenv("REINF_DB_SERVER");
    else
        qputenv("REINF_DB_SERVER", saved);
}

TEST(SessionRoutinesPlain, DataOuHoje)
{
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    // Invalid, zero and earlier dates all give today at midnight. A later date is returned
    // unchanged, time included.
    EXPECT_EQ(DataOuHoje(QDateTime()), today);
    EXPECT_EQ(DataOuHoje(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), today); // zero
    EXPECT_EQ(DataOuHoje(QDateTime(QDate(1850, 1, 1), QTime(10, 0))), today);  // negative
    const QDateTime some(QDate(2024, 3, 15), QTime(14, 30, 5));
    EXPECT_EQ(DataOuHoje(some), some);
}

TEST(SessionRoutinesPlain, SeVariant)
{
    // Numbers count as true when they are not zero. "True"/"false" in any case and "1"/"0" are
    // read from text, and null or empty text is false.
    const struct { QVariant cond; bool expected; } cases[] = {
        {true, true}, {false, false}, {1, true}, {0, false}, {2.5, true},
        {QString("True"), true}, {QString("false"), false}, {QString("1"), true}, {QString("0"), false},
        {QVariant(), false}, {QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SeVariant(c.cond, "sim", "não").toString(), c.expected ? "sim" : "não") << c.cond.toString().toStdString();
    // Text that is neither a boolean nor a number throws instead of choosing a branch.
    EXPECT_THROW(SeVariant(QString("talvez"), 1, 2), Error);
}

TEST(SessionRoutinesPlain, MonthNamesAndTemporaryFolder)
{
    // The list runs January to December in Portuguese, so index 2 is March.
    ASSERT_EQ(NomesMeses().size(), 12);
    EXPECT_EQ(NomesMeses().first(), "Janeiro");
    EXPECT_EQ(NomesMeses().at(2), "Março");
    EXPECT_EQ(NomesMeses().last(), "Dezembro");
    // PastaTemporaria matches Qt's temporary path.
    EXPECT_EQ(PastaTemporaria(), QDir::tempPath());
}

} // namespace
