// Reference data written by the installer: natures of income, tax types, code lists, versions.
#include "database/Installer.h"
#include "database/ReferenceData.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

using namespace reinf;
using namespace reinf::database;
using reinf::test::TestDb;

namespace {

// Checks the built-in table of natures of income and the reference tables the installer fills.
// natureza looks a code up in a list returned by naturezas() and returns a pointer into that
// vector, or nullptr, so the vector must outlive the pointer. ReferenceTablesTest installs a fresh
// database per backend and counts rows in code lists and views. It also checks which layout
// version applies on a given date.
const Natureza *natureza(const std::vector<Natureza> &all, qint64 code)
{
    for (const Natureza &n : all) {
        if (n.codigo == code)
            return &n;
    }
    return nullptr;
}

TEST(ReferenceDataTest, NaturesFollowTabela01)
{
    const std::vector<Natureza> all = naturezas();
    EXPECT_EQ(all.size(), 234u); // 233 codes of Tabela 01 and 12052

    struct Case {
        qint64 code;
        int grupo;
        const char *tributo;
        const char *decimo;
        const char *rra;
        const char *fci;
        const char *declarante;
    };
    // Each row fixes the group, the tribute text and the S/N flags for one code. 12052 is included
    // as the code outside Tabela 01.
    const std::vector<Case> cases = {
        {10001, 10, "IR", "S", "S", "N", "PF"},
        {12051, 12, "IR", "N", "N", "S", "PJ"},
        {12052, 12, "IR", "N", "N", "N", "A"},
        {17001, 17, "IR, CSLL, COFINS, PP, Agreg", "N", "N", "N", "PJ"},
        {19001, 19, "IR", "N", "N", "N", "A"},
        {19009, 19, "IR", "N", "N", "N", "A"},
        {20001, 20, "IR, COFINS", "N", "N", "N", "A"},
    };
    for (const Case &c : cases) {
        const Natureza *n = natureza(all, c.code);
        ASSERT_NE(n, nullptr) << c.code;
        EXPECT_EQ(n->grupo, c.grupo) << c.code;
        EXPECT_EQ(n->tributo, c.tributo) << c.code;
        EXPECT_EQ(n->decimoTerceiro, c.decimo) << c.code;
        EXPECT_EQ(n->rra, c.rra) << c.code;
        EXPECT_EQ(n->fci, c.fci) << c.code;
        EXPECT_EQ(n->declarante, c.declarante) << c.code;
        // Every checked nature must be active and have a non-empty description.
        EXPECT_EQ(n->ativa, 1) << c.code;
        EXPECT_FALSE(n->descricao.isEmpty()) << c.code;
    }
    // Tax types follow the tribute list: IRRF, CSLL, COFINS, PIS/PASEP, aggregate.
    EXPECT_EQ(natureza(all, 17001)->tiposImposto, (std::vector<qint64>{1, 2, 3, 4, 5}));
    EXPECT_EQ(natureza(all, 20001)->tiposImposto, (std::vector<qint64>{1, 3}));
}

class ReferenceTablesTest : public ::testing::TestWithParam<data::Backend> {};

TEST_P(ReferenceTablesTest, InstalledCodeListsAndVersions)
{
    TestDb t(GetParam());
    data::Database &db = t.db();
    install(db);
    // Every query here returns one count(*) value, read as a 64-bit integer.
    const auto count = [&](const QString &sql) { return db.scalar(sql).toLongLong(); };

    EXPECT_EQ(count("SELECT count(*) FROM PELIX_FIS.NATUREZA_RENDIMENTOS WHERE GRUPO = 19"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM PELIX_FIS.NATUREZA_RENDIMENTOS WHERE GRUPO = 20"), 10);
    EXPECT_EQ(count("SELECT count(*) FROM PELIX_FIS.NATUREZA_RENDIMENTOS WHERE CODIGO_NATUREZA_RENDIMENTO = 12052"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM PELIX_FIS.NATUREZA_RENDIMENTOS_IMPOSTOS WHERE CODIGO_NATUREZA_RENDIMENTO = 10001 "
                    "AND CODIGO_TIPO_IMPOSTO = 1"),
              1);
    // Withholding types are found by the start of their description, as the R-4020 tab does.
    for (const char *prefix : {"IR", "CSLL", "COFINS", "PIS/PASEP", "IVA"}) {
        // arg fills %1 and the trailing % stays a wildcard, so "IR" becomes LIKE 'IR%', a match on
        // the start. UPPER keeps the match case-blind on PostgreSQL, whose LIKE is case-sensitive.
        // Exactly one withholding type must match each prefix.
        EXPECT_EQ(count(QString("SELECT count(*) FROM PELIX_FIS.TIPO_IMPOSTO WHERE RETENCAO_FONTE = 1 AND "
                                "UPPER(DESCRICAO) LIKE '%1%'")
                            .arg(prefix)),
                  1)
            << prefix;
    }
    for (const char *prefix : {"FUNRURAL", "GILRAT", "SENAR"}) {
        // There is no retention filter here: each of these prefixes must match exactly one tax
        // type of any kind.
        EXPECT_EQ(count(QString("SELECT count(*) FROM PELIX_FIS.TIPO_IMPOSTO WHERE DESCRICAO LIKE '%1%'").arg(prefix)), 1)
            << prefix;
    }
    EXPECT_EQ(count("SELECT count(*) FROM PELIX_FIS.V_REINF_INDICATIVO_SUSPENSAO WHERE CODIGO IN "
                    "(1, 4, 5, 8, 9, 10, 11, 12, 13, 90, 92)"),
              11);
    EXPECT_EQ(count("SELECT count(*) FROM PELIX_FIS.V_INDICATIVO_COMERCIALIZACAO WHERE CODIGO IN (1, 8, 9)"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM PELIX_FIS.V_REINF_2060_AJUSTE"), 11);
    EXPECT_EQ(count("SELECT count(*) FROM PELIX_FIS.V_REINF_CLASSIFICACAO_SERVICOS WHERE CODIGO = 100000003"), 1);
    EXPECT_EQ(db.scalar("SELECT DESCRICAO FROM PELIX_FIS.V_CLASSIFICACAO_TRIBUTARIA WHERE CODIGO = '99'").toString(),
              "Pessoas Jurídicas em Geral");
    EXPECT_EQ(db.scalar("SELECT CODIGO_SISCOMEX FROM PELIX_FIS.PAIS WHERE NOME = 'Brasil'").toString(), "105");

    // The version in force on a date: the latest start not after it.
    const auto version = [&](const QDate &d) {
        // The subquery picks the latest DATA_INICIO not after :D, and the outer query takes the
        // description of that start. For 2023-04-01 that gives 2.01.01, even though later versions
        // exist.
        return db.scalar("SELECT DESCRICAO FROM PELIX_FIS.REINF_VERSAO_LEIAUTE WHERE DATA_INICIO = "
                         "(SELECT max(DATA_INICIO) FROM PELIX_FIS.REINF_VERSAO_LEIAUTE WHERE DATA_INICIO <= :D)",
                         {{"D", d}})
            .toString();
    };
    // Today's date must fall under 2.01.02, so no version in the table starts after it.
    EXPECT_EQ(version(QDate::currentDate()), "2.01.02");
    EXPECT_EQ(version(QDate(2018, 6, 1)), "1.03.00");
    EXPECT_EQ(version(QDate(2023, 4, 1)), "2.01.01");
    EXPECT_EQ(db.scalar("SELECT CODIGO FROM PELIX_FIS.REINF_VERSAO_LEIAUTE WHERE DESCRICAO = '2.01.02'").toInt(), 6);
}

REINF_INSTANTIATE_BACKENDS(ReferenceTablesTest);

} // namespace
