// Reception and consult over real TLS: which lots are received, the asynchronous consult sequence,
// client certificates, and the return documents against the official XSDs.
// GCC 12 reports a false "maybe-uninitialized" inside <regex> at -O1 with the address sanitizer.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "SandboxTestKit.h"

#include "EventRules.h"
#include "TestCa.h"
#include "support/TestEnv.h"

#include <regex>
#include <thread>

using namespace reinf::sandbox;
using namespace reinf::sandbox::test;

namespace {

// No SetUp here: each test calls iniciar itself, some with a config of their own.
class Recepcao : public SandboxFixture {};

// One reception case: the body and Content-Type sent, the HTTP status and cdResposta expected, and
// for a refused lot its occurrence code.
struct CasoLote {
    const char *nome;
    std::string corpo;
    std::string contentType;
    long http;
    int cdResposta;
    const char *ocorrencia;   // expected lot occurrence code, or null
};

// Builds a valid lot, then swaps the Id of its first evento element. p + 12 skips the 12
// characters of <evento Id=", and the 36 characters replaced match the length of the event ids in
// EventIdCompositionIsChecked. The signed event keeps its own id, so the two no longer match.
std::string loteComIdTrocado()
{
    std::string l = lote({assinar(r1000Inclusao())});
    const size_t p = l.find("<evento Id=\"ID");
    l.replace(p + 12, 36, novoId());
    return l;
}

} // namespace

TEST_F(Recepcao, LotsAreReceivedOrRefusedWithTheManualsCodes)
{
    iniciar();
    const std::string r1000 = assinar(r1000Inclusao());
    // The vector's copies are each replaced by a new signature, so all 51 events have their own
    // ids.
    std::vector<std::string> cinquentaEUm(51, r1000);
    for (auto &e : cinquentaEUm)
        e = assinar(r1000Inclusao());
    std::string semIde = lote({r1000});
    // Cuts from <ideContribuinte> up to, but not including, <eventos>, so the lot lacks the block
    // that case "lot against its XSD" needs missing.
    semIde.erase(semIde.find("<ideContribuinte>"), semIde.find("<eventos>") - semIde.find("<ideContribuinte>"));

    // Accepted lots answer 201 with cdResposta 1 and a protocol. Refused lots answer 415 for a
    // body that is not XML or has the wrong media type, and 422 for the other cases, always with
    // cdResposta 7 and an occurrence code.
    const std::vector<CasoLote> casos = {
        {"valid", lote({r1000}), "application/xml", 201, 1, nullptr},
        {"valid with charset", lote({assinar(r1000Inclusao())}), "application/xml; charset=utf-8", 201, 1, nullptr},
        {"not xml", "isto não é XML", "application/xml", 415, 7, "MS0001"},
        {"wrong media type", lote({r1000}), "text/plain", 415, 7, "MS0001"},
        {"lot against its XSD", semIde, "application/xml", 422, 7, "MS0001"},
        {"51 events", lote(cinquentaEUm), "application/xml", 422, 7, "MS0002"},
        {"event of another contributor", lote({assinar(r1000Inclusao("2024-01", "99", "X", 2, "87654321"))}),
         "application/xml", 422, 7, "MS0003"},
        {"lot Id differs from event id", loteComIdTrocado(), "application/xml", 422, 7, "MS0005"},
        {"certificate of another company", lote({assinar(r1000Inclusao("2024-01", "99", "X", 2, "87654321"))}, "87654321"),
         "application/xml", 422, 7, "MS0004"},
    };
    // A protocol is "2.", six digits, a dot and a number, as in the "2.202612.1" other tests
    // consult.
    const std::regex protocolo(R"(2\.[0-9]{6}\.[0-9]+)");
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        const Resposta r = cliente->post("/recepcao/lotes", c.corpo, c.contentType);
        ASSERT_EQ(r.rc, CURLE_OK) << r.erro;
        EXPECT_EQ(r.status, c.http) << r.corpo;
        const RetornoLote ret = lerRetorno(r.corpo);
        EXPECT_EQ(ret.cdResposta, c.cdResposta);
        if (c.ocorrencia) {
            EXPECT_NE(std::find(ret.ocorrencias.begin(), ret.ocorrencias.end(), c.ocorrencia), ret.ocorrencias.end())
                << r.corpo;
        } else {
            EXPECT_TRUE(std::regex_match(ret.protocolo, protocolo)) << ret.protocolo;
        }
        const auto erros = errosDeSchema(r.corpo);
        // The streamed message is built only on failure, so front() is read only when an error
        // exists.
        EXPECT_TRUE(erros.empty()) << erros.front();
    }
}

