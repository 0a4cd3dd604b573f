// The transmitter against the sandbox over loopback HTTPS: send and immediate consult, processing,
// refusals, the temporary-error answer and failed consults; and its configuration errors.
#include "EngineFixture.h"

#include "platform/core/Error.h"
#include "reinf/engine/TTransmissor.h"

#include <QThread>

namespace reinf::engine::test {
namespace {

using D = database::DemoInfo;

class TransmissorTest : public EngineTest {
protected:
    qint64 ap = 0;
    void SetUp() override
    {
        EngineTest::SetUp();
        ap = edb().novaApuracao(D::kMatriz, QDate(2024, 1, 1));
    }
    // The component's own pause before the first consult of a lot, long enough for the sandbox
    // to process it in the background.
    void consultasRapidas()
    {
        TTransmissor::Ajustes a = transmissor().ajustes();
        a.aguardarConsultaRetMs = 500;
        transmissor().setAjustes(a);
        transmissor().configurarTransmissor(db(), ap);
    }
};

TEST_P(TransmissorTest, ConfigurationErrorsStopBeforeAnythingIsSent)
{
    const qint64 semParametros = edb().novaApuracao(D::kFilialOutra, QDate(2024, 1, 1));
    const qint64 semCertificado = edb().novaApuracao(D::kOutraEmpresa, QDate(2024, 1, 1));
    db().execute(QStringLiteral("update pelix_nfe.parametros set acbr_caminho_certificado = :c where codigo_empresa = :e"),
                 {{QStringLiteral("c"), QStringLiteral("/nao/existe/cert.pfx")}, {QStringLiteral("e"), D::kOutraEmpresa}});
    const struct { qint64 apuracao; QString mensagem; } casos[] = {
        {semParametros, QStringLiteral("Não foi possivel localizar parametros NFe para a empresa correspondente! Verifique!")},
        {semCertificado, QStringLiteral("Certificado não encontrado (/nao/existe/cert.pfx)! Verifique!")},
    };
    for (const auto &c : casos) {
        try {
            transmissor().configurarTransmissor(db(), c.apuracao);
            ADD_FAILURE() << c.mensagem.toStdString();
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), c.mensagem);
        }
        EXPECT_FALSE(transmissor().configurado());
    }
}

TEST_P(TransmissorTest, ConfigurationTakesTheAssessmentsCompanyEnvironmentAndVersion)
{
    usarSandbox(ap);
    EXPECT_EQ(transmissor().cnpj(), QStringLiteral("12345678000195"));
    EXPECT_EQ(transmissor().ambiente(), 1);
    EXPECT_EQ(transmissor().versao(), 6);   // 2.01.02 is in force today
    const xml::Configuracoes &cfg = transmissor().componente().Configuracoes;
    EXPECT_EQ(cfg.Geral.IdContribuinte, QStringLiteral("12345678000195"));
    EXPECT_EQ(cfg.WebServices.tpAmb(), 2);
    EXPECT_EQ(cfg.Geral.VersaoDF, xml::TVersaoReinf::v2_01_02);
    EXPECT_TRUE(cfg.Certificados.VerificarValidade);
}

TEST_P(TransmissorTest, AcceptedSendIsConsultedAtOnceAndKeepsTheReceipt)
{
    usarSandbox(ap);
    consultasRapidas();
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
    carregarR1000Minimo(transmissor(), id);
    const int r = transmissor().enviarEvento(id);
    EXPECT_EQ(r, 0);
    const LinhaEvento e = edb().evento(id);
    EXPECT_EQ(e.situacaoRfb, QStringLiteral("A"));
    EXPECT_TRUE(e.protocolo.startsWith(QStringLiteral("2."))) << e.protocolo.toStdString();
    // The lot's protocol went out with the send; the consult stores the event's own one.
    EXPECT_TRUE(transmissor().UltimoProtocolo().startsWith(QStringLiteral("2.")));
    EXPECT_FALSE(e.recibo.isEmpty());
    EXPECT_TRUE(e.xmlEnvio.contains(QStringLiteral("evtInfoContri")));
    EXPECT_TRUE(e.xmlRetorno.contains(QStringLiteral("protocoloEnvio")));
    EXPECT_TRUE(e.dataTransmissao.isValid());
}

