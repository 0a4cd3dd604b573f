// The lot client over real TLS on loopback: connection reuse, certificate and trust failures,
// time-outs and retries, the HTTP codes of the lot service, and bodies that cannot be used.
#include "ServidorTeste.h"

#include "platform/reinfxml/Certificate.h"
#include "platform/reinfxml/LoteCliente.h"
#include "platform/reinfxml/LoteEnvio.h"
#include "platform/reinfxml/LoteTransporte.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

using namespace reinf::xml;
using reinf::test::lerDado;
using reinf::test::pki;
using reinf::test::ServidorLote;

namespace {

// Loads a new Certificate object from the project PFX on each call; the reuse test relies on a new
// object carrying the same certificate.
std::shared_ptr<const Certificate> certificadoCliente()
{
    return Certificate::fromFile(pki().clientePfx, Segredo(pki().clienteSenha));
}

// One attempt by default, so failures are not retried unless a case raises tentativas; the 3 s
// time-out and the generated CA suit the loopback server.
ConfigTransporte configPadrao()
{
    ConfigTransporte c;
    c.timeoutMs = 3000;
    c.tentativas = 1;
    c.intervaloTentativasMs = 10;
    c.arquivoCA = pki().caPem;
    return c;
}

QByteArray loteExemplo() { return lerDado(QStringLiteral("lote-envio-r2010.xml")); }

// The fixture is read once when the handler is built and captured by value; an empty fixture name
// gives a status with no body.
ServidorLote::Handler responde(int status, const QString &fixture)
{
    const std::string corpo = fixture.isEmpty() ? std::string() : lerDado(QStringLiteral("retornos/") + fixture).toStdString();
    return [status, corpo](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        if (!corpo.empty())
            res.set_content(corpo, "application/xml");
    };
}

// Plain-text answers let the cases send bodies that are not XML or are empty.
ServidorLote::Handler respondeTexto(int status, const std::string &corpo)
{
    return [status, corpo](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        res.set_content(corpo, "text/plain");
    };
}

} // namespace

// Four rounds of one reception and one consult give eight requests; a single client port on the
// server and one opened connection on the client show that the connection was reused throughout.
TEST(Transporte, SendsAndConsultsOverOneReusedConnection)
{
    ServidorLote srv;
    srv.aoReceber(responde(201, QStringLiteral("recepcao-em-processamento.xml")));
    srv.aoConsultar(responde(200, QStringLiteral("retorno-lote-r9001.xml")));
    TransporteHttps t;
    t.configurar(configPadrao(), certificadoCliente());

    for (int i = 0; i < 4; ++i) {
        const RespostaLote r = receberLote(t, srv.urlRecepcao(), loteExemplo());
        EXPECT_EQ(r.httpStatus, 201);
        EXPECT_EQ(r.retorno.lote.Status.cdResposta, 1);
        EXPECT_EQ(r.retorno.lote.Status.cdStatus, 2);
        EXPECT_EQ(r.retorno.lote.dadosRecepcaoLote.protocoloEnvio, QStringLiteral("2.202405.1234567"));
        // retWS carries the raw response body byte for byte.
        EXPECT_EQ(r.retWS.toUtf8(), lerDado(QStringLiteral("retornos/recepcao-em-processamento.xml")));
        EXPECT_EQ(srv.ultimoContentType(), QStringLiteral("application/xml"));
        EXPECT_EQ(srv.ultimoCorpo(), loteExemplo());

        // The consult URL is the base plus the protocol returned by the reception above.
        const RespostaConsulta c = consultarLote(t, srv.urlConsultaBase() + QStringLiteral("/2.202405.1234567"));
        EXPECT_TRUE(c.ok) << c.erro.toStdString();
        EXPECT_EQ(c.retorno.lote.Status.cdStatus, 0);
        EXPECT_EQ(srv.ultimoPath(), QStringLiteral("/consulta/lotes/2.202405.1234567"));
        ASSERT_EQ(c.retorno.lote.evento.size(), 1u);
        EXPECT_EQ(c.retorno.lote.evento[0].evtTotal.infoRecEv.nrRecArqBase, QStringLiteral("98765-02-2010-2404-98765"));

        // What DescarregarCertificado leads to: the same certificate loaded again keeps the connection.
        t.configurar(configPadrao(), certificadoCliente());
    }
    EXPECT_EQ(srv.requisicoes(), 8);
    EXPECT_EQ(srv.conexoes(), 1);
    EXPECT_EQ(t.conexoesAbertas(), 1);

    // Another certificate must not ride on the connection opened with the first one.
    t.configurar(configPadrao(), Certificate::fromFile(pki().outroPfx, Segredo(pki().outroSenha)));
    EXPECT_THROW(receberLote(t, srv.urlRecepcao(), loteExemplo()), ErroTransporte);
    EXPECT_EQ(srv.requisicoes(), 8);
}

