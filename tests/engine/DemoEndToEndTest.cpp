// The demo month from assessment to closing, sent to the sandbox: every event the package
// generates goes out, the table events first and the closings last; then the period is reopened
// and its services taken are excluded and released. The demo's three months of both companies
// with the entries a user types: R-2050, R-2060, R-4040 and R-4080 reach the authority.
#include "EngineFixture.h"

#include "TestCa.h"
#include "platform/core/Error.h"
#include "platform/data/Query.h"
#include "platform/data/StoredProc.h"
#include "reinf/engine/TReinfApuracao.h"

#include <QFileInfo>
#include <algorithm>
#include <QTemporaryDir>
#include <map>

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
        // Reopenings and exclusions go alone, each consulted once after this pause.
        TTransmissor::Ajustes aj = transmissor().ajustes();
        aj.aguardarConsultaRetMs = 300;
        transmissor().setAjustes(aj);
        transmissor().setProgresso([this](int, int, qint64 id) { enviados.push_back(id); });
        return true;
    }
    // Assesses and closes as the form's actions do; the number of events generated.
    qint64 apurarEFechar(TReinfApuracao &a);
};

TEST_P(DemoEndToEndTest, AssessCloseAndSendTheDemoMonth)
{
    if (!preparar())
        GTEST_SKIP() << "assessment package missing in this build";
    TReinfApuracao a(db(), ap);
    ASSERT_GT(apurarEFechar(a), 4);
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
    // The head office sends in lots: its closings are followed like the lots, never after the
    // fixed pause of a closing sent alone.
    EXPECT_EQ(std::count(m_esperas.begin(), m_esperas.end(), TReinfApuracao::kEsperaConsultaFechamento), 0);
    EXPECT_EQ(edb().contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :a"
                                          " and situacao_rfb <> 'A'"),
                           {{QStringLiteral("a"), ap}}),
              0);
}

qint64 DemoEndToEndTest::apurarEFechar(TReinfApuracao &a)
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
    return edb().contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :a"),
                        {{QStringLiteral("a"), a.IdApuracaoReinf()}});
}

