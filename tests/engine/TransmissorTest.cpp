// The transmitter against the sandbox over loopback HTTPS: send and immediate consult, processing,
// refusals, the temporary-error answer and failed consults; and its configuration errors.
#include "EngineFixture.h"

#include "platform/core/Error.h"
#include "reinf/engine/TTransmissor.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace reinf::engine::test {
namespace {

using D = database::DemoInfo;

// Fixture for the transmitter tests, run per backend. Each test gets a head-office assessment for
// January 2024 in ap.
class TransmissorTest : public EngineTest {
protected:
    // Key of the assessment that each test's events and configuration use.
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
        // The transmitter is configured for ap again after the settings change.
        TTransmissor::Ajustes a = transmissor().ajustes();
        a.aguardarConsultaRetMs = 500;
        transmissor().setAjustes(a);
        transmissor().configurarTransmissor(db(), ap);
    }
};

TEST_P(TransmissorTest, ConfigurationErrorsStopBeforeAnythingIsSent)
{
    // The first assessment's company has no NFe parameters. The second's certificate path is
    // pointed at a file that does not exist.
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
            // Reached only if configurarTransmissor did not throw.
            ADD_FAILURE() << c.mensagem.toStdString();
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), c.mensagem);
        }
        // A failed configuration leaves the transmitter unconfigured, so nothing can be sent
        // through it.
        EXPECT_FALSE(transmissor().configurado());
    }
}

TEST_P(TransmissorTest, ConfigurationTakesTheAssessmentsCompanyEnvironmentAndVersion)
{
    usarSandbox(ap);
    EXPECT_EQ(transmissor().cnpj(), QStringLiteral("12345678000195"));
    // The transmitter's own environment value (1) and the component's tpAmb (2) are checked
    // separately, each in its own numbering.
    EXPECT_EQ(transmissor().ambiente(), 1);
    EXPECT_EQ(transmissor().versao(), 6);   // 2.01.02 is in force today
    const xml::Configuracoes &cfg = transmissor().componente().Configuracoes;
    EXPECT_EQ(cfg.Geral.IdContribuinte, QStringLiteral("12345678000195"));
    EXPECT_EQ(cfg.WebServices.tpAmb(), 2);
    EXPECT_EQ(cfg.Geral.VersaoDF, xml::TVersaoReinf::v2_01_02);
    // The component is set to check the certificate's validity.
    EXPECT_TRUE(cfg.Certificados.VerificarValidade);
}

TEST_P(TransmissorTest, AcceptedSendIsConsultedAtOnceAndKeepsTheReceipt)
{
    usarSandbox(ap);
    consultasRapidas();
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
    carregarR1000Minimo(transmissor(), id);
    // 0 means the lot was accepted and the immediate consult found the event authorised.
    const int r = transmissor().enviarEvento(id);
    EXPECT_EQ(r, 0);
    const LinhaEvento e = edb().evento(id);
    EXPECT_EQ(e.situacaoRfb, QStringLiteral("A"));
    EXPECT_TRUE(e.protocolo.startsWith(QStringLiteral("2."))) << e.protocolo.toStdString();
    // The lot's protocol went out with the send; the consult stores the event's own one.
    EXPECT_TRUE(transmissor().UltimoProtocolo().startsWith(QStringLiteral("2.")));
    EXPECT_FALSE(e.recibo.isEmpty());
    EXPECT_TRUE(e.xmlEnvio.contains(QStringLiteral("evtInfoContri")));
    // The event keeps its own signed return (R-9001); the lot's answers stay with the lot.
    EXPECT_TRUE(e.xmlRetorno.contains(QStringLiteral("evtTotal"))) << e.xmlRetorno.toStdString();
    EXPECT_TRUE(e.xmlRetorno.contains(e.recibo));
    EXPECT_FALSE(e.xmlRetorno.contains(QStringLiteral("retornoLoteEventosAssincrono")));
    // The lot row keeps both answers: the reception answer with the send protocol, and the consult
    // answer with the event's return.
    EXPECT_EQ(edb().contar(QStringLiteral("select count(*) from pelix_fis.reinf_lote l join pelix_fis.reinf_evento e"
                                          " on e.id_reinf_lote = l.id_reinf_lote where e.id_reinf_evento = :e"
                                          " and l.xml_recepcao like '%protocoloEnvio%' and l.xml_consulta like '%evtTotal%'"),
                          {{QStringLiteral("e"), id}}),
              1);
    EXPECT_TRUE(e.dataTransmissao.isValid());
}

