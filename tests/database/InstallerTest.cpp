// The installer on both backends: every declared object created, refusals, atomicity, cascades.
#include "database/Ddl.h"
#include "database/Installer.h"
#include "database/Schema.h"
#include "platform/core/Error.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

using namespace reinf;
using namespace reinf::database;
using reinf::test::TestDb;

namespace {

// Runs the schema installer against a fresh database for each backend parameter. It checks that
// every table and sequence in the catalog is created, and that inspect reports Installed, Empty,
// OtherVersion or Partial to match what is in the database. It also checks that install refuses to
// run over an existing or broken schema, that a failure at any point rolls everything back, and
// that the foreign keys cascade or refuse deletes as the editors rely on. DdlTest checks the
// generated CREATE TABLE text per dialect without touching a database.
class InstallerTest : public ::testing::TestWithParam<data::Backend> {
protected:
    // A new TestDb per test, so no test sees tables, sequences or rows left by another.
    void SetUp() override { m_db = std::make_unique<TestDb>(GetParam()); }
    data::Database &db() { return m_db->db(); }

    // The names are upper-cased and kept in catalog order, because EXPECT_EQ compares these lists
    // element by element with what existingTables returns.
    QStringList declaredTables() const
    {
        QStringList out;
        for (const Table &t : catalog().tables())
            out << t.qualifiedName().toUpper();
        return out;
    }
    QStringList declaredSequences() const
    {
        QStringList out;
        for (const QString &s : catalog().sequences())
            out << s.toUpper();
        return out;
    }
    // The table name is concatenated into the SQL, so it must be a literal name from the test
    // itself.
    qint64 count(const QString &table) { return db().scalar("SELECT count(*) FROM " + table).toLongLong(); }

    std::unique_ptr<TestDb> m_db;
};

TEST_P(InstallerTest, CreatesEveryDeclaredTableSequenceAndColumn)
{
    install(db());
    EXPECT_EQ(existingTables(db()), declaredTables());
    EXPECT_EQ(existingSequences(db()), declaredSequences());
    EXPECT_EQ(inspect(db()).state, InstallState::Installed);

    // Every declared column answers a query, and nothing more is needed to select them all.
    for (const Table &t : catalog().tables()) {
        QStringList cols;
        for (const Column &c : t.columns)
            cols << c.name;
        // WHERE 1 = 0 returns no rows, so the statement only checks that every listed column
        // exists; one missing column makes execute throw.
        EXPECT_NO_THROW(db().execute("SELECT " + cols.join(", ") + " FROM " + t.qualifiedName() + " WHERE 1 = 0"))
            << t.qualifiedName().toStdString();
    }
    // Sequences start at 1 and advance.
    EXPECT_EQ(db().nextSequence("PELIX_FIS.SQ_REINF_EVENTO"), 1);
    EXPECT_EQ(db().nextSequence("PELIX_FIS.SQ_REINF_EVENTO"), 2);
    // Each sequence counts on its own: a new sequence starts at 1 even after another has advanced
    // to 2.
    EXPECT_EQ(db().nextSequence("PELIX_FIS.SQ_REINF_2060_AJUSTE"), 1);
}

TEST_P(InstallerTest, RefusesASecondInstallAndAnotherVersionAndAHalfInstall)
{
    install(db());
    try {
        install(db());
        FAIL() << "second install accepted";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains("já possui o esquema EFD-Reinf instalado")) << e.message().toStdString();
    }
    // installIfEmpty returns false and does nothing when the same version is already installed,
    // instead of throwing like install.
    EXPECT_FALSE(installIfEmpty(db())); // the same version is accepted by programs

    // Rewriting the version in the marker row is enough for inspect to see another version; no
    // other table is touched.
    db().execute(QString("UPDATE %1.%2 SET VERSAO = 99").arg(kMarkerSchema, kMarkerTable));
    EXPECT_EQ(inspect(db()).state, InstallState::OtherVersion);
    try {
        installIfEmpty(db());
        FAIL() << "other version accepted";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains("versão 99")) << e.message().toStdString();
    }

    db().execute("DROP TABLE PELIX_FIS.REINF_4080");
    const Inspection in = inspect(db());
    EXPECT_EQ(in.state, InstallState::Partial);
    // missingTables names exactly the dropped table, in the same upper-case qualified form as
    // declaredTables.
    EXPECT_EQ(in.missingTables, QStringList{"PELIX_FIS.REINF_4080"});
    EXPECT_THROW(install(db()), Error);
}