TEST_P(DemoEndToEndTest, ReopenTheSentPeriodThenExcludeItsServicesTaken)
{
    if (!preparar())
        GTEST_SKIP() << "assessment package missing in this build";
    TReinfApuracao a(db(), ap);
    ASSERT_GT(apurarEFechar(a), 4);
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

TEST_P(DemoEndToEndTest, TypedEntriesOfBothCompaniesReachTheAuthorityEveryMonth)
{
    if (!preparar())
        GTEST_SKIP() << "assessment package missing in this build";
    // The rural affiliate has its own CNPJ root: it signs with its own certificate, issued by the
    // sandbox's test CA.
    const std::string caPem = m_sandbox->servidor().arquivoCa();
    const sandbox::ArquivosCa ca = sandbox::garantirCa(QFileInfo(QString::fromStdString(caPem)).absolutePath().toStdString());
    QTemporaryDir pasta;
    const QString pfx = pasta.filePath(QStringLiteral("coligada.pfx"));
    sandbox::emitirCertificadoCliente(ca, "AGROPECUARIA TESTE LTDA:45678912000191",
                                      pasta.filePath(QStringLiteral("coligada.pem")).toStdString(),
                                      pasta.filePath(QStringLiteral("coligada.key")).toStdString(), pfx.toStdString(),
                                      "reinf-teste");
    db().execute(QStringLiteral("update pelix_nfe.parametros set acbr_caminho_certificado = :c where codigo_empresa = :e"),
                 {{QStringLiteral("c"), pfx}, {QStringLiteral("e"), D::kColigada}});

    using database::DemoEntries;
    const std::vector<QDate> &meses = edb().demo().months;
    std::map<qint64, std::vector<qint64>> apuracoes;   // company -> its assessment of each month
    for (size_t i = 0; i < meses.size(); ++i) {
        const bool movimento = meses[i] != edb().demo().monthWithoutMovement;
        for (qint64 empresa : {D::kMatriz, D::kColigada}) {
            // The head office's first month was opened by preparar().
            const qint64 id = empresa == D::kMatriz && i == 0 ? ap : edb().novaApuracao(empresa, meses[i]);
            apuracoes[empresa].push_back(id);
            // A new assessment keeps the company's contributor data (the service copies the last
            // assessment's): the affiliate is a rural producer; the head office's CPRB option,
            // typed with the first month's entries, carries on.
            if (empresa == D::kColigada)
                db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set classificacao_tributaria = '07'"
                                            " where id_reinf_apuracao = :a"),
                             {{QStringLiteral("a"), id}});
            else if (i > 0)
                db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set indicativo_desoneracao_folha = 1"
                                            " where id_reinf_apuracao = :a"),
                             {{QStringLiteral("a"), id}});
            const database::DemoEntriesResult r = database::seedDemoEntries(db(), id);
            EXPECT_EQ(r.status, movimento ? DemoEntries::Written : DemoEntries::NoMovement) << empresa << " " << i;
            EXPECT_EQ(database::seedDemoEntries(db(), id).status,
                      movimento ? DemoEntries::AlreadyThere : DemoEntries::NoMovement)
                << "typing the entries again writes nothing";
            if (movimento) {
                EXPECT_EQ(r.kinds, empresa == D::kMatriz ? QStringList({"R2060", "R4040", "R4080"}) : QStringList({"R2050"}));
            }

            TReinfApuracao a(db(), id);
            EXPECT_GT(apurarEFechar(a), 0);
            transmissor().configurarTransmissor(db(), id);
            a.enviarApuracao();
            const QVariantMap p{{QStringLiteral("a"), id}};
            // The month is over: every event authorised, its closing with them.
            EXPECT_TRUE(a.PossuiFechamentoAutrorizado()) << empresa << " " << i;
            EXPECT_EQ(edb().contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where"
                                                  " id_reinf_apuracao = :a and situacao_rfb <> 'A'"), p),
                      0)
                << empresa << " " << i;
            EXPECT_EQ(database::seedDemoEntries(db(), id).status,
                      movimento ? DemoEntries::AlreadyThere : DemoEntries::NoMovement);
        }
    }

    // Per kind and company: one authorised event in each month with movement, none in the quiet one.
    const auto autorizados = [&](qint64 id, const char *tipo) {
        return edb().contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :a"
                                           " and tipo_evento = :t and situacao_rfb = 'A'"),
                            {{QStringLiteral("a"), id}, {QStringLiteral("t"), QString::fromLatin1(tipo)}});
    };
    for (size_t i = 0; i < meses.size(); ++i) {
        const qint64 esperado = meses[i] == edb().demo().monthWithoutMovement ? 0 : 1;
        for (const char *t : {"R2060", "R4040", "R4080"}) {
            EXPECT_EQ(autorizados(apuracoes[D::kMatriz][i], t), esperado) << t << " " << i;
            EXPECT_EQ(autorizados(apuracoes[D::kColigada][i], t), 0) << t << " " << i;
        }
        EXPECT_EQ(autorizados(apuracoes[D::kColigada][i], "R2050"), esperado) << i;
        EXPECT_EQ(autorizados(apuracoes[D::kMatriz][i], "R2050"), 0) << i;
    }

    // What went out tells each contributor's regime: the head office opted for the CPRB under
    // classification 99; the affiliate is a rural producer (07) that did not.
    const auto xmlDe = [&](qint64 id, const char *tipo) {
        data::Query q(db());
        q.setSql(QStringLiteral("select xml_envio from pelix_fis.reinf_evento where id_reinf_apuracao = :a"
                                " and tipo_evento = :t"));
        q.setParam(QStringLiteral("a"), id);
        q.setParam(QStringLiteral("t"), QString::fromLatin1(tipo));
        q.open();
        return q.eof() ? QString() : q.field(QStringLiteral("xml_envio")).asString();
    };
    const QString r1000Matriz = xmlDe(apuracoes[D::kMatriz][0], "R1000");
    EXPECT_TRUE(r1000Matriz.contains(QStringLiteral("<classTrib>99</classTrib>")));
    EXPECT_TRUE(r1000Matriz.contains(QStringLiteral("<indDesoneracao>1</indDesoneracao>")));
    const QString r1000Coligada = xmlDe(apuracoes[D::kColigada][0], "R1000");
    EXPECT_TRUE(r1000Coligada.contains(QStringLiteral("<classTrib>07</classTrib>")));
    EXPECT_TRUE(r1000Coligada.contains(QStringLiteral("<indDesoneracao>0</indDesoneracao>")));
    // The CPRB base is the revenue less the reduction; the R-4040 has two natures, one day each.
    const QString r2060 = xmlDe(apuracoes[D::kMatriz][0], "R2060");
    EXPECT_TRUE(r2060.contains(QStringLiteral("<vlrBcCPRB>298000,00</vlrBcCPRB>"))) << r2060.toStdString();
    const QString r4040 = xmlDe(apuracoes[D::kMatriz][0], "R4040");
    EXPECT_EQ(r4040.count(QStringLiteral("<ideNat>")), 2);
    EXPECT_EQ(r4040.count(QStringLiteral("<infoPgto>")), 2);
    // The injunction's suspension needs the process at the authority for the affiliate's root too.
    EXPECT_EQ(autorizados(apuracoes[D::kColigada][0], "R1070"), 1);
    EXPECT_TRUE(xmlDe(apuracoes[D::kColigada][0], "R2050").contains(QStringLiteral("<vlrCPSuspTotal>3400,00</vlrCPSuspTotal>")));
}

