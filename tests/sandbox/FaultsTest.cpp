// Faults on demand, set through the admin endpoint, and the launcher of the sandbox program.
#include "SandboxTestKit.h"

#include "Faults.h"
#include "SandboxProcess.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>

using namespace reinf::sandbox;
using namespace reinf::sandbox::test;

namespace {

// Each test first starts the sandbox through the fixture's iniciar(); cliente and servidor below
// come from SandboxFixture.
class Falhas : public SandboxFixture {
protected:
    void SetUp() override { iniciar(); }
    // Posts a fault spec, in text or JSON form, to the admin endpoint; status 201 means it was
    // accepted. An ASSERT inside a helper returns only from the helper, so the test continues
    // after a rejected spec.
    void falha(const std::string &espec)
    {
        const Resposta r = cliente->post("/_sandbox/faults", espec, "text/plain");
        ASSERT_EQ(r.status, 201) << r.corpo;
    }
    // One lot with a single signed R-1000 inclusion, sent to reception. Every case here uses it as
    // the request that meets the fault.
    Resposta enviar() { return cliente->post("/recepcao/lotes", lote({assinar(r1000Inclusao())})); }
};

struct CasoFalha {
    const char *espec;
    CURLcode rc;          // CURLE_OK when an HTTP answer is expected
    // Compared only when rc is CURLE_OK, since a transfer error leaves no status worth checking.
    long http;
    bool corpoXml;        // body is well-formed XML
    int cdResposta;       // -1: not checked
};

} // namespace

TEST_F(Falhas, EachFaultAffectsTheNextReceptionOnly)
{
    // cd99 still answers 500 but with a well-formed body carrying cdResposta 99. xml-malformado
    // keeps status 201 and spoils only the body. latencia delays the answer by 50 ms and leaves it
    // normal (cdResposta 1). truncado sends a 201 status line but cuts the body, which libcurl
    // reports as CURLE_PARTIAL_FILE.
    const std::vector<CasoFalha> casos = {
        {"tipo=http500,alvo=recepcao,vezes=1", CURLE_OK, 500, false, -1},
        {"tipo=http503,alvo=recepcao,vezes=1", CURLE_OK, 503, false, -1},
        {"{\"tipo\":\"cd99\",\"alvo\":\"recepcao\",\"vezes\":1}", CURLE_OK, 500, true, 99},
        {"tipo=xml-malformado,alvo=recepcao,vezes=1", CURLE_OK, 201, false, -1},
        {"tipo=latencia,ms=50,alvo=recepcao,vezes=1", CURLE_OK, 201, true, 1},
        {"tipo=truncado,alvo=recepcao,vezes=1", CURLE_PARTIAL_FILE, 201, false, -1},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.espec);
        falha(c.espec);
        const Resposta r = enviar();
        EXPECT_EQ(r.rc, c.rc) << r.erro;
        if (c.rc == CURLE_OK) {
            EXPECT_EQ(r.status, c.http);
        }
        // lerRetorno sets xmlValido to whether the body parsed.
        const RetornoLote ret = lerRetorno(r.corpo);
        EXPECT_EQ(ret.xmlValido, c.corpoXml) << r.corpo;
        if (c.cdResposta >= 0) {
            EXPECT_EQ(ret.cdResposta, c.cdResposta);
        }
        if (c.corpoXml) {
            const auto erros = errosDeSchema(r.corpo);
            // The streamed message is built only when the check fails, so front() is read only
            // when erros has an entry.
            EXPECT_TRUE(erros.empty()) << erros.front();
        }
        // Used up: the next request is normal.
        EXPECT_EQ(enviar().status, 201);
    }
}

TEST_F(Falhas, DroppedConnectionGivesNoAnswer)
{
    // On a fresh connection: libcurl silently retries a request whose reused connection died.
    falha("tipo=queda,alvo=recepcao,vezes=1");
    // A new Cliente opens its own connection, unlike the fixture's cliente, which may reuse one.
    Cliente novo(servidor->url(), servidor->arquivoCa());
    const Resposta r = novo.post("/recepcao/lotes", lote({assinar(r1000Inclusao())}));
    // The server closed the connection without sending a byte.
    EXPECT_EQ(r.rc, CURLE_GOT_NOTHING) << r.erro;
    // vezes=1 is used up, so the same client's next request succeeds.
    EXPECT_EQ(novo.post("/recepcao/lotes", lote({assinar(r1000Inclusao())})).status, 201);
}

