// The component facade as the transmitter drives it: settings, signing, Enviar, Consultar, against
// the loopback lot service, with endpoints and trust taken from the environment variables.
#include "ServidorTeste.h"

#include "platform/core/Error.h"
#include "platform/reinfxml/ReinfComponent.h"
#include "platform/reinfxml/Signer.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <httplib.h>

using namespace reinf::xml;
using reinf::test::lerDado;
using reinf::test::pki;
using reinf::test::ServidorLote;

namespace {

// Points the component at the test server the way a sandbox run does.
class AmbienteSandbox {
public:
    // Publishes the loopback server's reception URL, consultation base URL and test CA file
    // through the three environment variables the component reads. Each test builds it after the
    // server and before the ReinfComponent, and keeps it alive to the end.
    explicit AmbienteSandbox(const ServidorLote &srv)
    {
        qputenv("REINF_URL_RECEPCAO", srv.urlRecepcao().toUtf8());
        qputenv("REINF_URL_CONSULTA", srv.urlConsultaBase().toUtf8());
        qputenv("REINF_CA_FILE", pki().caPem.toUtf8());
    }
    // Removes the three variables rather than restoring any earlier values, so no later test sees
    // this server's endpoints.
    ~AmbienteSandbox()
    {
        qunsetenv("REINF_URL_RECEPCAO");
        qunsetenv("REINF_URL_CONSULTA");
        qunsetenv("REINF_CA_FILE");
    }
};

// What configurarTransmissor sets.
void configurar(ReinfComponent &c)
{
    // Reapplies the whole configuration on every call, so a test can change one field and call
    // this again to return to the baseline, as the refusal test does after switching VersaoDF.
    Configuracoes &cfg = c.Configuracoes;
    cfg.Certificados.ArquivoPFX = pki().clientePfx;
    cfg.Certificados.Senha = pki().clienteSenha;
    cfg.Certificados.VerificarValidade = true;
    cfg.Geral.VersaoDF = TVersaoReinf::v2_01_02;
    cfg.Geral.IdContribuinte = QStringLiteral("12345678000195");
    // Runs after the PFX path and password are set. In the refusal test, a password change
    // followed by this call makes the next Consultar fail, so the certificate is taken again from
    // these settings.
    c.SSL.DescarregarCertificado();
    cfg.SSL.SSLType = TSSLType::LT_TLSv1_2;
    cfg.WebServices.Ambiente = 1;
    cfg.WebServices.AjustaAguardaConsultaRet = true;
    // A zero wait before the first consultation keeps the three-round loop fast; the waiting test
    // raises this to 400 with the adjustment off and measures the delay.
    cfg.WebServices.AguardarConsultaRet = 0;
    cfg.WebServices.Tentativas = 2;
    cfg.WebServices.IntervaloTentativas = 50;
    cfg.WebServices.TimeOut = 5000;
    cfg.Arquivos.PathSchemas = reinf::test::shareDir() + QStringLiteral("/schemas");
}

// Replaces whatever events the component holds with exactly one R2010, since Clear runs first. The
// sequence number also feeds the note number: sequencial 2 gives numDocto "1002", so each round of
// the first test sends a different document.
void carregarR2010(ReinfComponent &c, qint64 sequencial)
{
    c.Eventos.Clear();
    auto &e = c.Eventos.ReinfEventos.R2010.New().evtServTom;
    e.Sequencial = sequencial;
    e.ideEvento.indRetif = trOriginal;
    e.ideEvento.perApur = QStringLiteral("2024-04");
    e.ideEvento.procEmi = peAplicContribuinte;
    e.ideEvento.verProc = QStringLiteral("teste-1.0");
    e.ideContri.tpInsc = tiCNPJ;
    e.ideContri.nrInsc = QStringLiteral("12345678000195");
    auto &est = e.infoServTom.ideEstabObra;
    est.tpInscEstab = tiCNPJ;
    est.nrInscEstab = QStringLiteral("12345678000195");
    est.indObra = ioNaoeObraDeConstrucaoCivil;
    auto &p = est.idePrestServ;
    p.cnpjPrestador = QStringLiteral("11222333000181");
    // The totals equal the single note and its single service line: base 1000000 cents and
    // retention 110000 cents, which is 11% of the base.
    p.vlrTotalBruto = reinf::Money::fromCents(1000000);
    p.vlrTotalBaseRet = reinf::Money::fromCents(1000000);
    p.vlrTotalRetPrinc = reinf::Money::fromCents(110000);
    p.indCPRB = icNaoContribuintePrevRecBruta;
    auto &nf = p.nfs.New();
    nf.serie = QStringLiteral("1");
    nf.numDocto = QString::number(1000 + sequencial);
    nf.dtEmissaoNF = QDate(2024, 4, 10);
    nf.vlrBruto = reinf::Money::fromCents(1000000);
    auto &t = nf.infoTpServ.New();
    t.tpServico = QStringLiteral("100000003");
    t.vlrBaseRet = reinf::Money::fromCents(1000000);
    t.vlrRetencao = reinf::Money::fromCents(110000);
}

// Reads the fixture once, when the handler is built, and captures the body by value, so every
// request this handler answers gets the same status and bytes.
ServidorLote::Handler responde(int status, const QString &fixture)
{
    const std::string corpo = lerDado(QStringLiteral("retornos/") + fixture).toStdString();
    return [status, corpo](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        res.set_content(corpo, "application/xml");
    };
}

// The one event of a lot, cut out of it.
QByteArray eventoDoLote(const QByteArray &lote)
{
    // Skips past the '>' that closes the first evento start tag and stops at the first closing
    // tag, so a one-event lot yields exactly the embedded root element.
    const qsizetype a = lote.indexOf('>', lote.indexOf("<evento Id=")) + 1;
    return lote.mid(a, lote.indexOf("</evento>") - a);
}

} // namespace

