// New assessments: the companies offered, first-assessment values, values copied from the latest
// assessment, one assessment per company and month.
#include "ServiceFixture.h"

#include "platform/core/Error.h"

namespace reinf::service::test {
namespace {

// Each test runs once per backend through the REINF_INSTANTIATE_BACKENDS line at the end of the
// file.
class NovaApuracaoTest : public ServiceTest {};

TEST_P(NovaApuracaoTest, OffersHeadOfficesAndAffiliatesNeverBranches)
{
    std::vector<qint64> codigos;
    for (const Empresa &e : svc().empresas())
        codigos.push_back(e.codigo);
    // Branches are left out of the offer: only kMatriz, kOutraEmpresa and kColigada are expected,
    // in that order, and novaApuracao for kFilial must throw.
    EXPECT_EQ(codigos, (std::vector<qint64>{demo().kMatriz, demo().kOutraEmpresa, demo().kColigada}));
    // The first company's name is expected to carry a " 01 - " prefix, leading space included.
    EXPECT_TRUE(svc().empresas().front().razaoSocial.startsWith(QStringLiteral(" 01 - ")));
    EXPECT_THROW(svc().novaApuracao(demo().kFilial, QDate(2024, 1, 1)), Error);
}

TEST_P(NovaApuracaoTest, FirstAssessmentGetsTheStartingValues)
{
    // The date given is 15 March, mid-month; the assessment must still start on the month's first
    // day, 1 March 2024.
    const qint64 id = svc().novaApuracao(demo().kMatriz, QDate(2024, 3, 15));
    const Apuracao a = svc().apuracao(id);
    const QDate hoje = db().currentDate().date();
    EXPECT_EQ(a.dataInicial, QDate(2024, 3, 1)) << "the month's first day";
    EXPECT_EQ(a.situacao, SituacaoApuracao::Aberto);
    EXPECT_EQ(a.situacaoDesc, "Aberto");
    EXPECT_EQ(a.ambiente, 0);
    EXPECT_EQ(a.classificacaoTributaria, "06");
    EXPECT_TRUE(a.contatoNome.isEmpty());
    EXPECT_TRUE(a.contatoCpf.isEmpty());
    // The validity start follows the database's current date, not the assessment's period: today's
    // month, first day.
    EXPECT_EQ(a.validadeInicial, QDate(hoje.year(), hoje.month(), 1));
    EXPECT_EQ(a.validadeFinal, QDate(2099, 12, 1));
    EXPECT_EQ(a.idResponsavel, 0);
    EXPECT_TRUE(a.usuarioFechamento.isEmpty());
    EXPECT_FALSE(a.dataFechamento.isValid());
}

TEST_P(NovaApuracaoTest, LaterAssessmentCopiesTheLatestOne)
{
    // The first assessment takes complemento()'s values; the second is created without any, and
    // every value checked below must come from the first.
    const qint64 primeira = svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1), complemento());
    const qint64 segunda = svc().novaApuracao(demo().kMatriz, QDate(2024, 2, 1));
    Apuracao a = svc().apuracao(segunda);
    EXPECT_EQ(a.ambiente, 1);
    EXPECT_EQ(a.classificacaoTributaria, "99");
    EXPECT_EQ(a.contatoNome, "ANA PAULA RESPONSAVEL");
    EXPECT_EQ(a.contatoEmail, "ana@empresa.com.br");
    EXPECT_EQ(a.validadeInicial, svc().apuracao(primeira).validadeInicial);
    EXPECT_EQ(a.idResponsavel, 0) << "the responsible person is chosen per assessment";

    // The latest by key, with empty validity: the start becomes its month, the end 31/12/2099.
    db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set validade_inicial_contribuinte = null,"
                                " validade_final_contribuinte = null, contato_nome = 'OUTRO'"
                                " where id_reinf_apuracao = :id"),
                 {{"id", segunda}});
    // December 2023 comes before both earlier periods, yet the values come from the second
    // assessment: "latest" means the highest key, not the latest month.
    const qint64 terceira = svc().novaApuracao(demo().kMatriz, QDate(2023, 12, 1));
    a = svc().apuracao(terceira);
    EXPECT_EQ(a.contatoNome, "OUTRO");
    EXPECT_EQ(a.validadeInicial, QDate(2024, 2, 1));
    EXPECT_EQ(a.validadeFinal, QDate(2099, 12, 31));
}

TEST_P(NovaApuracaoTest, OneAssessmentPerCompanyAndMonth)
{
    svc().novaApuracao(demo().kMatriz, QDate(2024, 3, 1));
    try {
        // 31 March falls in the same month as 1 March, so the duplicate is caught by month, not by
        // exact date.
        svc().novaApuracao(demo().kMatriz, QDate(2024, 3, 31));
        FAIL() << "a second assessment of March was accepted";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Já existe uma apuração cadastrada no período informado. Altere a "
                                              "competencia da apuração"));
    }
    EXPECT_NO_THROW(svc().novaApuracao(demo().kOutraEmpresa, QDate(2024, 3, 1))) << "another company";
    EXPECT_NO_THROW(svc().novaApuracao(demo().kMatriz, QDate(2024, 4, 1))) << "another month";
    // Three rows remain: the first March, the other company's March and April; the refused second
    // March adds none.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_apuracao")), 3);
}

TEST_P(NovaApuracaoTest, RefusesMissingPeriodAndUnknownResponsible)
{
    try {
        svc().novaApuracao(demo().kMatriz, QDate());
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Não foi informado o período da apuração."));
    }
    Complemento c;
    // This code is not expected to exist among the responsibles, and the message must repeat it.
    c.codigoResponsavel = 999999;
    try {
        svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1), c);
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Atenção! O Responsável 999999 inválido ou não cadastrado."));
    }
    // Neither refusal may leave a row behind, so the table is still empty afterwards.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_apuracao")), 0);
}

REINF_INSTANTIATE_BACKENDS(NovaApuracaoTest);

} // namespace
} // namespace reinf::service::test
