// Bad input and a misbehaving service: the send fails with a Portuguese message, every event keeps a
// truthful situation, nothing is recorded twice, and a later send completes the road.
#include "ServiceFixture.h"

#include "platform/core/Error.h"
#include "reinf/engine/TTransmissor.h"
#include "support/TestEnv.h"

namespace reinf::service::test {
namespace {

// Drives sends that must fail and checks what is left behind. enviarComFalha turns a thrown Error
// into its message and maps return codes 0 and 2 to an empty string. Any other code becomes
// "(recusado)". depoisDaFalha expects the assessment still closed (FE), clears the sandbox's
// faults and runs the road again, expecting it sent (EV). The three tests cover certificate and
// NFe-parameter errors, an unreachable service, and faults injected into the sandbox. Each fault
// runs on a database rebuilt by TearDown and SetUp.
class FalhasTest : public ServiceTest {
protected:
    // Sends and answers the error's message, or "" when the send did not fail.
    QString enviarComFalha(qint64 id)
    {
        try {
            // Codes 0 and 2 are the ones transmissaoPara records as sent and processing.
            const int r = svc().enviar(id);
            return r == 0 || r == 2 ? QString() : QStringLiteral("(recusado)");
        } catch (const Error &e) {
            // A thrown Error must explain itself; a blank message fails here before the caller
            // compares it.
            EXPECT_FALSE(e.message().trimmed().isEmpty());
            return e.message();
        }
    }
    // Must run after a failed send: the assessment is expected back at FE before the retry.
    void depoisDaFalha(qint64 id)
    {
        EXPECT_EQ(situacao(id), "FE");
        verificarVerdade(id);
        // Faults are cleared and the sandbox is used again, so the retry meets a working service.
        m_sandbox->semFalhas();
        m_sandbox->usar();
        road(demo().months[0]);
        // On failure the snapshot and the last event's message are printed to show where the road
        // stopped.
        EXPECT_EQ(situacao(id), "EV") << retrato(id).join(' ').toStdString() << " "
                                      << svc().eventos(id).back().mensagem.toStdString();
        verificarVerdade(id);
    }
};

TEST_P(FalhasTest, NfeParameterAndCertificateErrorsStopBeforeAnythingIsSent)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 id = fechada();
    // The valid certificate path is read before the cases overwrite it, so the wrong-password case
    // and the final re-insert can reuse it.
    const QString caminho = db().scalar(QStringLiteral("select acbr_caminho_certificado from pelix_nfe.parametros"
                                                       " where codigo_empresa = 1"))
                                .toString();
    struct Caso {
        const char *nome;
        QString sql;
        QString mensagem;
    } casos[] = {
        {"no certificate file",
         QStringLiteral("update pelix_nfe.parametros set acbr_caminho_certificado = '/nao/existe/cert.pfx'"
                        " where codigo_empresa = 1"),
         QStringLiteral("Erro ao Tentar Transmitir. Certificado não encontrado (/nao/existe/cert.pfx)! Verifique!")},
        {"wrong password",
         QStringLiteral("update pelix_nfe.parametros set acbr_caminho_certificado = '%1', acbr_senha_certificado = 'errada'"
                        " where codigo_empresa = 1")
             .arg(caminho),
         QStringLiteral("Erro ao Tentar Transmitir. Senha do certificado incorreta (%1)! Verifique!").arg(caminho)},
        {"expired certificate",
         QStringLiteral("update pelix_nfe.parametros set acbr_caminho_certificado = '%1/certs/expirado.pfx',"
                        " acbr_senha_certificado = 'teste' where codigo_empresa = 1")
             .arg(reinf::test::dataDir()),
         QStringLiteral("Erro ao Tentar Transmitir. Certificado vencido em 31/12/2021 (válido de 01/01/2020 até "
                        "31/12/2021)! Verifique!")},
        {"no NFe parameters", QStringLiteral("delete from pelix_nfe.parametros where codigo_empresa = 1"),
         QStringLiteral("Erro ao Tentar Transmitir. Não foi possivel localizar parametros NFe para a empresa "
                        "correspondente! Verifique!")},
    };
    // The cases build on each other: each update changes the row left by the one before, and the
    // last deletes it.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        db().execute(c.sql);
        EXPECT_EQ(enviarComFalha(id), c.mensagem);
        // No event may hold a protocol or leave NE, which shows nothing reached the service.
        EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                        " and (numero_protocolo is not null or situacao_rfb <> 'NE')"),
                         {{"id", id}}),
                  0);
        EXPECT_EQ(situacao(id), "FE");
    }
    // The deleted parameters row is restored with the valid path and the test password.
    db().execute(QStringLiteral("insert into pelix_nfe.parametros (codigo_empresa, acbr_caminho_certificado,"
                                " acbr_senha_certificado) values (1, :c, 'reinf-teste')"),
                 {{"c", caminho}});
    // With parameters back, the same assessment must complete the road.
    road(demo().months[0]);
    EXPECT_EQ(situacao(id), "EV");
}

TEST_P(FalhasTest, SandboxDown)
{
    // usar is not called; the transmitter's settings are set by hand below.
    m_sandbox = std::make_unique<Sandbox>();
    const qint64 id = fechada();
    engine::TTransmissor::Ajustes a;
    // Both URLs aim at loopback port 1, where the send is expected to fail.
    a.urlRecepcao = QStringLiteral("https://127.0.0.1:1/recepcao/lotes");
    a.urlConsulta = QStringLiteral("https://127.0.0.1:1/consulta/lotes");
    a.arquivoCA = m_sandbox->ca();
    // One attempt and no waits keep the failure quick.
    a.tentativas = 1;
    a.aguardarConsultaRetMs = 0;
    a.intervaloTentativasMs = 0;
    engine::TTransmissor::getInstance().setAjustes(a);
    EXPECT_FALSE(enviarComFalha(id).isEmpty());
    depoisDaFalha(id);
}

// A sandbox fault: its name, the specification handed to falha, and the timeout handed to usar.
struct Falha {
    const char *nome;
    const char *especificacao;
    int timeOutMs;
};

TEST_P(FalhasTest, SlowAnswer500AndMalformedXml)
{
    // The slow case waits 3000 ms against a 1000 ms timeout, so the answer comes too late.
    const Falha falhas[] = {
        {"slow", "tipo=latencia,alvo=ambos,ms=3000", 1000},
        {"http 500", "tipo=http500,alvo=ambos", 10000},
        {"malformed xml", "tipo=xml-malformado,alvo=ambos", 10000},
    };
    for (const Falha &f : falhas) {
        SCOPED_TRACE(f.nome);
        // Each fault on a database of its own.
        TearDown();
        SetUp();
        // A new sandbox per fault, so one fault specification does not carry over to the next.
        m_sandbox = std::make_unique<Sandbox>();
        const qint64 id = fechada();
        // usar comes before falha, as in every test here.
        m_sandbox->usar(f.timeOutMs);
        m_sandbox->falha(f.especificacao);
        EXPECT_FALSE(enviarComFalha(id).isEmpty());
        depoisDaFalha(id);
    }
}

REINF_INSTANTIATE_BACKENDS(FalhasTest);

} // namespace
} // namespace reinf::service::test