TEST_P(TransmissorTest, SendStillProcessingStaysPendingUntilALaterConsult)
{
    // A 1500 ms processing delay outlasts the immediate consult, so enviarEvento returns 2 and the
    // row stays "P" with a protocol but no receipt.
    usarSandbox(ap, 1500);
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
    carregarR1000Minimo(transmissor(), id);
    EXPECT_EQ(transmissor().enviarEvento(id), 2);
    const LinhaEvento p = edb().evento(id);
    EXPECT_EQ(p.situacaoRfb, QStringLiteral("P"));
    EXPECT_FALSE(p.protocolo.isEmpty());
    EXPECT_TRUE(p.recibo.isEmpty());

    int r = 2;
    // Polls every 50 ms, up to 100 times (about 5 s), until consultar stops returning 2.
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
    // A refusal at reception returns 1. No protocol is issued, and the lot row keeps the MS000
    // answer with a null protocol number.
    EXPECT_EQ(transmissor().enviarEvento(id), 1);
    const LinhaEvento e = edb().evento(id);
    EXPECT_EQ(e.situacaoRfb, QStringLiteral("NE"));
    EXPECT_TRUE(e.protocolo.isEmpty());
    EXPECT_TRUE(e.mensagem.contains(QStringLiteral("MS000"))) << e.mensagem.toStdString();
    EXPECT_EQ(edb().contar(QStringLiteral("select count(*) from pelix_fis.reinf_lote l join pelix_fis.reinf_evento e"
                                          " on e.id_reinf_lote = l.id_reinf_lote where e.id_reinf_evento = :e"
                                          " and l.numero_protocolo is null and l.xml_recepcao like '%MS000%'"),
                          {{QStringLiteral("e"), id}}),
              1);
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

TEST_P(TransmissorTest, TemporaryErrorAnswerSendsTheEventAgain)
{
    usarSandbox(ap);
    consultasRapidas();
    // The first consult answers MS0008, a temporary error. The event is recorded as refused with
    // that message.
    m_sandbox->falha("tipo=ms0008,alvo=consulta,vezes=1");
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
    carregarR1000Minimo(transmissor(), id);
    EXPECT_EQ(transmissor().enviarEvento(id), 1);
    const LinhaEvento e = edb().evento(id);
    EXPECT_EQ(e.situacaoRfb, QStringLiteral("NE"));
    EXPECT_TRUE(e.mensagem.contains(QStringLiteral("MS0008"))) << e.mensagem.toStdString();
    EXPECT_TRUE(e.recibo.isEmpty());
    // In flight again: the resend keeps the id the authority may already hold.
    EXPECT_EQ(TGenericReinf(db()).idXmlPendente(id),
              db().scalar(QStringLiteral("select id_xml from pelix_fis.reinf_evento where id_reinf_evento = :e"),
                          {{QStringLiteral("e"), id}})
                  .toString());

    // The next send posts it again and the authority takes it.
    transmissor().limparTransmissor();
    carregarR1000Minimo(transmissor(), id);
    // The resend is posted with the pending id, and this time the immediate consult finds it
    // authorised.
    EXPECT_EQ(transmissor().enviarEvento(id), 0);
    EXPECT_EQ(edb().evento(id).situacaoRfb, QStringLiteral("A"));
}

TEST_P(TransmissorTest, FailedConsultLeavesTheRowUntouched)
{
    usarSandbox(ap);
    // The row starts processing with a protocol the sandbox never issued.
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"), QStringLiteral("P"), 0,
                                          QStringLiteral("2.202401.424242"));
    const char *protocolos[] = {"2.202401.424242", "nao-e-protocolo"};
    for (const char *p : protocolos) {
        // Both an unknown protocol and a malformed one return -1. Status, protocol and message are
        // left as they were.
        EXPECT_EQ(transmissor().consultar(id, QString::fromLatin1(p)), -1) << p;
        const LinhaEvento e = edb().evento(id);
        EXPECT_EQ(e.situacaoRfb, QStringLiteral("P"));
        EXPECT_EQ(e.protocolo, QStringLiteral("2.202401.424242"));
        EXPECT_TRUE(e.mensagem.isEmpty());
    }
    // An unreachable service is a failed consult too, and says what the service answered.
    m_sandbox->falha("tipo=http500,alvo=consulta");
    EXPECT_EQ(transmissor().consultar(id, QStringLiteral("2.202401.424242")), -1);
    EXPECT_EQ(edb().evento(id).situacaoRfb, QStringLiteral("P"));
    // UltimoErro keeps the service's answer, so the HTTP status appears in the error text.
    EXPECT_TRUE(transmissor().UltimoErro().contains(QStringLiteral("HTTP 500"))) << transmissor().UltimoErro().toStdString();
}