TEST_P(TransmissorTest, SendStillProcessingStaysPendingUntilALaterConsult)
{
    usarSandbox(ap, 1500);
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
    carregarR1000Minimo(transmissor(), id);
    EXPECT_EQ(transmissor().enviarEvento(id), 2);
    const LinhaEvento p = edb().evento(id);
    EXPECT_EQ(p.situacaoRfb, QStringLiteral("P"));
    EXPECT_FALSE(p.protocolo.isEmpty());
    EXPECT_TRUE(p.recibo.isEmpty());

    int r = 2;
    for (int i = 0; i < 100 && r == 2; ++i) {
        QThread::msleep(50);
        r = transmissor().consultar(id, p.protocolo);
    }
    EXPECT_EQ(r, 0);
    const LinhaEvento a = edb().evento(id);
    EXPECT_EQ(a.situacaoRfb, QStringLiteral("A"));
    EXPECT_FALSE(a.protocolo.isEmpty());
    EXPECT_FALSE(a.recibo.isEmpty());
    EXPECT_EQ(a.xmlEnvio, p.xmlEnvio);   // a consult keeps the stored XML
}

TEST_P(TransmissorTest, LotRefusedAtReceptionIsRecordedAsRefusedWithItsOccurrences)
{
    usarSandbox(ap);
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
    // The event names another contributor than the lot: the authority refuses the lot itself.
    carregarR1000Minimo(transmissor(), id, QStringLiteral("2024-01"), QStringLiteral("98765432000198"));
    EXPECT_EQ(transmissor().enviarEvento(id), 1);
    const LinhaEvento e = edb().evento(id);
    EXPECT_EQ(e.situacaoRfb, QStringLiteral("NE"));
    EXPECT_TRUE(e.protocolo.isEmpty());
    EXPECT_TRUE(e.mensagem.contains(QStringLiteral("MS000"))) << e.mensagem.toStdString();
    EXPECT_FALSE(e.xmlRetorno.isEmpty());
}

TEST_P(TransmissorTest, EventRefusedInProcessingIsRecordedWithItsOccurrences)
{
    usarSandbox(ap);
    consultasRapidas();
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
    carregarR1000Minimo(transmissor(), id);
    // An alteration of a registration the authority does not have.
    transmissor().Eventos().ReinfEventos.R1000[0].evtInfoContri.ModoLancamento = xml::toAlteracao;
    EXPECT_EQ(transmissor().enviarEvento(id), 1);
    const LinhaEvento e = edb().evento(id);
    EXPECT_EQ(e.situacaoRfb, QStringLiteral("NE"));
    EXPECT_FALSE(e.protocolo.isEmpty());
    EXPECT_TRUE(e.mensagem.contains(QStringLiteral("MS1012"))) << e.mensagem.toStdString();
    EXPECT_TRUE(e.recibo.isEmpty());
}

TEST_P(TransmissorTest, TemporaryErrorAnswerLeavesTheRowAsTheSendLeftIt)
{
    usarSandbox(ap);
    consultasRapidas();
    m_sandbox->falha("tipo=ms0008,alvo=consulta");
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
    carregarR1000Minimo(transmissor(), id);
    transmissor().enviarEvento(id);
    const LinhaEvento e = edb().evento(id);
    EXPECT_EQ(e.situacaoRfb, QStringLiteral("P"));
    EXPECT_FALSE(e.protocolo.isEmpty());
    EXPECT_EQ(e.mensagem, e.xmlRetorno);   // the reception's answer, untouched by the consult
    EXPECT_FALSE(e.mensagem.contains(QStringLiteral("MS0008")));
}