TEST_P(InstallerTest, AFailureLeavesNothingBehind)
{
    InstallOptions o;
    // The hook runs inside the install and fails on purpose, because the table it inserts into
    // does not exist.
    o.afterSchema = [](data::Database &d) { d.execute("INSERT INTO PELIX_FIS.NAO_EXISTE VALUES (1)"); };
    EXPECT_THROW(install(db(), o), DatabaseError);
    EXPECT_TRUE(existingTables(db()).isEmpty()) << existingTables(db()).join(",").toStdString();
    EXPECT_TRUE(existingSequences(db()).isEmpty()) << existingSequences(db()).join(",").toStdString();
    EXPECT_EQ(inspect(db()).state, InstallState::Empty);
    // The rollback must also close the transaction, or later statements would run inside a dead
    // transaction.
    EXPECT_FALSE(db().inTransaction());

    // A failure inside the reference data (after the schema) is undone as well.
    o.afterSchema = [](data::Database &d) {
        // The row takes a key the seed also uses, so the install fails with a duplicate key while
        // writing reference data, and that failure must undo the schema too.
        d.execute("INSERT INTO PELIX_FIS.PAIS (ID_PAIS, NOME) VALUES (1, 'Brasil')"); // the seed's own key
    };
    EXPECT_THROW(install(db(), o), DatabaseError);
    EXPECT_EQ(inspect(db()).state, InstallState::Empty);

    // The two failed attempts left no marker row or stray objects that would make inspect report
    // Partial here.
    install(db()); // and the database is still good for a real install
    EXPECT_EQ(inspect(db()).state, InstallState::Installed);
}

// Builds two parents in R-2050 and two in R-2060, each with one child row per child table. The
// test then checks that deletes cascade down from a parent and that a still-referenced suspension
// cannot be deleted.
TEST_P(InstallerTest, ParentDeletesCascadeToCommercialisationsActivitiesAndTheirRows)
{
    install(db());
    db().execute("INSERT INTO PELIX_FIS.EMPRESA (CODIGO_EMPRESA, RAZAO_SOCIAL) VALUES (1, 'E')");
    db().execute("INSERT INTO PELIX_FIS.REINF_APURACAO (ID_REINF_APURACAO, CODIGO_EMPRESA, DATA_INICIAL) "
                 "VALUES (1, 1, :D)",
                 {{"D", QDate(2026, 1, 1)}});
    // The process and its suspension are shared by every child process row created in the loop
    // below.
    db().execute("INSERT INTO PELIX_FIS.REINF_PROCESSO (ID_REINF_PROCESSO, NUMERO_PROCESSO, CODIGO_TIPO_PROCESSO) "
                 "VALUES (1, '123', 2)");
    db().execute("INSERT INTO PELIX_FIS.REINF_PROCESSO_SUSPENSAO (ID_REINF_PROCESSO_SUSPENSAO, ID_REINF_PROCESSO, "
                 "CODIGO_INDICATIVO_SUSPENSAO) VALUES (1, 1, 1)");
    for (int i : {1, 2}) {
        const QVariantMap p{{"I", i}};
        db().execute("INSERT INTO PELIX_FIS.REINF_2050 (ID_REINF_2050, ID_REINF_APURACAO, CODIGO_EMPRESA) VALUES (:I, 1, 1)", p);
        db().execute("INSERT INTO PELIX_FIS.REINF_2050_COMERCIALIZACAO (ID_REINF_2050_COMERCIALIZACAO, ID_REINF_2050, "
                     "INDICATIVO_COMERCIALIZACAO) VALUES (:I, :I, 1)", p);
        db().execute("INSERT INTO PELIX_FIS.REINF_2050_PROCESSO (ID_REINF_2050_PROCESSO, ID_REINF_2050_COMERCIALIZACAO, "
                     "ID_REINF_PROCESSO_SUSPENSAO) VALUES (:I, :I, 1)", p);
        db().execute("INSERT INTO PELIX_FIS.REINF_2060 (ID_REINF_2060, ID_REINF_APURACAO, CODIGO_EMPRESA) VALUES (:I, 1, 1)", p);
        db().execute("INSERT INTO PELIX_FIS.REINF_2060_ATIVIDADE (ID_REINF_2060_ATIVIDADE, ID_REINF_2060, "
                     "CODIGO_ATIVIDADE_ECONOMICA) VALUES (:I, :I, '85171810')", p);
        db().execute("INSERT INTO PELIX_FIS.REINF_2060_PROCESSO (ID_REINF_2060_PROCESSO, ID_REINF_2060_ATIVIDADE, "
                     "ID_REINF_PROCESSO_SUSPENSAO) VALUES (:I, :I, 1)", p);
        db().execute("INSERT INTO PELIX_FIS.REINF_2060_AJUSTE (ID_REINF_2060_AJUSTE, ID_REINF_2060_ATIVIDADE, "
                     "TIPO_AJUSTE, CODIGO_AJUSTE, DESCRICAO_AJUSTE) VALUES (:I, :I, 0, 4, 'Exportação')", p);
    }

    // The editors delete one parent row with a single statement.
    db().execute("DELETE FROM PELIX_FIS.REINF_2050 WHERE ID_REINF_2050 = 1");
    db().execute("DELETE FROM PELIX_FIS.REINF_2060 WHERE ID_REINF_2060 = 1");
    // A count of 1 everywhere means only the children of parent 1 went with it, and the rows of
    // parent 2 stayed.
    EXPECT_EQ(count("PELIX_FIS.REINF_2050_COMERCIALIZACAO"), 1);
    EXPECT_EQ(count("PELIX_FIS.REINF_2050_PROCESSO"), 1);
    EXPECT_EQ(count("PELIX_FIS.REINF_2060_ATIVIDADE"), 1);
    EXPECT_EQ(count("PELIX_FIS.REINF_2060_PROCESSO"), 1);
    EXPECT_EQ(count("PELIX_FIS.REINF_2060_AJUSTE"), 1);

    // Deleting a commercialisation or an activity takes its own rows only.
    db().execute("DELETE FROM PELIX_FIS.REINF_2050_COMERCIALIZACAO WHERE ID_REINF_2050_COMERCIALIZACAO = 2");
    db().execute("DELETE FROM PELIX_FIS.REINF_2060_ATIVIDADE WHERE ID_REINF_2060_ATIVIDADE = 2");
    // The process and adjustment rows hang from the commercialisation or activity, so deleting
    // those takes them along, while the 2050 and 2060 parents stay at one row each.
    EXPECT_EQ(count("PELIX_FIS.REINF_2050_PROCESSO"), 0);
    EXPECT_EQ(count("PELIX_FIS.REINF_2060_PROCESSO"), 0);
    EXPECT_EQ(count("PELIX_FIS.REINF_2060_AJUSTE"), 0);
    EXPECT_EQ(count("PELIX_FIS.REINF_2050"), 1);
    EXPECT_EQ(count("PELIX_FIS.REINF_2060"), 1);

    // A process entry still in use is not deleted from under its rows.
    db().execute("INSERT INTO PELIX_FIS.REINF_2060_ATIVIDADE (ID_REINF_2060_ATIVIDADE, ID_REINF_2060, "
                 "CODIGO_ATIVIDADE_ECONOMICA) VALUES (3, 2, '85171810')");
    db().execute("INSERT INTO PELIX_FIS.REINF_2060_PROCESSO (ID_REINF_2060_PROCESSO, ID_REINF_2060_ATIVIDADE, "
                 "ID_REINF_PROCESSO_SUSPENSAO) VALUES (3, 3, 1)");
    // After the earlier deletes no process row pointed at suspension 1, so a new reference is
    // added first; without it the delete would succeed.
    EXPECT_THROW(db().execute("DELETE FROM PELIX_FIS.REINF_PROCESSO_SUSPENSAO WHERE ID_REINF_PROCESSO_SUSPENSAO = 1"),
                 DatabaseError);
}