TEST(Transporte, ConnectionClosedByTheServerWhileIdleIsReopened)
{
    // With a 1 s keep-alive, the 1.6 s pause outlasts it, so the second send must open a new
    // connection: two requests, two connections opened by the client.
    ServidorLote srv(1);
    srv.aoReceber(responde(201, QStringLiteral("recepcao-em-processamento.xml")));
    TransporteHttps t;
    t.configurar(configPadrao(), certificadoCliente());
    EXPECT_EQ(receberLote(t, srv.urlRecepcao(), loteExemplo()).retorno.lote.Status.cdStatus, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));   // the server drops the idle connection
    EXPECT_EQ(receberLote(t, srv.urlRecepcao(), loteExemplo()).retorno.lote.Status.cdStatus, 2);
    EXPECT_EQ(srv.requisicoes(), 2);
    EXPECT_EQ(t.conexoesAbertas(), 2);
}

// Each case changes the default config, the certificate or the URL, and runs on a new transport so
// no earlier connection carries over.
TEST(Transporte, TlsAndConnectionFailuresAreNamed)
{
    ServidorLote srv;
    srv.aoReceber(responde(201, QStringLiteral("recepcao-em-processamento.xml")));
    srv.aoConsultar(responde(200, QStringLiteral("retorno-lote-r9001.xml")));
    // A port with nothing listening, for the refused-connection case.
    const int fechada = reinf::test::portaLivre();

    struct Caso {
        const char *nome;
        std::function<void(ConfigTransporte &, std::shared_ptr<const Certificate> &, QString &)> preparar;
        FalhaTransporte falha;
        const char *trecho;
    } casos[] = {
        {"certificado do cliente recusado",
         [](ConfigTransporte &, std::shared_ptr<const Certificate> &c, QString &) {
             c = Certificate::fromFile(pki().outroPfx, Segredo(pki().outroSenha));
         },
         FalhaTransporte::CertificadoRecusado, "certificado digital do contribuinte não foi aceito"},
        {"servidor não confiável",
         [](ConfigTransporte &cfg, std::shared_ptr<const Certificate> &, QString &) { cfg.arquivoCA.clear(); },
         FalhaTransporte::ServidorNaoConfiavel, "não é confiável"},
        {"conexão recusada",
         [fechada](ConfigTransporte &cfg, std::shared_ptr<const Certificate> &, QString &url) {
             // Three attempts against the closed port; the failure kind and message must be the
             // same as for one.
             cfg.tentativas = 3;
             url = QStringLiteral("https://127.0.0.1:%1/recepcao/lotes").arg(fechada);
         },
         FalhaTransporte::ConexaoRecusada, "Conexão recusada"},
        {"somente https",
         [&srv](ConfigTransporte &, std::shared_ptr<const Certificate> &, QString &url) {
             // An http URL to the live server is rejected as an invalid address without sending
             // anything.
             url = QStringLiteral("http://127.0.0.1:%1/recepcao/lotes").arg(srv.porta());
         },
         FalhaTransporte::EnderecoInvalido, "somente HTTPS"},
    };
    for (const Caso &c : casos) {
        ConfigTransporte cfg = configPadrao();
        std::shared_ptr<const Certificate> cert = certificadoCliente();
        QString url = srv.urlRecepcao();
        c.preparar(cfg, cert, url);
        TransporteHttps t;
        t.configurar(cfg, cert);
        try {
            receberLote(t, url, loteExemplo());
            ADD_FAILURE() << c.nome << ": enviado";
        } catch (const ErroTransporte &e) {
            EXPECT_EQ(e.falha(), c.falha) << c.nome << ": " << e.detail().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.trecho))) << c.nome << ": " << e.message().toStdString();
            EXPECT_FALSE(e.detail().isEmpty()) << c.nome;
        }
        // The consult reports the same failure as a reason instead of raising.
        const RespostaConsulta r = consultarLote(t, url.replace(QStringLiteral("recepcao/lotes"), QStringLiteral("consulta/lotes/1.2")));
        EXPECT_FALSE(r.ok) << c.nome;
        EXPECT_TRUE(r.erro.contains(QString::fromUtf8(c.trecho))) << c.nome << ": " << r.erro.toStdString();
    }
    // No case reaches a handler, so the server counts zero requests.
    EXPECT_EQ(srv.requisicoes(), 0);
}