TEST_F(Falhas, NoAnswerMakesTheClientTimeOut)
{
    // The consult answer is held for 1500 ms, while the client waits only 300 ms.
    falha("tipo=sem-resposta,ms=1500,alvo=consulta,vezes=1");
    cliente->timeoutMs(300);
    const Resposta r = cliente->get("/consulta/lotes/2.202612.1");
    EXPECT_EQ(r.rc, CURLE_OPERATION_TIMEDOUT) << r.erro;
    // The timeout is restored before the next request so that request is not bound by the 300 ms
    // limit.
    cliente->timeoutMs(10000);
    EXPECT_EQ(enviar().status, 201);
}

TEST_F(Falhas, FaultWithoutCountStaysUntilCleared)
{
    // Without vezes, the fault applies to every consult until it is removed.
    falha("tipo=http503,alvo=consulta");
    EXPECT_EQ(cliente->get("/consulta/lotes/2.202612.99999").status, 503);
    EXPECT_EQ(cliente->get("/consulta/lotes/2.202612.99999").status, 503);
    EXPECT_EQ(enviar().status, 201);   // reception is another target
    // DELETE on the admin endpoint clears all faults; the consult then gets the real 404 for a lot
    // that does not exist.
    EXPECT_EQ(cliente->del("/_sandbox/faults").status, 200);
    EXPECT_EQ(cliente->get("/consulta/lotes/2.202612.99999").status, 404);
}

TEST_F(Falhas, Ms0008OnConsultLeavesTheStoredResult)
{
    // A first lot with the R-1000 inclusion, processed to cdResposta 2, gives the alteration below
    // something to alter.
    const RetornoLote l = enviarEProcessar({assinar(r1000Inclusao())});
    ASSERT_EQ(l.cdResposta, 2);
    const std::string prot = lerRetorno(cliente->post("/recepcao/lotes", lote({assinar(r1000Alteracao("2024-01", "03"))})).corpo).protocolo;
    RetornoLote ok;
    // Polls until the lot is processed, at most 1000 times so the test cannot hang; the ASSERT
    // after the loop reports a lot that never finished.
    for (int i = 0; i < 1000 && ok.cdResposta != 2; ++i)
        ok = consultar(prot);
    ASSERT_EQ(ok.cdResposta, 2);

    // The faulted consult answers 3 with a single event coded MS0008 and a schema-valid body. The
    // stored result is untouched, so the next consult returns 2 again.
    falha("tipo=ms0008,alvo=consulta,vezes=1");
    const Resposta r = cliente->get("/consulta/lotes/" + prot);
    const RetornoLote comFalha = lerRetorno(r.corpo);
    EXPECT_EQ(comFalha.cdResposta, 3);
    ASSERT_EQ(comFalha.eventos.size(), 1u);
    EXPECT_EQ(comFalha.eventos.front().codigos, std::vector<std::string>{"MS0008"});
    EXPECT_TRUE(errosDeSchema(r.corpo).empty());
    EXPECT_EQ(consultar(prot).cdResposta, 2);

    // On reception, the lot's events themselves are refused with MS0008.
    falha("tipo=ms0008,alvo=recepcao,vezes=1");
    const RetornoLote recusado = enviarEProcessar({assinar(r1000Alteracao("2024-01", "99"))});
    ASSERT_EQ(recusado.eventos.size(), 1u);
    EXPECT_EQ(recusado.eventos.front().codigos, std::vector<std::string>{"MS0008"});
}

