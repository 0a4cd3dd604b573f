// The demo month from assessment to closing, sent to the sandbox: every event the package
// generates goes out, the table events first and the closings last; then the period is reopened
// and its services taken are excluded and released.
#include "EngineFixture.h"

#include "platform/core/Error.h"
#include "platform/data/StoredProc.h"
#include "reinf/engine/TReinfApuracao.h"

namespace reinf::engine::test {
namespace {

using D = database::DemoInfo;

class DemoEndToEndTest : public EngineTest {
protected:
    qint64 ap = 0;
    std::vector<qint64> enviados;
    bool preparar()
    {
        if (!data::ProcedureRegistry::hasProcedure(QStringLiteral("PELIX_FIS.PKG_REINF_APURACAO.GERAREVENTOR1000")))
            return false;
        ap = edb().novaApuracao(D::kMatriz, QDate(2024, 1, 1));
        usarSandbox(ap);
        TTransmissor::Ajustes aj = transmissor().ajustes();
        aj.aguardarConsultaRetMs = 300;
        transmissor().setAjustes(aj);
        transmissor().setProgresso([this](int, int, qint64 id) { enviados.push_back(id); });
        return true;
    }
    void apurarEFechar(TReinfApuracao &a);
};

TEST_P(DemoEndToEndTest, AssessCloseAndSendTheDemoMonth)
{
    if (!preparar())
        GTEST_SKIP() << "assessment package missing in this build";
    TReinfApuracao a(db(), ap);
    apurarEFechar(a);
    a.enviarApuracao();
    ASSERT_FALSE(enviados.empty());
    EXPECT_EQ(edb().evento(enviados.front()).tipo, QStringLiteral("R1000"));
    // The demo month is consistent: the sandbox authorises every event, each with its receipt,
    // and the two closings go last.
    for (qint64 id : enviados) {
        const LinhaEvento e = edb().evento(id);
        EXPECT_EQ(e.situacaoRfb, QStringLiteral("A")) << e.tipo.toStdString() << ": " << e.mensagem.toStdString();
        EXPECT_FALSE(e.recibo.isEmpty()) << e.tipo.toStdString();
        EXPECT_FALSE(e.xmlEnvio.isEmpty()) << e.tipo.toStdString();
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

void DemoEndToEndTest::apurarEFechar(TReinfApuracao &a)
{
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
}

TEST_P(DemoEndToEndTest, ReopenTheSentPeriodThenExcludeItsServicesTaken)
{
    if (!preparar())
        GTEST_SKIP() << "assessment package missing in this build";
    TReinfApuracao a(db(), ap);
    apurarEFechar(a);
    a.enviarApuracao();
    ASSERT_TRUE(a.PossuiFechamentoAutrorizado());

    // Reopening at the authority: R-2098 and an R-4099 reopening, both accepted.
    enviados.clear();
    a.reabrirReinf();
    ASSERT_EQ(enviados.size(), 2u);
    EXPECT_EQ(edb().evento(enviados[0]).tipo, QStringLiteral("R2098"));
    EXPECT_EQ(edb().evento(enviados[1]).tipo, QStringLiteral("R4099"));
    for (qint64 id : enviados)
        EXPECT_EQ(edb().evento(id).situacaoRfb, QStringLiteral("A")) << edb().evento(id).mensagem.toStdString();
    EXPECT_EQ(transmissor().Eventos().ReinfEventos.R4099[0].evtFech.infoFech.fechRet, xml::tfrReabertura);

    // Excluding the authorised R-2010s: one R-9000 each, accepted, their items released.
    const QVariantMap p{{QStringLiteral("a"), ap}};
    const qint64 servicos = edb().contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where"
                                                        " id_reinf_apuracao = :a and tipo_evento = 'R2010'"), p);
    ASSERT_GT(servicos, 0);
    enviados.clear();
    a.excluirServicosTomados();
    EXPECT_EQ(static_cast<qint64>(enviados.size()), servicos);
    EXPECT_EQ(edb().contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :a"
                                          " and tipo_evento = 'R9000' and situacao_rfb = 'A'"), p),
              servicos);
    EXPECT_EQ(edb().contar(QStringLiteral("select count(*) from pelix_fis.reinf_servicos_tomados st"
                                          " join pelix_fis.reinf_evento e on e.id_reinf_evento = st.id_reinf_evento"
                                          " where st.id_reinf_apuracao = :a and e.tipo_evento = 'R2010'"), p),
              0);
    // The exclusions reference the services, not the period's closing.
    EXPECT_TRUE(a.PossuiFechamentoAutrorizado());
}

REINF_INSTANTIATE_BACKENDS(DemoEndToEndTest);

} // namespace
} // namespace reinf::engine::test