// A refused connection sends nothing, so all three attempts run and the message counts them.
TEST(Transporte, ConnectionRefusedIsRetriedBecauseNothingWasSent)
{
    TransporteHttps t;
    ConfigTransporte cfg = configPadrao();
    cfg.tentativas = 3;
    t.configurar(cfg, certificadoCliente());
    try {
        receberLote(t, QStringLiteral("https://127.0.0.1:%1/recepcao/lotes").arg(reinf::test::portaLivre()), loteExemplo());
        FAIL();
    } catch (const ErroTransporte &e) {
        EXPECT_FALSE(e.requisicaoEnviada());
        EXPECT_TRUE(e.message().contains(QStringLiteral("(3 tentativas)"))) << e.message().toStdString();
    }
}

TEST(Transporte, TimeOutNeverResendsALotButRetriesAConsult)
{
    ServidorLote srv;
    srv.aoReceber(responde(201, QStringLiteral("recepcao-em-processamento.xml")));
    TransporteHttps t;
    ConfigTransporte cfg = configPadrao();
    cfg.tentativas = 2;
    t.configurar(cfg, certificadoCliente());
    receberLote(t, srv.urlRecepcao(), loteExemplo());   // connection up, so the next lot goes out at once

    // Sleeps 900 ms, far past the 250 ms time-out set below, so the client gives up after the
    // request was written.
    auto lento = [](const httplib::Request &, httplib::Response &res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        res.status = 200;
        res.set_content(lerDado(QStringLiteral("retornos/retorno-lote-r9001.xml")).toStdString(), "application/xml");
    };
    srv.aoReceber(lento);
    srv.aoConsultar(lento);
    cfg.timeoutMs = 250;
    t.configurar(cfg, certificadoCliente());

    // A lot that timed out after being sent is not repeated even with two attempts: the message
    // warns it may have arrived and names no attempt count.
    try {
        receberLote(t, srv.urlRecepcao(), loteExemplo());
        FAIL();
    } catch (const ErroTransporte &e) {
        EXPECT_EQ(e.falha(), FalhaTransporte::TempoEsgotado);
        EXPECT_TRUE(e.requisicaoEnviada());
        EXPECT_TRUE(e.message().contains(QStringLiteral("250 ms"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("pode ter sido recebido"))) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral("tentativas"))) << e.message().toStdString();
    }
    // Give a wrong resend every chance to arrive before counting.
    for (int i = 0; i < 300 && srv.requisicoes() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The warm-up send plus the timed-out lot make 2; a wrong resend would show up as 3 once the
    // slow handler has finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(srv.requisicoes(), 2);

    // A consult is safe to repeat, so both attempts run and both time out.
    const RespostaConsulta r = consultarLote(t, srv.urlConsultaBase() + QStringLiteral("/1.2"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.erro.contains(QStringLiteral("Tempo esgotado após 250 ms"))) << r.erro.toStdString();
    EXPECT_TRUE(r.erro.contains(QStringLiteral("(2 tentativas)"))) << r.erro.toStdString();

    // After the dropped connections the same transport works again.
    srv.aoConsultar(responde(200, QStringLiteral("retorno-lote-r9001.xml")));
    cfg.timeoutMs = 3000;
    t.configurar(cfg, certificadoCliente());
    EXPECT_TRUE(consultarLote(t, srv.urlConsultaBase() + QStringLiteral("/1.2")).ok);
}

// Each case must raise the server count by exactly one, so even with three attempts no answered
// reception is sent again.
TEST(Transporte, ReceptionAnswersAsTheLotManualListsThem)
{
    ServidorLote srv;
    TransporteHttps t;
    ConfigTransporte cfg = configPadrao();
    cfg.tentativas = 3;   // a reception is never repeated once the server answered
    t.configurar(cfg, certificadoCliente());

    struct Caso {
        const char *nome;
        ServidorLote::Handler h;
        const char *erro;   // nullptr: a lot return comes back
    } casos[] = {
        {"500 com identificador", responde(500, QStringLiteral("erro-interno.xml")), "HTTP 500: erro interno"},
        {"415", respondeTexto(415, "Unsupported Media Type"), "HTTP 415"},
        {"495", respondeTexto(495, ""), "não aceitou o certificado digital"},
        {"496", respondeTexto(496, ""), "HTTP 496"},
        {"503 sem corpo", respondeTexto(503, ""), "HTTP 503"},
        {"201 com código 99", responde(201, QStringLiteral("erro-interno.xml")), "Erro interno na EFD-Reinf ao receber"},
        {"201 com código de consulta", responde(201, QStringLiteral("retorno-lote-r9001.xml")), "código desconhecido"},
        {"201 não XML", respondeTexto(201, "OK"), "não é XML"},
        {"422 recusado", responde(422, QStringLiteral("recepcao-recusado.xml")), nullptr},
    };
    int esperadas = 0;
    for (const Caso &c : casos) {
        srv.aoReceber(c.h);
        ++esperadas;
        if (c.erro) {
            try {
                receberLote(t, srv.urlRecepcao(), loteExemplo());
                ADD_FAILURE() << c.nome << ": aceito";
            } catch (const reinf::Error &e) {
                EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.erro))) << c.nome << ": " << e.message().toStdString();
            }
        } else {
            // A 422 with a refusal body is a normal return: status 3, three occurrences and no
            // protocol.
            const RespostaLote r = receberLote(t, srv.urlRecepcao(), loteExemplo());
            EXPECT_EQ(r.httpStatus, 422);
            EXPECT_EQ(r.retorno.lote.Status.cdStatus, 3);
            EXPECT_EQ(r.retorno.lote.Status.Ocorrencias.size(), 3u);
            EXPECT_TRUE(r.retorno.lote.dadosRecepcaoLote.protocoloEnvio.isEmpty());
            EXPECT_FALSE(r.retWS.isEmpty());
        }
        EXPECT_EQ(srv.requisicoes(), esperadas) << c.nome;
    }
    // The 500's body names the error identifier for the help desk.
    srv.aoReceber(responde(500, QStringLiteral("erro-interno.xml")));
    try {
        receberLote(t, srv.urlRecepcao(), loteExemplo());
    } catch (const reinf::Error &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Identificador: 7f3a-91"))) << e.message().toStdString();
    }
    // Every case, errors included, used the same connection.
    EXPECT_EQ(srv.conexoes(), 1);
}