TEST_F(Falhas, ReplayServesRecordedDocumentsInOrder)
{
    const QString dir = reinf::test::tempDir() + "/replay";
    QDir().mkpath(dir);
    QFile amostra(QStringLiteral(SANDBOX_TEST_DIR "/data/retorno-lote-r9001.xml"));
    ASSERT_TRUE(amostra.open(QIODevice::ReadOnly));
    const QByteArray gravado = amostra.readAll();
    // Two recorded answers: 01.xml is the sample as read, and 02.xml is a copy with cdResposta 9.
    QFile f1(dir + "/01.xml"), f2(dir + "/02.xml");
    ASSERT_TRUE(f1.open(QIODevice::WriteOnly));
    f1.write(gravado);
    f1.close();
    ASSERT_TRUE(f2.open(QIODevice::WriteOnly));
    // replace() changes the array in place, so it works on a copy and gravado stays intact for the
    // byte comparison below.
    f2.write(QByteArray(gravado).replace("<cdResposta>2</cdResposta>", "<cdResposta>9</cdResposta>"));
    f2.close();

    // pasta names the folder whose files the consult serves, one file per request.
    falha("tipo=replay,alvo=consulta,pasta=" + dir.toStdString());
    Resposta r = cliente->get("/consulta/lotes/2.202405.1234567");
    EXPECT_EQ(r.status, 200);
    // The first file is served byte for byte.
    EXPECT_EQ(QByteArray::fromStdString(r.corpo), gravado);
    r = cliente->get("/consulta/lotes/2.202405.1234567");
    // The second file's cdResposta 9 comes with status 404, the same status an unknown lot gets.
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(lerRetorno(r.corpo).cdResposta, 9);
    // Folder used up: the real answer again (no such lot here).
    r = cliente->get("/consulta/lotes/2.202405.1234567");
    EXPECT_EQ(r.status, 404);
    // Once every file has been served, the fault is gone from the list.
    EXPECT_EQ(cliente->get("/_sandbox/faults").corpo, "{\"falhas\":[]}");
}

TEST_F(Falhas, AdminRejectsBadSpecsAndResetClearsEverything)
{
    // Each of these is refused with 400: an unknown tipo, a spec with no tipo, and a replay whose
    // folder does not exist.
    EXPECT_EQ(cliente->post("/_sandbox/faults", "tipo=explodir", "text/plain").status, 400);
    EXPECT_EQ(cliente->post("/_sandbox/faults", "alvo=recepcao", "text/plain").status, 400);
    EXPECT_EQ(cliente->post("/_sandbox/faults", "tipo=replay,pasta=/nao/existe", "text/plain").status, 400);
    ASSERT_EQ(enviarEProcessar({assinar(r1000Inclusao())}).cdResposta, 2);
    // A lasting fault and an accepted R-1000 are both in place before the reset.
    falha("tipo=http500");
    EXPECT_EQ(cliente->post("/_sandbox/reset", "", "text/plain").status, 200);
    // After the reset the same R-1000 inclusion is accepted again. The reset removed both the
    // fault and the earlier R-1000, which would otherwise refuse a second inclusion with MS1011
    // (see RulesTest).
    const RetornoEvento r = enviarUm(assinar(r1000Inclusao()));   // no fault, no earlier R-1000
    EXPECT_EQ(r.cdRetorno, 0);
}

TEST(SandboxFaultSpec, TextAndJsonFormsAreEquivalent)
{
    // The same fault written in both forms must describe itself the same way.
    const Falha a = interpretarFalha("tipo=sem-resposta,alvo=consulta,vezes=3");
    const Falha b = interpretarFalha(R"({"tipo":"sem-resposta","alvo":"consulta","vezes":3})");
    EXPECT_EQ(a.descricao(), b.descricao());
    EXPECT_EQ(a.ms, 30000);   // default hang
    // A negative count and an unknown key are both refused with std::invalid_argument.
    EXPECT_THROW(interpretarFalha("tipo=http500,vezes=-1"), std::invalid_argument);
    EXPECT_THROW(interpretarFalha("tipo=http500,cor=azul"), std::invalid_argument);
}

TEST(SandboxProcesso, LaunchesTheProgramOnAFreePortAndStopsIt)
{
    // Runs the sandbox program as a separate process, with the client CA file passed on its
    // command line.
    SandboxProcess sb({"--quiet", "--delay-ms", "0", "--client-ca",
                       reinf::test::dataDir() + "/certs/teste-12345678000195-cert.pem"});
    sb.iniciar();
    ASSERT_TRUE(sb.rodando());
    // iniciar() chose the port; any value above zero shows that one was bound.
    EXPECT_GT(sb.porta(), 0);
    EXPECT_TRUE(QFile::exists(sb.arquivoCa()));
    // The client trusts the program's own CA file, so the TLS handshake succeeds against it.
    Cliente c(sb.url().toStdString(), sb.arquivoCa().toStdString());
    const Resposta r = c.post("/recepcao/lotes", lote({assinar(r1000Inclusao())}));
    EXPECT_EQ(r.status, 201) << r.erro;
    // After parar() the process is no longer running.
    sb.parar();
    EXPECT_FALSE(sb.rodando());
}
