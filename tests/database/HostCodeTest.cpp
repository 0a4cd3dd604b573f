// Host functions and stored-code stand-ins on both backends.
#include "database/ErrorTranslation.h"
#include "database/HostCode.h"
#include "database/HostFunctions.h"
#include "database/Installer.h"
#include "platform/core/Error.h"
#include "platform/data/StoredProc.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

using namespace reinf;
using namespace reinf::database;
using reinf::test::TestDb;

namespace {

// SetUpTestSuite registers the host code once, before any test of the suite runs; each test then
// installs the schema into its own fresh TestDb.
class HostCodeTest : public ::testing::TestWithParam<data::Backend> {
protected:
    static void SetUpTestSuite() { registerHostCode(); }
    void SetUp() override
    {
        m_db = std::make_unique<TestDb>(GetParam());
        install(db());
    }
    data::Database &db() { return m_db->db(); }

    // The error a statement raises, or fails the test.
    DatabaseError errorOf(const QString &sql, const QVariantMap &params = {})
    {
        try {
            db().execute(sql, params);
        } catch (const DatabaseError &e) {
            return e;
        }
        // With no error, record a non-fatal failure and return an empty DatabaseError so that the
        // caller can carry on.
        ADD_FAILURE() << "no error from " << sql.toStdString();
        return DatabaseError(QString());
    }