TEST_F(Recepcao, ConsultAnswersProcessingThenResultWithSignedR9001)
{
    iniciar(configTeste(400));
    const std::string evento = assinar(r1000Inclusao());
    const Resposta rec = cliente->post("/recepcao/lotes", lote({evento}));
    ASSERT_EQ(rec.status, 201);
    const std::string prot = lerRetorno(rec.corpo).protocolo;

    // The first consult, made right after reception, must find the lot still processing:
    // cdResposta 1 and no events.
    long status = 0;
    RetornoLote primeiro = consultar(prot, &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(primeiro.cdResposta, 1);
    EXPECT_TRUE(primeiro.eventos.empty());

    RetornoLote fim;
    std::string corpo;
    // Polls every 10 ms, at most 400 times, until the result is 2.
    for (int i = 0; i < 400 && fim.cdResposta != 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        corpo = cliente->get("/consulta/lotes/" + prot).corpo;
        fim = lerRetorno(corpo);
    }
    ASSERT_EQ(fim.cdResposta, 2) << corpo;
    ASSERT_EQ(fim.eventos.size(), 1u);
    const RetornoEvento &ev = fim.eventos.front();
    // The returned event is tied to the sent one by its id.
    EXPECT_EQ(ev.id, idDe(evento));
    EXPECT_EQ(ev.elemento, "evtTotal");
    EXPECT_EQ(ev.cdRetorno, 0);
    // The receipt has five dash-separated parts with 02 and 1000 fixed, the shape formatarRecibo
    // builds.
    EXPECT_TRUE(std::regex_match(ev.recibo, std::regex(R"([0-9]{1,18}-02-1000-[0-9]{4}-[0-9]{1,18})"))) << ev.recibo;
    const auto erros = errosDeSchema(corpo);
    EXPECT_TRUE(erros.empty()) << erros.front();
    // The return document's signature verifies against the sandbox's CA file.
    EXPECT_TRUE(assinaturaRetornoValida(ev.documento, servidor->arquivoCa()));

    // The same document with one byte changed no longer verifies.
    std::string adulterado = ev.documento;
    // SUCESSO with its last letter O replaced by the digit zero: same length, one byte different.
    adulterado.replace(adulterado.find("SUCESSO"), 7, "SUCESS0");
    EXPECT_FALSE(assinaturaRetornoValida(adulterado, servidor->arquivoCa()));
}

TEST_F(Recepcao, UnknownOrMalformedProtocolIsAnsweredWithItsCode)
{
    iniciar();
    long status = 0;
    // The raw body is fetched separately because consultar hands back only the parsed result.
    const std::string corpo404 = cliente->get("/consulta/lotes/2.202612.999999").corpo;
    RetornoLote r = consultar("2.202612.999999", &status);
    EXPECT_EQ(status, 404);
    EXPECT_EQ(r.cdResposta, 9);
    EXPECT_TRUE(errosDeSchema(corpo404).empty());
    // A protocol without the protocol's shape is answered 422 with cdResposta 8 and MS0010, unlike
    // the well-formed but unknown protocol above (404, cdResposta 9).
    r = consultar("abc", &status);
    EXPECT_EQ(status, 422);
    EXPECT_EQ(r.cdResposta, 8);
    EXPECT_EQ(r.ocorrencias, std::vector<std::string>{"MS0010"});
}

TEST_F(Recepcao, ClientCertificateMissingOrUntrustedGets496Or495)
{
    iniciar();
    // A certificate from a CA the sandbox does not trust.
    const QString dir = reinf::test::tempDir();
    // A second CA in its own folder, separate from the one the sandbox trusts.
    const ArquivosCa outra = garantirCa((dir + "/outra").toStdString());
    const std::string pfx = (dir + "/estranho.pfx").toStdString();
    // A client certificate issued by that CA, stored in a PFX with the password "x".
    emitirCertificadoCliente(outra, "ESTRANHA LTDA:12345678000195", (dir + "/c.pem").toStdString(),
                             (dir + "/k.pem").toStdString(), pfx, "x");

    // With no client certificate at all, the TLS handshake still completes (rc is CURLE_OK). The
    // refusal comes as HTTP 496 with a schema-valid body.
    Cliente semCert(servidor->url(), servidor->arquivoCa(), CertCliente{});
    Resposta r = semCert.post("/recepcao/lotes", lote({assinar(r1000Inclusao())}));
    ASSERT_EQ(r.rc, CURLE_OK) << r.erro;
    EXPECT_EQ(r.status, 496);
    EXPECT_TRUE(errosDeSchema(r.corpo).empty());

    // A certificate the sandbox does not trust also gets a completed handshake, and is answered
    // 495 with cdResposta 8.
    Cliente estranho(servidor->url(), servidor->arquivoCa(), CertCliente{pfx, "x"});
    r = estranho.get("/consulta/lotes/2.202612.1");
    ASSERT_EQ(r.rc, CURLE_OK) << r.erro;
    EXPECT_EQ(r.status, 495);
    EXPECT_EQ(lerRetorno(r.corpo).cdResposta, 8);
}

TEST_F(Recepcao, TlsRefuseModeEndsTheHandshake)
{
    SandboxConfig c = configTeste();
    // In this mode a client without a certificate is cut off during the handshake, so no HTTP
    // status comes back. The test accepts any of three libcurl errors.
    c.recusarNoHandshake = true;
    iniciar(c);
    Cliente semCert(servidor->url(), servidor->arquivoCa(), CertCliente{});
    const Resposta r = semCert.get("/_sandbox/stats");
    EXPECT_TRUE(r.rc == CURLE_SSL_CONNECT_ERROR || r.rc == CURLE_RECV_ERROR || r.rc == CURLE_SEND_ERROR) << r.erro;
    // The fixture's cliente still gets an answer from the same server.
    EXPECT_EQ(cliente->get("/_sandbox/stats").status, 200);
}

TEST_F(Recepcao, OneConnectionIsReusedAcrossRequests)
{
    iniciar();
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(cliente->post("/recepcao/lotes", lote({assinar(r1000Inclusao())})).status, 201);
    const std::string stats = cliente->get("/_sandbox/stats").corpo;
    // The trailing comma keeps a count such as 10 or 11 from matching.
    EXPECT_NE(stats.find("\"conexoes\":1,"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"handshakesTls\":1,"), std::string::npos) << stats;
    // All eight lots went over one connection and one TLS handshake.
    EXPECT_NE(stats.find("\"recebidos\":8"), std::string::npos) << stats;
}

TEST(SandboxUnidades, EventIdCompositionIsChecked)
{
    // ok says whether conferirComposicaoId must find no problem, that is, return an empty result.
    struct Caso { const char *id; int tpInsc; const char *nr; bool ok; };
    const Caso casos[] = {
        {"ID1000000123456782024051510300000001", 1, "12345678", true},
        {"ID1123456780001952024051510300000001", 1, "12345678000195", true},
        {"ID2000000123456782024051510300000001", 1, "12345678", false},   // tpInsc
        {"ID1000000876543212024051510300000001", 1, "12345678", false},   // inscription
        {"ID1000000123456782024133110300000001", 1, "12345678", false},   // month 13
        {"ID100000012345678202405151030000001", 1, "12345678", false},    // 35 characters
    };
    for (const auto &c : casos)
        EXPECT_EQ(conferirComposicaoId(c.id, c.tpInsc, c.nr).empty(), c.ok) << c.id;
    // formatarRecibo builds the five-part receipt shape also checked in the consult test.
    EXPECT_TRUE(std::regex_match(formatarRecibo(42, 2, "R-2010", "2404"),
                                 std::regex(R"([0-9]{1,18}-[0-9]{2}-[0-9]{4}-[0-9]{4}-[0-9]{1,18})")));
}