// Each case gives the expected outcome, the cdStatus or message fragment, and the number of
// requests; only the 500 is sent twice, matching tentativas = 2.
TEST(Transporte, ConsultAnswersAsTheLotManualListsThem)
{
    ServidorLote srv;
    TransporteHttps t;
    ConfigTransporte cfg = configPadrao();
    cfg.tentativas = 2;
    t.configurar(cfg, certificadoCliente());

    struct Caso {
        const char *nome;
        ServidorLote::Handler h;
        bool ok;
        int cdStatus;
        const char *trecho;
        int requisicoes;
    } casos[] = {
        {"processando", responde(200, QStringLiteral("consulta-em-processamento.xml")), true, 2, "", 1},
        {"processado", responde(200, QStringLiteral("retorno-lote-r9001.xml")), true, 0, "", 1},
        {"com ocorrências", responde(200, QStringLiteral("consulta-com-ocorrencias.xml")), true, 3, "", 1},
        {"404", responde(404, QStringLiteral("consulta-nao-encontrado.xml")), false, -1, "HTTP 404: lote não encontrado", 1},
        {"422", responde(422, QStringLiteral("consulta-ocorrencias-da-consulta.xml")), false, -1, "MS2001 - Protocolo em formato inválido.", 1},
        {"200 código 8", responde(200, QStringLiteral("consulta-ocorrencias-da-consulta.xml")), false, -1, "a busca do lote não foi executada", 1},
        {"200 código 9", responde(200, QStringLiteral("consulta-nao-encontrado.xml")), false, -1, "Lote não encontrado (código 9)", 1},
        {"200 código 99", responde(200, QStringLiteral("erro-interno.xml")), false, -1, "Erro interno", 1},
        {"500 repetido", responde(500, QStringLiteral("erro-interno.xml")), false, -1, "HTTP 500", 2},
        {"495", respondeTexto(495, ""), false, -1, "certificado não aceito", 1},
        {"200 não XML", respondeTexto(200, "<html>manutenção</html>"), false, -1, "Resposta ilegível", 1},
    };
    for (const Caso &c : casos) {
        srv.aoConsultar(c.h);
        // Counting from `antes` isolates each case's requests from the earlier ones.
        const int antes = srv.requisicoes();
        const RespostaConsulta r = consultarLote(t, srv.urlConsultaBase() + QStringLiteral("/2.202405.1234567"));
        EXPECT_EQ(r.ok, c.ok) << c.nome << ": " << r.erro.toStdString();
        if (c.ok) {
            EXPECT_EQ(r.retorno.lote.Status.cdStatus, c.cdStatus) << c.nome;
        } else {
            EXPECT_TRUE(r.erro.contains(QString::fromUtf8(c.trecho))) << c.nome << ": " << r.erro.toStdString();
        }
        EXPECT_EQ(srv.requisicoes() - antes, c.requisicoes) << c.nome;
    }
}