TEST(DdlTest, SqliteKeepsForeignKeysInsideOneFileAndEnforcesWidths)
{
    const Table *item = catalog().find("PELIX_MAT.ITEM_ENTRADA_PROCESSO");
    ASSERT_NE(item, nullptr);
    // Only SQL text is generated here, so this test needs no database and runs once, not per
    // backend.
    const QString lite = createTableSql(*item, data::Dialect::sqlite());
    const QString pg = createTableSql(*item, data::Dialect::postgres());
    EXPECT_TRUE(lite.contains("REFERENCES ITEM_ENTRADA (SEQUENCIAL_ITEM_ENTRADA)")) << lite.toStdString();
    // On SQLite a reference into the other schema is left out entirely, while a reference within
    // the same schema is written without its schema prefix.
    EXPECT_FALSE(lite.contains("REINF_PROCESSO_SUSPENSAO (")) << lite.toStdString();
    EXPECT_TRUE(pg.contains("REFERENCES PELIX_FIS.REINF_PROCESSO_SUSPENSAO (ID_REINF_PROCESSO_SUSPENSAO)"))
        << pg.toStdString();
    // SQLite does not enforce declared text widths, so the width becomes a length CHECK.
    // PostgreSQL enforces the column type itself and gets no length() check.
    EXPECT_TRUE(lite.contains("CHECK (length(TIPO) <= 1)")) << lite.toStdString();
    EXPECT_FALSE(pg.contains("length(")) << pg.toStdString();
    EXPECT_TRUE(pg.contains("CHECK (TIPO IN ('P', 'A'))")) << pg.toStdString();
}

// Runs each TEST_P above once per backend.
REINF_INSTANTIATE_BACKENDS(InstallerTest);

} // namespace