TEST_P(TransmissorTest, FailedConsultLeavesTheRowUntouched)
{
    usarSandbox(ap);
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"), QStringLiteral("P"), 0,
                                          QStringLiteral("2.202401.424242"));
    const char *protocolos[] = {"2.202401.424242", "nao-e-protocolo"};
    for (const char *p : protocolos) {
        EXPECT_EQ(transmissor().consultar(id, QString::fromLatin1(p)), -1) << p;
        const LinhaEvento e = edb().evento(id);
        EXPECT_EQ(e.situacaoRfb, QStringLiteral("P"));
        EXPECT_EQ(e.protocolo, QStringLiteral("2.202401.424242"));
        EXPECT_TRUE(e.mensagem.isEmpty());
    }
    // An unreachable service is a failed consult too.
    m_sandbox->falha("tipo=http500,alvo=consulta");
    EXPECT_EQ(transmissor().consultar(id, QStringLiteral("2.202401.424242")), -1);
    EXPECT_EQ(edb().evento(id).situacaoRfb, QStringLiteral("P"));
}

TEST_P(TransmissorTest, AResendAfterALostAnswerKeepsTheEventIdAndGetsTheFirstResult)
{
    usarSandbox(ap);
    consultasRapidas();
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
    // The authority takes the lot but its answer is unreadable: the outcome is unknown.
    m_sandbox->falha("tipo=xml-malformado,alvo=recepcao,vezes=1");
    carregarR1000Minimo(transmissor(), id);
    EXPECT_THROW(transmissor().enviarEvento(id), Error);
    const LinhaEvento perdido = edb().evento(id);
    EXPECT_EQ(perdido.situacaoRfb, QStringLiteral("NE"));
    EXPECT_TRUE(perdido.protocolo.isEmpty());
    const QString idXml = TGenericReinf(db()).idXmlPendente(id);
    ASSERT_EQ(idXml.size(), 36) << idXml.toStdString();

    // Later (a new second: a fresh stamp would make another id) the same event goes again.
    QThread::msleep(1100);
    transmissor().limparTransmissor();
    carregarR1000Minimo(transmissor(), id);
    EXPECT_EQ(transmissor().enviarEvento(id), 0);
    const LinhaEvento e = edb().evento(id);
    EXPECT_EQ(e.situacaoRfb, QStringLiteral("A"));
    EXPECT_FALSE(e.recibo.isEmpty());
    EXPECT_TRUE(e.xmlEnvio.contains(idXml));
    EXPECT_TRUE(TGenericReinf(db()).idXmlPendente(id).isEmpty());
    // The authority holds the contributor once: the resend was recognised as the same event.
    EXPECT_TRUE(e.xmlRetorno.contains(QStringLiteral("protocoloEnvio")));
    EXPECT_NE(m_sandbox->servidor().estatisticas().find("\"duplicados\":1"), std::string::npos)
        << m_sandbox->servidor().estatisticas();
}

TEST_P(TransmissorTest, NothingLoadedSendsNothing)
{
    usarSandbox(ap);
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
    EXPECT_EQ(transmissor().enviarEvento(id), -1);
    EXPECT_TRUE(edb().evento(id).protocolo.isEmpty());
}

TEST(TransmissorTabelas, ClassificationAndSuspensionCodes)
{
    const struct { int codigo; xml::TClassTrib valor; } classes[] = {
        {0, xml::ct00}, {4, xml::ct04}, {6, xml::ct06}, {14, xml::ct14}, {21, xml::ct21}, {99, xml::ct99}};
    for (const auto &c : classes)
        EXPECT_EQ(TTransmissor::tipoClassificacaoTributaria(c.codigo), c.valor) << c.codigo;
    EXPECT_THROW(TTransmissor::tipoClassificacaoTributaria(9), Error);

    const struct { int codigo; xml::TIndSusp valor; } susp[] = {
        {1, xml::siLiminarMandadoSeguranca}, {4, xml::siAntecipacaoTutela}, {13, xml::siSentenca1instanciaNaoTransitadaJulgadoEfeitoSusp},
        {90, xml::siDecisaoDefinitivaAFavorDoContribuinte}, {92, xml::siSemSuspensaoDaExigibilidade}};
    for (const auto &c : susp)
        EXPECT_EQ(TTransmissor::indicativoDeSuspencao(c.codigo), c.valor) << c.codigo;
    EXPECT_THROW(TTransmissor::indicativoDeSuspencao(7), Error);
}

REINF_INSTANTIATE_BACKENDS(TransmissorTest);

} // namespace
} // namespace reinf::engine::test
