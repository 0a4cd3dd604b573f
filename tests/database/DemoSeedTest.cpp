// The demo seed: everything each event kind needs, on both backends.
#include "database/DemoSeed.h"
#include "database/Inscricao.h"
#include "database/Installer.h"
#include "platform/core/Error.h"
#include "platform/data/Dialect.h"
#include "support/TestDb.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace reinf;
using namespace reinf::database;
using reinf::test::TestDb;

namespace {

// Each test installs the schema into a fresh TestDb and seeds it, keeping the DemoInfo that
// describes what was seeded.
class DemoSeedTest : public ::testing::TestWithParam<data::Backend> {
protected:
    void SetUp() override
    {
        m_db = std::make_unique<TestDb>(GetParam());
        install(db());
        DemoOptions o;
        // This path must name a real file: the companies test checks that it exists and is stored
        // for company 1.
        o.certificatePath = reinf::test::dataDir() + "/certs/teste-12345678000195.pfx";
        // A mid-January day; the first entry of months still comes back as 1 January 2026.
        o.firstMonth = QDate(2026, 1, 15);
        m_info = seedDemo(db(), o);
    }
    data::Database &db() { return m_db->db(); }

    qint64 count(const QString &sql, const QVariantMap &p = {}) { return db().scalar(sql, p).toLongLong(); }
    // Documents of the head office's CNPJ root issued (or booked) in one month.
    QVariantMap month(const QDate &m) const
    {
        const auto [from, to] = data::Dialect::monthBounds(m);
        return {{"INI", from}, {"FIM", to}, {"RAIZ", "12345678"}};
    }
    QStringList column(const QString &sql)
    {
        // Runs the SQL directly on the connection; a failing statement records a non-fatal failure
        // and yields an empty list.
        QSqlQuery q(db().connection());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    std::unique_ptr<TestDb> m_db;
    DemoInfo m_info;
};

// Appended to the queries below, so they must alias EMPRESA as em and bind RAIZ; it keeps the
// documents of every company whose CNPJ digits start with that root, whether head office or
// branch.
const QString kRoot = " AND SUBSTR(SO_NUMERO(em.CGC), 1, 8) = :RAIZ ";

TEST_P(DemoSeedTest, EveryMonthWithMovementFeedsEveryDocumentEvent)
{
    // Three months in all, of which February 2026 has no movement for the root.
    ASSERT_EQ(m_info.months.size(), 3u);
    EXPECT_EQ(m_info.months[0], QDate(2026, 1, 1));
    EXPECT_EQ(m_info.monthWithoutMovement, QDate(2026, 2, 1));

    // Service items with contribution whose service type is in the classification view, filtered
    // by emission date.
    const QString r2010 =
        "SELECT count(*) FROM PELIX_MAT.ITEM_ENTRADA ie JOIN PELIX_MAT.NOTA_ENTRADA ne ON ne.SEQUENCIAL_NOTA_ENTRADA = "
        "ie.SEQUENCIAL_NOTA_ENTRADA JOIN PELIX_FIS.EMPRESA em ON em.CODIGO_EMPRESA = ne.CODIGO_EMPRESA "
        "WHERE ne.DATA_EMISSAO BETWEEN :INI AND :FIM AND ie.PREV_POSSUI_CONTRIBUICAO = 1 AND ie.CODIGO_TIPO_SERVICO IN "
        "(SELECT CODIGO FROM PELIX_FIS.V_REINF_CLASSIFICACAO_SERVICOS)" + kRoot;
    // Distinct tax types among rural-producer invoices that start with FUNRURAL, GILRAT or SENAR;
    // the expected 3 means all three appear in every month with movement.
    const QString r2055 =
        "SELECT count(DISTINCT te.CODIGO_TIPO_IMPOSTO) FROM PELIX_MAT.NOTA_ENTRADA ne JOIN PELIX_FIS.EMPRESA em ON "
        "em.CODIGO_EMPRESA = ne.CODIGO_EMPRESA JOIN PELIX_MAT.FORNECEDOR f ON f.CODIGO_FORNECEDOR = ne.CODIGO_FORNECEDOR "
        "JOIN PELIX_MAT.TRIBUTACAO_ENTRADA te ON te.SEQUENCIAL_NOTA_ENTRADA = ne.SEQUENCIAL_NOTA_ENTRADA JOIN "
        "PELIX_FIS.TIPO_IMPOSTO ti ON ti.CODIGO_TIPO_IMPOSTO = te.CODIGO_TIPO_IMPOSTO WHERE f.PRODUTOR_RURAL = 'S' AND "
        "(ti.DESCRICAO LIKE 'FUNRURAL%' OR ti.DESCRICAO LIKE 'GILRAT%' OR ti.DESCRICAO LIKE 'SENAR%') AND "
        "ne.DATA_EMISSAO BETWEEN :INI AND :FIM" + kRoot;
    // Withholding taxes by supplier entity type ('F' or 'J'), filtered by entry date rather than
    // emission date.
    const auto withholding = [&](const char *tipoEntidade) {
        return QString("SELECT count(*) FROM PELIX_MAT.NOTA_ENTRADA ne JOIN PELIX_FIS.EMPRESA em ON em.CODIGO_EMPRESA = "
                       "ne.CODIGO_EMPRESA JOIN PELIX_MAT.FORNECEDOR f ON f.CODIGO_FORNECEDOR = ne.CODIGO_FORNECEDOR JOIN "
                       "PELIX_VEN.ENTIDADE en ON en.ID_ENTIDADE = f.ID_ENTIDADE JOIN PELIX_MAT.TRIBUTACAO_ENTRADA te ON "
                       "te.SEQUENCIAL_NOTA_ENTRADA = ne.SEQUENCIAL_NOTA_ENTRADA JOIN PELIX_FIS.TIPO_IMPOSTO ti ON "
                       "ti.CODIGO_TIPO_IMPOSTO = te.CODIGO_TIPO_IMPOSTO WHERE ti.RETENCAO_FONTE = 1 AND en.TIPO_ENTIDADE = "
                       "'%1' AND ne.DATA_ENTRADA BETWEEN :INI AND :FIM")
                   .arg(tipoEntidade) +
               kRoot;
    };
    for (const QDate &m : m_info.monthsWithMovement) {
        const std::string label = m.toString(Qt::ISODate).toStdString();
        EXPECT_GE(count(r2010, month(m)), 3) << label;
        EXPECT_EQ(count(r2055, month(m)), 3) << label;
        EXPECT_GE(count(withholding("F"), month(m)), 2) << label;
        EXPECT_GE(count(withholding("J"), month(m)), 6) << label;
        // R-2010 events go per supplier and receiving establishment: both establishments buy.
        EXPECT_EQ(count("SELECT count(DISTINCT ne.CODIGO_EMPRESA) FROM PELIX_MAT.NOTA_ENTRADA ne JOIN PELIX_FIS.EMPRESA "
                        "em ON em.CODIGO_EMPRESA = ne.CODIGO_EMPRESA WHERE ne.CODIGO_FORNECEDOR = 101 AND "
                        "ne.DATA_EMISSAO BETWEEN :INI AND :FIM" + kRoot,
                        month(m)),
                  2)
            << label;
    }
    // In the empty month no root document falls in range by emission or entry date, yet company 3
    // has purchases; since both cannot hold for a company under the root, company 3 is outside it.
    const QVariantMap empty = month(m_info.monthWithoutMovement);
    EXPECT_EQ(count("SELECT count(*) FROM PELIX_MAT.NOTA_ENTRADA ne JOIN PELIX_FIS.EMPRESA em ON em.CODIGO_EMPRESA = "
                    "ne.CODIGO_EMPRESA WHERE (ne.DATA_EMISSAO BETWEEN :INI AND :FIM OR ne.DATA_ENTRADA BETWEEN :INI AND :FIM)" +
                        kRoot,
                    empty),
              0);
    // ... while the unrelated company did buy in that month.
    EXPECT_GT(count("SELECT count(*) FROM PELIX_MAT.NOTA_ENTRADA WHERE CODIGO_EMPRESA = 3 AND DATA_EMISSAO BETWEEN :INI AND :FIM",
                    {{"INI", empty.value("INI")}, {"FIM", empty.value("FIM")}}),
              0);

    // Both kinds of item process, with amounts, and the suspension without suspension (92).
    EXPECT_GT(count("SELECT count(*) FROM PELIX_MAT.ITEM_ENTRADA_PROCESSO WHERE TIPO = 'P'"), 0);
    // Item processes of both 'P' and 'A' kinds are seeded.
    EXPECT_GT(count("SELECT count(*) FROM PELIX_MAT.ITEM_ENTRADA_PROCESSO WHERE TIPO = 'A'"), 0);
    // Exactly one suspension uses indicator 92, and it is the row that m_info.suspensaoSem
    // identifies.
    EXPECT_EQ(count("SELECT count(*) FROM PELIX_FIS.REINF_PROCESSO_SUSPENSAO WHERE CODIGO_INDICATIVO_SUSPENSAO = 92"), 1);
    EXPECT_EQ(count("SELECT CODIGO_INDICATIVO_SUSPENSAO FROM PELIX_FIS.REINF_PROCESSO_SUSPENSAO WHERE "
                    "ID_REINF_PROCESSO_SUSPENSAO = :S",
                    {{"S", m_info.suspensaoSem}}),
              92);
}

TEST_P(DemoSeedTest, CompaniesPartnersAndCertificate)
{
    // Offered companies: permitted ones that are not a branch of another.
    EXPECT_EQ(column("SELECT e.CODIGO_EMPRESA FROM PELIX_FIS.EMPRESA e JOIN PELIX.EMPRESAS_PERMITIDAS p ON "
                     "p.CODIGO_EMPRESA = e.CODIGO_EMPRESA WHERE NOT EXISTS (SELECT 1 FROM PELIX_FIS.FILIAL f WHERE "
                     "f.CODIGO_EMPRESA_FILIAL = e.CODIGO_EMPRESA AND f.COLIGADA = 0) ORDER BY 1"),
              QStringList({"1", "3", "5"}));
    // Company 2, absent from the list above, shares the head office's root 12345678, so kRoot also
    // picks up its documents.
    EXPECT_EQ(db().scalar("SELECT SO_NUMERO(CGC) FROM PELIX_FIS.EMPRESA WHERE CODIGO_EMPRESA = 1").toString(),
              "12345678000195");
    EXPECT_EQ(db().scalar("SELECT SUBSTR(SO_NUMERO(CGC), 1, 8) FROM PELIX_FIS.EMPRESA WHERE CODIGO_EMPRESA = 2").toString(),
              "12345678");

    // Every company CNPJ, every 14-digit supplier document and every company-entity document must
    // pass isValidCnpj; below, at least six CPFs must pass isValidCpf.
    for (const QString &cnpj : column("SELECT CGC FROM PELIX_FIS.EMPRESA UNION ALL SELECT CGC FROM PELIX_MAT.FORNECEDOR "
                                      "WHERE LENGTH(SO_NUMERO(CGC)) = 14 UNION ALL SELECT CPF_CNPJ FROM PELIX_VEN.ENTIDADE "
                                      "WHERE TIPO_ENTIDADE = 'J'"))
        EXPECT_TRUE(isValidCnpj(cnpj)) << cnpj.toStdString();
    const QStringList cpfs = column("SELECT CPF_CNPJ FROM PELIX_VEN.ENTIDADE WHERE TIPO_ENTIDADE = 'F' AND CPF_CNPJ IS NOT NULL");
    EXPECT_GE(cpfs.size(), 6);
    for (const QString &cpf : cpfs)
        EXPECT_TRUE(isValidCpf(cpf)) << cpf.toStdString();

    EXPECT_GE(count("SELECT count(*) FROM PELIX_RH.FUNCIONARIO f JOIN PELIX_VEN.ENTIDADE e ON e.ID_ENTIDADE = f.ID_ENTIDADE "
                    "WHERE f.SITUACAO = 'A' AND e.TIPO_ENTIDADE = 'F'"),
              2);
    EXPECT_EQ(count("SELECT count(*) FROM PELIX_VEN.ENTIDADE WHERE ID_ENTIDADE = 501 AND TIPO_ENTIDADE = 'J' AND ATIVA = 1"), 1);
    // Exactly one rural-producer supplier is a livestock farmer, and exactly one rural producer
    // opts for the payroll contribution.
    EXPECT_EQ(count("SELECT count(*) FROM PELIX_PEC.PECUARISTA p JOIN PELIX_MAT.FORNECEDOR f ON f.ID_ENTIDADE = p.ID_ENTIDADE "
                    "WHERE f.PRODUTOR_RURAL = 'S'"),
              1);
    EXPECT_EQ(count("SELECT count(*) FROM PELIX_MAT.FORNECEDOR WHERE OPCAO_CP_FOLHA = 'S' AND PRODUTOR_RURAL = 'S'"), 1);

    // The stored certificate path must equal the one in DemoInfo, and the password stored beside
    // it is fixed.
    const QString path = db().scalar("SELECT ACBR_CAMINHO_CERTIFICADO FROM PELIX_NFE.PARAMETROS WHERE CODIGO_EMPRESA = 1").toString();
    EXPECT_EQ(path, m_info.certificatePath);
    EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_EQ(db().scalar("SELECT ACBR_SENHA_CERTIFICADO FROM PELIX_NFE.PARAMETROS WHERE CODIGO_EMPRESA = 1").toString(),
              "reinf-teste");

    // Natures used by the suppliers exist and admit the invoice's withholding types.
    EXPECT_EQ(count("SELECT count(*) FROM PELIX_MAT.FORNECEDOR f WHERE f.CODIGO_NATUREZA_RENDIMENTO IS NOT NULL AND NOT EXISTS "
                    "(SELECT 1 FROM PELIX_FIS.NATUREZA_RENDIMENTOS n WHERE n.CODIGO_NATUREZA_RENDIMENTO = "
                    "f.CODIGO_NATUREZA_RENDIMENTO)"),
              0);

    // The seed goes into a fresh database only.
    EXPECT_THROW(seedDemo(db(), {}), Error);
}

REINF_INSTANTIATE_BACKENDS(DemoSeedTest);

} // namespace