    std::unique_ptr<TestDb> m_db;
};

// One input with the expected results of the C++ soNumero and formataCnpj; the SQL functions of
// the same names must agree with them.
struct FunctionCase {
    QVariant input;
    QVariant soNumero;    // expected
    QVariant formataCnpj; // expected
};

// A null QVariant that keeps the QString type, used wherever a function must return null.
const QVariant kNull = QVariant(QMetaType::fromType<QString>());

TEST_P(HostCodeTest, SoNumeroAndFormataCnpjGiveTheSameResultsAsTheCppSide)
{
    // soNumero keeps only ASCII decimal digits and gives null when none remain, so " 12a3-4 "
    // becomes "1234"; formataCnpj formats only exactly 14 digits and otherwise returns its input
    // unchanged, so "1234567800019X" stays as it is.
    const std::vector<FunctionCase> cases = {
        {"12.345.678/0001-95", "12345678000195", "12.345.678/0001-95"},
        {"12345678000195", "12345678000195", "12.345.678/0001-95"},
        {"1234567800019", "1234567800019", "1234567800019"},      // 13 digits: unchanged
        {"123456780001950", "123456780001950", "123456780001950"}, // 15 digits: unchanged
        {"529.982.247-25", "52998224725", "529.982.247-25"},
        {"abc", kNull, "abc"},
        {"", kNull, ""},
        {kNull, kNull, kNull},
        {" 12a3-4 ", "1234", " 12a3-4 "},
        {"1234567800019X", "1234567800019", "1234567800019X"},
        {"١٢٣", kNull, "١٢٣"}, // Arabic-Indic digits are not decimal digits here
        {qint64(12345678000195), "12345678000195", "12.345.678/0001-95"},
    };
    for (const FunctionCase &c : cases) {
        const QString label = c.input.isNull() ? "null" : c.input.toString();
        EXPECT_EQ(soNumero(c.input), c.soNumero) << label.toStdString();
        EXPECT_EQ(formataCnpj(c.input), c.formataCnpj) << label.toStdString();
        const QVariantMap p{{"X", c.input}};
        // The SQL results are checked by nullness and text, so whatever QVariant type the driver
        // returns does not matter.
        const QVariant a = db().scalar("SELECT SO_NUMERO(:X)", p);
        const QVariant b = db().scalar("SELECT FORMATA_CNPJ(:X)", p);
        EXPECT_EQ(a.isNull(), c.soNumero.isNull()) << label.toStdString();
        EXPECT_EQ(b.isNull(), c.formataCnpj.isNull()) << label.toStdString();
        if (!c.soNumero.isNull()) {
            EXPECT_EQ(a.toString(), c.soNumero.toString()) << label.toStdString();
        }
        if (!c.formataCnpj.isNull()) {
            EXPECT_EQ(b.toString(), c.formataCnpj.toString()) << label.toStdString();
        }
    }
    // On PostgreSQL the host's qualified names work as well.
    if (db().dialect().isPostgres()) {
        EXPECT_EQ(db().scalar("SELECT PELIX.SO_NUMERO('12.345.678/0001-95')").toString(), "12345678000195");
        EXPECT_EQ(db().scalar("SELECT PELIX.FORMATA_CNPJ('12345678000195')").toString(), "12.345.678/0001-95");
    }
    // Inside a statement over a table, as the module uses it.
    db().execute("INSERT INTO PELIX_FIS.EMPRESA (CODIGO_EMPRESA, RAZAO_SOCIAL, CGC) VALUES (1, 'E', '12.345.678/0001-95')");
    // Only the company whose CGC digits start with the root matches, giving 1.
    EXPECT_EQ(db().scalar("SELECT CODIGO_EMPRESA FROM PELIX_FIS.EMPRESA WHERE SUBSTR(SO_NUMERO(CGC), 1, 8) = :R",
                          {{"R", "12345678"}})
                  .toLongLong(),
              1);
}

struct ErrorCase {
    const char *name;
    const char *sql;
    DbErrorKind sqliteKind; // SQLite does not tell the two foreign-key directions apart
    DbErrorKind postgresKind;
    const char *messageStart;
};

TEST_P(HostCodeTest, ErrorPackageTranslatesEachConstraintKind)
{
    // Company 1, period 1 under it and event 1 under that period give the constraints rows to hit;
    // the event is the child that blocks deleting period 1.
    db().execute("INSERT INTO PELIX_FIS.EMPRESA (CODIGO_EMPRESA, RAZAO_SOCIAL) VALUES (1, 'E')");
    db().execute("INSERT INTO PELIX_FIS.REINF_APURACAO (ID_REINF_APURACAO, CODIGO_EMPRESA, DATA_INICIAL) VALUES (1, 1, :D)",
                 {{"D", QDate(2026, 1, 1)}});
    db().execute("INSERT INTO PELIX_FIS.REINF_EVENTO (ID_REINF_EVENTO, ID_REINF_APURACAO, TIPO_EVENTO) VALUES (1, 1, 'R2010')");

    // Missing parent points at a nonexistent REINF_2050 row 999; not null omits RAZAO_SOCIAL; too
    // large writes three characters into UF, which allows two.
    const std::vector<ErrorCase> cases = {
        {"unique", "INSERT INTO PELIX_FIS.EMPRESA (CODIGO_EMPRESA, RAZAO_SOCIAL) VALUES (1, 'Outra')",
         DbErrorKind::UniqueKey, DbErrorKind::UniqueKey, "Registro duplicado"},
        {"missing parent",
         "INSERT INTO PELIX_FIS.REINF_2050_COMERCIALIZACAO (ID_REINF_2050_COMERCIALIZACAO, ID_REINF_2050, "
         "INDICATIVO_COMERCIALIZACAO) VALUES (1, 999, 1)",
         DbErrorKind::ForeignKey, DbErrorKind::ForeignKeyMissingParent, nullptr},
        {"has children", "DELETE FROM PELIX_FIS.REINF_APURACAO WHERE ID_REINF_APURACAO = 1", DbErrorKind::ForeignKey,
         DbErrorKind::ForeignKeyHasChildren, nullptr},
        {"not null", "INSERT INTO PELIX_FIS.EMPRESA (CODIGO_EMPRESA) VALUES (2)", DbErrorKind::NotNull,
         DbErrorKind::NotNull, "Campo obrigatório não preenchido"},
        {"check", "UPDATE PELIX_FIS.REINF_APURACAO SET SITUACAO = 'XX'", DbErrorKind::Check, DbErrorKind::Check,
         "Valor não permitido"},
        {"too large", "UPDATE PELIX_FIS.EMPRESA SET UF = 'SPX'", DbErrorKind::ValueTooLarge,
         DbErrorKind::ValueTooLarge, "Valor maior que o tamanho permitido"},
    };
    const bool pg = db().dialect().isPostgres();
    for (const ErrorCase &c : cases) {
        const DatabaseError e = errorOf(c.sql);
        const DbErrorKind expected = pg ? c.postgresKind : c.sqliteKind;
        // The driver code and the message together must give the backend's kind; on SQLite both
        // foreign-key cases are the general ForeignKey kind.
        EXPECT_EQ(classifyDbError(e.message(), e.nativeCode()), expected) << c.name << ": " << e.message().toStdString();
        // The error form hands the raw text alone to the package function.
        EXPECT_EQ(classifyDbError(e.message()), expected) << c.name << ": " << e.message().toStdString();
        data::ProcParams p;
        // The package function takes the message as its single parameter, named "1", and the
        // lower-case qualified name still resolves.
        p.set("1", e.message());
        const QString shown =
            data::ProcedureRegistry::callFunction(db(), "pelix.pkg_erro.mensagem_erro", p).toString();
        // Every constraint message must be rewritten; the foreign-key cases just have no fixed
        // opening to check.
        EXPECT_NE(shown, e.message()) << c.name;
        if (c.messageStart) {
            EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.messageStart))) << c.name << ": " << shown.toStdString();
        }
    }
    // The check names the column and what it accepts; the width check names the maximum.
    const QString check = mensagemErro(errorOf("UPDATE PELIX_FIS.REINF_APURACAO SET SITUACAO = 'XX'").message());
    EXPECT_TRUE(check.contains("SITUACAO") && check.contains("AB (Aberto)")) << check.toStdString();
    const QString wide = mensagemErro(errorOf("UPDATE PELIX_FIS.EMPRESA SET UF = 'SPX'").message());
    EXPECT_TRUE(wide.contains("máximo de 2 caracteres")) << wide.toStdString();
}

