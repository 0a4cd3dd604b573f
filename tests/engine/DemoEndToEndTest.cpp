// The demo month from assessment to closing, sent to the sandbox: every event the package
// generates goes out, the table events first and the closings last.
#include "EngineFixture.h"

#include "platform/core/Error.h"
#include "platform/data/StoredProc.h"
#include "reinf/engine/TReinfApuracao.h"

namespace reinf::engine::test {
namespace {

using D = database::DemoInfo;

class DemoEndToEndTest : public EngineTest {};

TEST_P(DemoEndToEndTest, AssessCloseAndSendTheDemoMonth)
{
    if (TReinfApuracao::tiposDisponiveis().size() < 14 ||
        !data::ProcedureRegistry::hasProcedure(QStringLiteral("PELIX_FIS.PKG_REINF_APURACAO.GERAREVENTOR1000")))
        GTEST_SKIP() << "event classes or package missing in this build";
    const qint64 ap = edb().novaApuracao(D::kMatriz, QDate(2024, 1, 1));
    usarSandbox(ap);
    TTransmissor::Ajustes aj = transmissor().ajustes();
    aj.aguardarConsultaRetMs = 300;
    transmissor().setAjustes(aj);
    std::vector<qint64> enviados;
    transmissor().setProgresso([&](int, int, qint64 id) { enviados.push_back(id); });

    TReinfApuracao a(db(), ap);
    a.gerarServicosTomados();
    a.gerarAquisicaoProducaoRural();
    a.GerarPagamentosCreditosPessoaFisica();
    a.GerarPagamentosCreditosPessoaJuridica();
    // The closing action's order.
    a.gerarDadosContribuinteReinf();
    a.gerarProcessosJudiciais();
    a.gerarComercializacaoProducao();
    a.GerarPagamentosCreditosNaoIdentificados();
    a.GerarRetencaRecebimento();
    a.gerarCPRB();
    a.gerarFechamento();
    a.gerarFechamento4099();
    const qint64 gerados = edb().contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :a"),
                                        {{QStringLiteral("a"), ap}});
    ASSERT_GT(gerados, 4);

    a.enviarApuracao();
    // Everything that was sent has its protocol; the first to go was the R-1000.
    ASSERT_FALSE(enviados.empty());
    EXPECT_EQ(edb().evento(enviados.front()).tipo, QStringLiteral("R1000"));
    EXPECT_EQ(edb().evento(enviados.front()).situacaoRfb, QStringLiteral("A"));
    for (qint64 id : enviados) {
        const LinhaEvento e = edb().evento(id);
        EXPECT_FALSE(e.xmlEnvio.isEmpty()) << e.tipo.toStdString();
        EXPECT_NE(e.situacaoRfb, QString()) << e.tipo.toStdString();
    }
    // The demo month is consistent: the sandbox authorises every event, each with its receipt,
    // and the two closings go last.
    for (qint64 id : enviados) {
        const LinhaEvento e = edb().evento(id);
        EXPECT_EQ(e.situacaoRfb, QStringLiteral("A")) << e.tipo.toStdString() << ": " << e.mensagem.toStdString();
        EXPECT_FALSE(e.recibo.isEmpty()) << e.tipo.toStdString();
    }
    ASSERT_GE(enviados.size(), 2u);
    EXPECT_EQ(edb().evento(enviados[enviados.size() - 2]).tipo, QStringLiteral("R2099"));
    EXPECT_EQ(edb().evento(enviados.back()).tipo, QStringLiteral("R4099"));
    EXPECT_EQ(a.Evento2099().Status(), 0);
    EXPECT_EQ(a.Evento4099().Status(), 0);
    EXPECT_TRUE(a.PossuiFechamentoAutrorizado());
    EXPECT_TRUE(m_esperas.empty());
    EXPECT_EQ(edb().contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :a"
                                          " and situacao_rfb <> 'A'"),
                           {{QStringLiteral("a"), ap}}),
              0);
}

REINF_INSTANTIATE_BACKENDS(DemoEndToEndTest);

} // namespace
} // namespace reinf::engine::test