// Runs three full rounds on one component. Each round checks that the posted body equals DadosMsg
// and that the event cut from it matches the signed one byte for byte and still verifies. It also
// checks that reception wire code 1 becomes cdStatus 2 and that the processed consultation becomes
// 0.
TEST(ReinfComponent, SendRunSignsSendsAndConsultsOverOneConnection)
{
    ServidorLote srv;
    srv.aoReceber(responde(201, QStringLiteral("recepcao-em-processamento.xml")));
    srv.aoConsultar(responde(200, QStringLiteral("retorno-lote-r9001.xml")));
    AmbienteSandbox amb(srv);
    ReinfComponent comp;

    for (int i = 1; i <= 3; ++i) {
        configurar(comp);   // as before every send: certificate unloaded, settings applied again
        carregarR2010(comp, i);
        comp.Enviar();      // signs first: nothing was signed yet

        const TEnvioLote &env = comp.WebServices.EnvioLote;
        ASSERT_EQ(comp.Eventos.Assinados().size(), 1u);
        const QString id = comp.Eventos.Assinados()[0].id;
        EXPECT_EQ(srv.ultimoCorpo(), env.DadosMsg.toUtf8());
        EXPECT_TRUE(env.DadosMsg.contains(QStringLiteral("<evento Id=\"%1\"><Reinf xmlns=").arg(id)));
        EXPECT_EQ(eventoDoLote(srv.ultimoCorpo()), comp.Eventos.Assinados()[0].xml);
        const ResultadoVerificacao v = verificarAssinatura(eventoDoLote(srv.ultimoCorpo()), lerDado(QStringLiteral("certs/teste-12345678000195-cert.pem")));
        EXPECT_TRUE(v.ok) << v.motivo.toStdString();
        EXPECT_EQ(env.HttpStatus, 201);
        EXPECT_FALSE(env.RetWS.isEmpty());
        EXPECT_EQ(env.RetWS, env.RetornoWS);
        EXPECT_EQ(env.RetEnvioLote.Status.cdStatus, 2);
        const QString protocolo = env.RetEnvioLote.dadosRecepcaoLote.protocoloEnvio;
        EXPECT_EQ(protocolo, QStringLiteral("2.202405.1234567"));

        // Consultar reports failure through its bool and Erro, which is streamed here when it
        // returns false.
        ASSERT_TRUE(comp.Consultar(protocolo)) << comp.WebServices.Consultar.Erro.toStdString();
        const TConsultar &con = comp.WebServices.Consultar;
        EXPECT_TRUE(con.Erro.isEmpty());
        EXPECT_EQ(con.RetEnvioLote.Status.cdStatus, 0);
        ASSERT_EQ(con.RetEnvioLote.evento.size(), 1u);
        EXPECT_EQ(con.RetEnvioLote.evento[0].evtTotal.ideRecRetorno.ideStatus.cdRetorno, 0);
        EXPECT_EQ(con.RetEnvioLote.evento[0].evtTotal.infoRecEv.nrRecArqBase, QStringLiteral("98765-02-2010-2404-98765"));
        EXPECT_FALSE(con.RetConsulta_R9011.evtTotalContrib.presente());
        // The request path ends with the protocol returned by reception.
        EXPECT_EQ(srv.ultimoPath(), QStringLiteral("/consulta/lotes/2.202405.1234567"));
    }
    // Six requests, one send and one consultation per round, all arrive over a single server
    // connection. So the component keeps its connection across configurar calls and across both
    // endpoints.
    EXPECT_EQ(srv.requisicoes(), 6);
    EXPECT_EQ(srv.conexoes(), 1);
    EXPECT_EQ(comp.conexoesAbertas(), 1);
}