// Oracle texts and Portuguese PostgreSQL texts are classified too, and only texts of kind Other
// come back from mensagemErro unchanged.
TEST(ErrorTranslationTest, OracleTextsAndOtherTexts)
{
    const std::vector<std::pair<const char *, DbErrorKind>> cases = {
        {"ORA-00001: unique constraint (PELIX_FIS.PK_REINF_APURACAO) violated", DbErrorKind::UniqueKey},
        {"ORA-02291: integrity constraint (PELIX_FIS.FK_X) violated - parent key not found",
         DbErrorKind::ForeignKeyMissingParent},
        {"ORA-02292: integrity constraint (PELIX_FIS.FK_X) violated - child record found",
         DbErrorKind::ForeignKeyHasChildren},
        {"ORA-01400: cannot insert NULL into (\"PELIX_FIS\".\"EMPRESA\".\"RAZAO_SOCIAL\")", DbErrorKind::NotNull},
        {"ORA-02290: check constraint (PELIX_FIS.CK_REINF_APURACAO_SITUACAO) violated", DbErrorKind::Check},
        {"ORA-12899: value too large for column \"PELIX_FIS\".\"EMPRESA\".\"UF\" (actual: 3, maximum: 2)",
         DbErrorKind::ValueTooLarge},
        {"ERRO:  duplicar valor da chave viola a restrição de unicidade \"pk_empresa\"", DbErrorKind::UniqueKey},
        {"ERRO:  valor é muito longo para tipo character varying(2)", DbErrorKind::ValueTooLarge},
        {"Certificado não encontrado (/tmp/x.pfx)! Verifique!", DbErrorKind::Other},
        {"connection to server was lost", DbErrorKind::Other},
    };
    for (const auto &[text, kind] : cases) {
        const QString t = QString::fromUtf8(text);
        EXPECT_EQ(classifyDbError(t), kind) << text;
        EXPECT_EQ(mensagemErro(t) == t, kind == DbErrorKind::Other) << text;
    }
    // The same check constraint in Oracle wording and in SQLite wording yields the same message.
    EXPECT_EQ(mensagemErro("ORA-02290: check constraint (PELIX_FIS.CK_REINF_APURACAO_SITUACAO) violated"),
              mensagemErro("CHECK constraint failed: CK_REINF_APURACAO_SITUACAO"));
}