TEST_P(DemoEndToEndTest, DemoEntriesOnlyForTheDemoCompaniesAndAnExistingAssessment)
{
    using database::DemoEntries;
    const qint64 outra = edb().novaApuracao(D::kOutraEmpresa, QDate(2024, 1, 1));
    EXPECT_EQ(database::seedDemoEntries(db(), outra).status, DemoEntries::NoneForCompany);
    // A closed assessment takes no typing, even in a month with movement.
    const qint64 fechada = edb().novaApuracao(D::kMatriz, QDate(2024, 1, 1));
    db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set situacao = 'FE' where id_reinf_apuracao = :a"),
                 {{QStringLiteral("a"), fechada}});
    EXPECT_EQ(database::seedDemoEntries(db(), fechada).status, DemoEntries::NotOpen);
    // The entries fit each company's regime: no R-2050 for a classification-99 affiliate, no CPRB
    // for a head office classified as a rural producer.
    const qint64 coligada99 = edb().novaApuracao(D::kColigada, QDate(2024, 1, 1));
    EXPECT_THROW(database::seedDemoEntries(db(), coligada99), Error);
    const qint64 matriz07 = edb().novaApuracao(D::kMatriz, QDate(2024, 3, 1));
    db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set classificacao_tributaria = '07'"
                                " where id_reinf_apuracao = :a"),
                 {{QStringLiteral("a"), matriz07}});
    EXPECT_THROW(database::seedDemoEntries(db(), matriz07), Error);
    EXPECT_EQ(edb().contar(QStringLiteral("select (select count(*) from pelix_fis.reinf_2050) +"
                                          " (select count(*) from pelix_fis.reinf_2060) +"
                                          " (select count(*) from pelix_fis.reinf_4040) +"
                                          " (select count(*) from pelix_fis.reinf_4080)")),
              0);
    EXPECT_THROW(database::seedDemoEntries(db(), 987654), Error);
}

REINF_INSTANTIATE_BACKENDS(DemoEndToEndTest);

} // namespace
} // namespace reinf::engine::test