// The wait applies to the consultation right after Enviar. QElapsedTimer counts milliseconds, so
// AguardarConsultaRet 400 shows up as at least 400 elapsed.
TEST(ReinfComponent, FirstConsultOfTheLotJustSentWaits)
{
    ServidorLote srv;
    srv.aoReceber(responde(201, QStringLiteral("recepcao-em-processamento.xml")));
    srv.aoConsultar(responde(200, QStringLiteral("consulta-em-processamento.xml")));
    AmbienteSandbox amb(srv);
    ReinfComponent comp;
    configurar(comp);
    comp.Configuracoes.WebServices.AguardarConsultaRet = 400;
    comp.Configuracoes.WebServices.AjustaAguardaConsultaRet = false;
    carregarR2010(comp, 1);
    comp.Enviar();

    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(comp.Consultar(QStringLiteral("2.202405.1234567")));
    EXPECT_GE(t.elapsed(), 400);
    EXPECT_EQ(comp.WebServices.Consultar.RetEnvioLote.Status.cdStatus, 2);   // still processing
}

TEST(ReinfComponent, RefusedLotAndFailedConsultsAreReportedNotThrown)
{
    ServidorLote srv;
    AmbienteSandbox amb(srv);
    ReinfComponent comp;
    configurar(comp);

    // A lot refused at reception is a result: status 3, its occurrences, no protocol.
    srv.aoReceber(responde(422, QStringLiteral("recepcao-recusado.xml")));
    // A ready-signed event goes straight to EnviarAssinados, skipping signing. The lot built from
    // it must equal the published sample apart from surrounding whitespace.
    std::vector<EventoAssinado> assinado{{TipoEvento::R2010, QStringLiteral("ID1000000123456782024051510300000001"),
                                          lerDado(QStringLiteral("r2010-evtServTom-signed.xml"))}};
    comp.EnviarAssinados(assinado);
    EXPECT_EQ(comp.WebServices.EnvioLote.DadosMsg.toUtf8().trimmed(), lerDado(QStringLiteral("lote-envio-r2010.xml")).trimmed());
    // HTTP 422 does not throw: the refusal fixture's wire code becomes cdStatus 3, and its three
    // occurrences are kept.
    EXPECT_EQ(comp.WebServices.EnvioLote.RetEnvioLote.Status.cdStatus, 3);
    EXPECT_EQ(comp.WebServices.EnvioLote.RetEnvioLote.Status.Ocorrencias.size(), 3u);
    EXPECT_TRUE(comp.WebServices.EnvioLote.RetEnvioLote.dadosRecepcaoLote.protocoloEnvio.isEmpty());

    srv.aoConsultar(responde(404, QStringLiteral("consulta-nao-encontrado.xml")));
    // A 404 counts as a failure for Consultar, yet the body is still parsed, so cdResposta 9 is
    // available next to the HTTP status.
    EXPECT_FALSE(comp.Consultar(QStringLiteral("2.202405.999")));
    EXPECT_TRUE(comp.WebServices.Consultar.Erro.contains(QStringLiteral("HTTP 404"))) << comp.WebServices.Consultar.Erro.toStdString();
    EXPECT_EQ(comp.WebServices.Consultar.HttpStatus, 404);
    EXPECT_EQ(comp.WebServices.Consultar.RetEnvioLote.Status.cdResposta, 9);

    EXPECT_FALSE(comp.Consultar(QStringLiteral("../admin")));
    EXPECT_TRUE(comp.WebServices.Consultar.Erro.contains(QStringLiteral("Protocolo de lote inválido")));

    // A wrong password makes Consultar return false with a message that does not repeat the
    // password.
    comp.Configuracoes.Certificados.Senha = QStringLiteral("senha-errada");
    comp.SSL.DescarregarCertificado();
    EXPECT_FALSE(comp.Consultar(QStringLiteral("2.202405.1")));
    EXPECT_FALSE(comp.WebServices.Consultar.Erro.isEmpty());
    EXPECT_FALSE(comp.WebServices.Consultar.Erro.contains(QStringLiteral("senha-errada")));

    configurar(comp);
    comp.Configuracoes.Geral.VersaoDF = TVersaoReinf::v1_05_01;
    // With the old layout version, the consultation reports failure while the send throws
    // reinf::Error.
    EXPECT_FALSE(comp.Consultar(QStringLiteral("2.202405.1")));
    EXPECT_THROW(comp.EnviarAssinados(assinado), reinf::Error);

    configurar(comp);
    comp.Eventos.Clear();
    // Uses try/catch instead of EXPECT_THROW so the message of the empty-events error can be
    // checked.
    try {
        comp.Enviar();
        FAIL();
    } catch (const reinf::Error &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Nenhum evento"))) << e.message().toStdString();
    }
}