// Crafted consult answers: only the return that carries this event's id, in an answer of this
// event's lot, with a receipt, changes the row.
TEST_P(TransmissorTest, ConsultAppliesOnlyTheReturnOfThatEventAndLot)
{
    usarSandbox(ap, 600000);   // the sandbox itself never answers in time: every answer is ours
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
    carregarR1000Minimo(transmissor(), id);
    // With the sandbox never answering in time, the send stays processing (2). The consults below
    // see only the replayed answers.
    ASSERT_EQ(transmissor().enviarEvento(id), 2);
    const LinhaEvento enviado = edb().evento(id);
    const QString idXml = db().scalar(QStringLiteral("select id_xml from pelix_fis.reinf_evento where id_reinf_evento = :e"),
                                      {{QStringLiteral("e"), id}})
                              .toString();
    // The event's id_xml is 36 characters long, and each crafted answer places it where the
    // sample's event id was.
    ASSERT_EQ(idXml.size(), 36);

    QFile amostra(reinf::test::dataDir() + QStringLiteral("/retornos/retorno-lote-r9001.xml"));
    ASSERT_TRUE(amostra.open(QIODevice::ReadOnly));
    const QString modelo = QString::fromUtf8(amostra.readAll());
    const QString idModelo = QStringLiteral("ID1000000123456782024051510300000001");
    const QString protocoloModelo = QStringLiteral("2.202405.1234567");
    const QString outroId = QStringLiteral("ID1999999999999992024051510300000001");
    // Builds an answer from the sample by swapping the event's Id attribute, its idEv and the lot
    // protocol. Each can then be made to match or miss on its own.
    const auto resposta = [&](const QString &protocolo, const QString &idEvento, const QString &idEv) {
        QString r = modelo;
        r.replace(QStringLiteral("<evento Id=\"%1\">").arg(idModelo), QStringLiteral("<evento Id=\"%1\">").arg(idEvento));
        r.replace(QStringLiteral("<idEv>%1</idEv>").arg(idModelo), QStringLiteral("<idEv>%1</idEv>").arg(idEv));
        r.replace(protocoloModelo, protocolo);
        return r;
    };
    // The answer that matches this event and lot on every point. The later cases alter one part of
    // it each.
    const QString proprio = resposta(enviado.protocolo, idXml, idXml);
    const struct {
        const char *caso;
        QString corpo;
        int resultado;
        const char *situacao;
        const char *erro;
    } casos[] = {
        {"retorno de outro evento", resposta(enviado.protocolo, outroId, outroId), -1, "P", "não traz o retorno do evento"},
        {"resposta de outro lote", resposta(QStringLiteral("2.202405.7654321"), idXml, idXml), -1, "P", "é de outro lote"},
        {"idEv de outro evento", resposta(enviado.protocolo, idXml, outroId), -1, "P", "não do evento"},
        {"namespace desconhecido",
         QString(proprio).replace(QStringLiteral("schemas/evtTotal/v2_01_02"), QStringLiteral("schemas/evtOutro/v9_99_99")),
         -1, "P", "não é um retorno conhecido"},
        {"aceito sem recibo",
         QString(proprio).remove(QRegularExpression(QStringLiteral("<nrRecArqBase>[^<]*</nrRecArqBase>"))), -1, "P",
         "sem número de recibo"},
        {"o retorno do evento", proprio, 0, "A", ""},
        // A later refusal (a duplicate, say) never takes an authorised event back.
        {"recusa depois de autorizado",
         QString(proprio)
             .replace(QStringLiteral("<cdRetorno>0</cdRetorno>"), QStringLiteral("<cdRetorno>1</cdRetorno>"))
             .replace(QStringLiteral("<descRetorno>SUCESSO</descRetorno>"),
                      QStringLiteral("<descRetorno>ERRO</descRetorno><regOcorrs><tpOcorr>1</tpOcorr><localErroAviso>x"
                                     "</localErroAviso><codResp>MS1004</codResp><dscResp>Duplicado</dscResp></regOcorrs>")),
         1, "A", ""},
    };
    // n numbers a fresh folder per case, so no case replays an earlier case's file.
    int n = 0;
    for (const auto &c : casos) {
        const QString pasta = reinf::test::tempDir() + QStringLiteral("/replay-%1").arg(++n);
        QDir().mkpath(pasta);
        QFile f(pasta + QStringLiteral("/01.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.corpo.toUtf8());
        f.close();
        // A replay failure makes the sandbox answer the next consult with the files in that folder
        // instead of its own result.
        m_sandbox->falha("tipo=replay,alvo=consulta,pasta=" + pasta.toStdString());
        EXPECT_EQ(transmissor().consultar(id, enviado.protocolo), c.resultado) << c.caso;
        const LinhaEvento e = edb().evento(id);
        EXPECT_EQ(e.situacaoRfb, QLatin1String(c.situacao)) << c.caso;
        EXPECT_TRUE(transmissor().UltimoErro().contains(QString::fromUtf8(c.erro))) << c.caso << ": "
                                                                                    << transmissor().UltimoErro().toStdString();
        // A rejected answer must not leave a receipt or a returned XML behind on the row.
        if (c.resultado < 0) {
            EXPECT_TRUE(e.recibo.isEmpty()) << c.caso;
            EXPECT_TRUE(e.xmlRetorno.isEmpty()) << c.caso;
        }
    }
    const LinhaEvento fim = edb().evento(id);
    // After every case, the row keeps the receipt from the matching sample and its returned XML.
    // It also keeps the MS1004 message from the refusal that followed, without losing "A".
    EXPECT_EQ(fim.recibo, QStringLiteral("98765-02-2010-2404-98765"));
    EXPECT_TRUE(fim.xmlRetorno.startsWith(QStringLiteral("<Reinf"))) << fim.xmlRetorno.left(80).toStdString();
    EXPECT_TRUE(fim.mensagem.contains(QStringLiteral("MS1004")));
}

TEST_P(TransmissorTest, AResendAfterALostAnswerKeepsTheEventIdAndGetsTheFirstResult)
{
    usarSandbox(ap);
    consultasRapidas();
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
    // The authority takes the lot but its answer is unreadable: the outcome is unknown.
    m_sandbox->falha("tipo=xml-malformado,alvo=recepcao,vezes=1");
    carregarR1000Minimo(transmissor(), id);
    // The unreadable answer raises. The row is left "NE" without a protocol, while its
    // 36-character id_xml stays pending.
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
    // Acceptance clears the pending id.
    EXPECT_TRUE(TGenericReinf(db()).idXmlPendente(id).isEmpty());
    // The authority holds the contributor once: the resend was recognised as the same event.
    EXPECT_TRUE(e.xmlRetorno.contains(QStringLiteral("evtTotal")));
    // The sandbox counted exactly one duplicate, which shows the resend carried the same event id
    // as the lost send.
    EXPECT_NE(m_sandbox->servidor().estatisticas().find("\"duplicados\":1"), std::string::npos)
        << m_sandbox->servidor().estatisticas();
}

TEST_P(TransmissorTest, NothingLoadedSendsNothing)
{
    usarSandbox(ap);
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
    // With no event loaded in the component, enviarEvento returns -1 and records nothing on the
    // row.
    EXPECT_EQ(transmissor().enviarEvento(id), -1);
    EXPECT_TRUE(edb().evento(id).protocolo.isEmpty());
}

TEST(TransmissorTabelas, ClassificationAndSuspensionCodes)
{
    const struct { int codigo; xml::TClassTrib valor; } classes[] = {
        {0, xml::ct00}, {4, xml::ct04}, {6, xml::ct06}, {14, xml::ct14}, {21, xml::ct21}, {99, xml::ct99}};
    for (const auto &c : classes)
        EXPECT_EQ(TTransmissor::tipoClassificacaoTributaria(c.codigo), c.valor) << c.codigo;
    // A classification code missing from the table, such as 9, raises.
    EXPECT_THROW(TTransmissor::tipoClassificacaoTributaria(9), Error);

    const struct { int codigo; xml::TIndSusp valor; } susp[] = {
        {1, xml::siLiminarMandadoSeguranca}, {4, xml::siAntecipacaoTutela}, {13, xml::siSentenca1instanciaNaoTransitadaJulgadoEfeitoSusp},
        {90, xml::siDecisaoDefinitivaAFavorDoContribuinte}, {92, xml::siSemSuspensaoDaExigibilidade}};
    for (const auto &c : susp)
        EXPECT_EQ(TTransmissor::indicativoDeSuspencao(c.codigo), c.valor) << c.codigo;
    // A suspension code missing from the table, such as 7, raises.
    EXPECT_THROW(TTransmissor::indicativoDeSuspencao(7), Error);
}

// Each TEST_P above runs once per database backend.
REINF_INSTANTIATE_BACKENDS(TransmissorTest);

} // namespace
} // namespace reinf::engine::test