TEST_P(HostCodeTest, CurrentCompanyIsStateOfTheDatabaseSession)
{
    using data::ProcedureRegistry;
    // Before any SET_EMPRESA the session has no company, so the function returns null.
    EXPECT_TRUE(ProcedureRegistry::callFunction(db(), "PELIX.PKG_PELIX.GET_EMPRESA", {}).isNull());

    data::ProcParams p;
    p.set("empresa", 7.0); // the library binds numbers as floating point
    ProcedureRegistry::callProcedure(db(), "PELIX.PKG_PELIX.SET_EMPRESA", p);

    // Another handle on the same connection (the library adopting the host's) sees it ...
    data::Database same = data::Database::adopt(m_db->connectionName());
    // Adopting the connection name gives a second handle on the same session; it reads the 7 set
    // through db() back as an integer.
    EXPECT_EQ(ProcedureRegistry::callFunction(same, "pelix.pkg_pelix.get_empresa", {}).toLongLong(), 7);
    // ... another connection does not.
    const QString other = TestDb::uniqueConnectionName();
    {
        // A separately opened connection to the same database starts with no company, and the 3 it
        // sets stays in its own session.
        data::Database second = data::Database::open(m_db->location(), other);
        EXPECT_TRUE(getEmpresa(second).isNull());
        setEmpresa(second, 3);
        EXPECT_EQ(getEmpresa(second).toLongLong(), 3);
        second.close();
    }
    // The first session still holds 7, and the 8 set through db() is seen through same.
    EXPECT_EQ(getEmpresa(db()).toLongLong(), 7);
    setEmpresa(db(), 8);
    EXPECT_EQ(getEmpresa(same).toLongLong(), 8);

    // Called with no parameters; it only has to run without throwing.
    ProcedureRegistry::callProcedure(db(), "PELIX.SET_NLS_PARAMETERS", {});
}

TEST_P(HostCodeTest, PermissionFunctionsReadTheSessionUsersRow)
{
    using data::ProcedureRegistry;
    // Until the session user has a permission row, all three functions return null.
    for (const char *f : {"GET_NO_INSERT", "GET_NO_UPDATE", "GET_NO_DELETE"})
        EXPECT_TRUE(ProcedureRegistry::callFunction(db(), QString("PELIX.PKG_PELIX.") + f, {}).isNull()) << f;

    // Only the current user's row (true, false, true) counts, not OUTRO_USUARIO's opposite flags;
    // true reads as 1 and false as 0.
    setPermissoes(db(), db().currentUser(), true, false, true);
    setPermissoes(db(), "OUTRO_USUARIO", false, true, false);
    EXPECT_EQ(ProcedureRegistry::callFunction(db(), "pelix.pkg_pelix.get_NO_INSERT", {}).toInt(), 1);
    EXPECT_EQ(ProcedureRegistry::callFunction(db(), "pelix.pkg_pelix.get_NO_UPDATE", {}).toInt(), 0);
    EXPECT_EQ(ProcedureRegistry::callFunction(db(), "pelix.pkg_pelix.get_NO_DELETE", {}).toInt(), 1);
}

REINF_INSTANTIATE_BACKENDS(HostCodeTest);

} // namespace