TEST(Transporte, TruncatedAndOversizedBodiesAreRefused)
{
    ServidorLote srv;
    TransporteHttps t;
    t.configurar(configPadrao(), certificadoCliente());
    const std::string inteiro = lerDado(QStringLiteral("retornos/retorno-lote-r9001.xml")).toStdString();
    // 10 × 1024 × 1024 + 1 = 10485761 bytes, one byte over the limit, sent with its length
    // declared.
    const std::string grande(10 * 1024 * 1024 + 1, 'x');

    struct Caso {
        const char *nome;
        ServidorLote::Handler h;
        FalhaTransporte falha;
        const char *trecho;
    } casos[] = {
        {"truncada",
         [inteiro](const httplib::Request &, httplib::Response &res) {
             // The full length is declared but only half is written; returning false on the next
             // call closes the connection before the declared length arrives.
             res.set_content_provider(inteiro.size(), "application/xml",
                                      [inteiro](size_t offset, size_t, httplib::DataSink &sink) {
                                          if (offset > 0)
                                              return false;   // drops the connection half-way
                                          sink.write(inteiro.data(), inteiro.size() / 2);
                                          return true;
                                      });
         },
         FalhaTransporte::RespostaTruncada, "truncada"},
        {"maior que 10 MB com tamanho declarado",
         [grande](const httplib::Request &, httplib::Response &res) { res.set_content(grande, "application/xml"); },
         FalhaTransporte::RespostaGrande, "maior que 10 MB"},
        {"maior que 10 MB em partes",
         [](const httplib::Request &, httplib::Response &res) {
             // Chunked, so no length is declared: 64 KiB blocks are written until the offset
             // passes 11 MiB (11534336 bytes, reached after 177 blocks), and the client must stop
             // on the size while reading.
             res.set_chunked_content_provider("application/xml", [](size_t offset, httplib::DataSink &sink) {
                 if (offset > 11u * 1024 * 1024) {
                     sink.done();
                     return true;
                 }
                 const std::string bloco(64 * 1024, 'y');
                 sink.write(bloco.data(), bloco.size());
                 return true;
             });
         },
         FalhaTransporte::RespostaGrande, "maior que 10 MB"},
    };
    // The same handler serves both routes, so the reception and the consult must report the same
    // failure text.
    for (const Caso &c : casos) {
        srv.aoReceber(c.h);
        srv.aoConsultar(c.h);
        try {
            receberLote(t, srv.urlRecepcao(), loteExemplo());
            ADD_FAILURE() << c.nome << ": aceito";
        } catch (const ErroTransporte &e) {
            EXPECT_EQ(e.falha(), c.falha) << c.nome << ": " << e.detail().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.trecho))) << c.nome << ": " << e.message().toStdString();
        }
        const RespostaConsulta r = consultarLote(t, srv.urlConsultaBase() + QStringLiteral("/1.2"));
        EXPECT_FALSE(r.ok) << c.nome;
        EXPECT_TRUE(r.erro.contains(QString::fromUtf8(c.trecho))) << c.nome << ": " << r.erro.toStdString();
    }
    // Still usable afterwards.
    srv.aoConsultar(responde(200, QStringLiteral("retorno-lote-r9001.xml")));
    EXPECT_TRUE(consultarLote(t, srv.urlConsultaBase() + QStringLiteral("/1.2")).ok);
}

// Surrounding spaces are trimmed; an empty value, path traversal, a query, an inner space, a slash
// and a percent escape are all rejected.
TEST(Transporte, ProtocolMustBeSafeInAUrl)
{
    EXPECT_EQ(protocoloValidado(QStringLiteral(" 2.202405.1234567 ")), QStringLiteral("2.202405.1234567"));
    for (const char *p : {"", "../../etc", "1.2?x=1", "1 2", "1/2", "%2e"})
        EXPECT_THROW(protocoloValidado(QString::fromLatin1(p)), reinf::Error) << p;
}

// A missing file and an existing file that is not a certificate both fail in configurar, before
// any request.
TEST(Transporte, UnreadableCaFileIsReported)
{
    TransporteHttps t;
    ConfigTransporte cfg = configPadrao();
    cfg.arquivoCA = reinf::test::dataDir() + QStringLiteral("/nao-existe.pem");
    EXPECT_THROW(t.configurar(cfg, certificadoCliente()), ErroTransporte);
    cfg.arquivoCA = reinf::test::dataDir() + QStringLiteral("/lote-envio-r2010.xml");
    EXPECT_THROW(t.configurar(cfg, certificadoCliente()), ErroTransporte);
}
