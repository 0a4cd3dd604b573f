// The sandbox service over cpp-httplib (OpenSSL): routes, certificate checks, faults, the
// processing worker, statistics and the request log.
#include "SandboxServer.h"

#include "EventRules.h"
#include "LoteEnvelope.h"
#include "ReturnBuilder.h"
#include "SandboxState.h"
#include "Tempo.h"
#include "TestCa.h"
#include "XmlServices.h"
#include "XmlUtil.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace reinf::sandbox {

namespace {

// Set by the pre-routing handler and read by the logger for the same request. Both run on the same
// pool thread, so per-request timing and protocol need no lock.
thread_local std::chrono::steady_clock::time_point t_inicio;
thread_local std::string t_protocolo;

const char *kXml = "application/xml";

// When no certificate was presented, presente stays false. verificacao holds OpenSSL's verify
// result, read after the handshake.
struct InfoCertificado {
    bool presente = false;
    long verificacao = X509_V_OK;
    std::string cn;
    std::string documento;   // digits after ':' in the CN (14 CNPJ, 11 CPF), may be empty
};

// In lenient mode the verify callback accepts every certificate, so the real verdict is read here
// from SSL_get_verify_result. The document is the text after the last ':' of the CN, kept only if
// it is 14 or 11 digits. Example: CN "EMPRESA X:12345678000195" gives documento "12345678000195",
// while "NOME:123" gives an empty one.
InfoCertificado certificadoDe(const httplib::Request &req)
{
    InfoCertificado info;
    if (!req.ssl)
        return info;
    // The get1 variant takes a reference, which X509_free below releases once the CN has been
    // copied.
    X509 *peer = SSL_get1_peer_certificate(req.ssl);
    if (!peer)
        return info;
    info.presente = true;
    info.verificacao = SSL_get_verify_result(req.ssl);
    // A CN longer than the buffer is cut to 255 characters.
    char cn[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof cn);
    X509_free(peer);
    info.cn = cn;
    const size_t sep = info.cn.rfind(':');
    if (sep != std::string::npos) {
        const std::string d = info.cn.substr(sep + 1);
        if ((d.size() == 14 || d.size() == 11) && d.find_first_not_of("0123456789") == std::string::npos)
            info.documento = d;
    }
    return info;
}

// A CNPJ becomes tpInsc 1 with its 8-digit root, and a CPF becomes tpInsc 2 with all 11 digits.
// Anything else gets Contribuinte8's defaults (1, "00000000").
Contribuinte8 contribuinteDe(const InfoCertificado &c)
{
    if (c.documento.size() == 14)
        return {1, c.documento.substr(0, 8)};
    if (c.documento.size() == 11)
        return {2, c.documento};
    return {};
}

// The certificate may act for the contributor: same CNPJ root, or the same CPF.
bool titularDe(const InfoCertificado &c, int tpInsc, const std::string &nrInsc)
{
    // For tpInsc 1 only the 8-digit roots are compared, so a certificate for 12345678000195
    // matches both "12345678" and "12345678000195". Any other tpInsc is treated as a CPF and needs
    // exact equality.
    if (tpInsc == 1)
        return c.documento.size() == 14 && nrInsc.size() >= 8 && c.documento.compare(0, 8, nrInsc, 0, 8) == 0;
    return c.documento.size() == 11 && c.documento == nrInsc;
}

// Shuts down both directions of the socket so the client sees the connection drop. The fd itself
// is not closed here; the HTTP library still owns it.
void derrubar(const httplib::Request &req)
{
    const int fd = req.ssl ? SSL_get_fd(req.ssl) : -1;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

// Returning 1 lets every handshake finish. The pre-routing handler then answers 495/496 from the
// stored verify result instead of the client seeing a TLS failure.
int aceitarQualquerCertificado(int, X509_STORE_CTX *) { return 1; }

// X.AAAAMM.N (N of 1 to 19 digits), X the environment 1 to 4.
bool protocoloBemFormado(const std::string &p)
{
    // Checks that every character in [ini, fim) is a digit.
    auto digitos = [&](size_t ini, size_t fim) {
        for (size_t i = ini; i < fim; ++i)
            if (p[i] < '0' || p[i] > '9')
                return false;
        return true;
    };
    // Example: "2.202405.17" has 11 characters, environment '2', six digits "202405", a dot at
    // index 8 and digits after it. Lengths 10 to 28 allow 1 to 19 trailing digits. The month
    // digits are not range-checked.
    return p.size() >= 10 && p.size() <= 28 && p[0] >= '1' && p[0] <= '4' && p[1] == '.' && digitos(2, 8) &&
           p[8] == '.' && digitos(9, p.size());
}

std::string jsonTexto(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

} // namespace

// Shared by the HTTP pool threads and the worker. mtx guards st and fila; mtxStats guards
// conexoes, sockets and porStatus; the counters are atomic and need no lock.
struct SandboxServer::Impl {
    SandboxConfig cfg;
    ArquivosCa ca;
    std::unique_ptr<XmlServices> xml;
    std::unique_ptr<EventRules> regras;
    std::unique_ptr<httplib::SSLServer> svr;
    int porta = -1;
    std::thread tServidor, tWorker;

    std::mutex mtx;               // state, queue
    std::condition_variable cv;
    SandboxState st;
    std::deque<std::string> fila; // protocols waiting for processing, in reception order
    // parando is read by the worker under mtx. parandoFlag is the lock-free copy polled by the
    // SemResposta wait, so that wait can end early during shutdown.
    bool parando = false;
    std::atomic<bool> parandoFlag{false};
    // mtxParado, cvParado and parado let aguardar() block until parar() has finished.
    std::mutex mtxParado;
    std::condition_variable cvParado;
    bool parado = false;

    QuadroFalhas falhas;
    // One sequence for every return id, shared by consult-time substitutes and processing.
    std::atomic<uint64_t> seqRetorno{0};

    // statistics
    mutable std::mutex mtxStats;
    // Counts distinct "addr:port" pairs, which is one entry per client connection seen.
    std::set<std::string> conexoes;
    std::set<int> sockets;        // fds seen in requests, shut down on stop so keep-alive ends at once
    std::map<int, uint64_t> porStatus;
    std::atomic<uint64_t> requisicoes{0}, recepcoes{0}, consultas{0}, admin{0};
    std::atomic<uint64_t> lotesRecebidos{0}, lotesRecusados{0}, lotesProcessados{0};
    std::atomic<uint64_t> eventosAceitos{0}, eventosRejeitados{0}, eventosDuplicados{0};
    // OpenSSL's handshake counter cannot be reset, so reset() stores its current value here and
    // the statistics report the difference.
    long handshakesBase = 0;

    // Callers hold mtx. A write failure is logged and not thrown, so the request or batch still
    // completes.
    void salvarEstado()
    {
        if (!cfg.arquivoEstado.empty()) {
            try {
                st.salvar(cfg.arquivoEstado);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "reinf-sandbox: %s\n", e.what());
            }
        }
    }

    void recepcao(const httplib::Request &req, httplib::Response &res, bool ms0008, bool alterarTotal = false);
    void consulta(const httplib::Request &req, httplib::Response &res, bool ms0008);
    void comFalhas(AlvoFalha alvo, const httplib::Request &req, httplib::Response &res);
    void worker();
    void processarLotes(const std::vector<std::string> &protocolos, std::unique_lock<std::mutex> &lock);
    std::string estatisticas() const;
    void reset();
    void rotas();
};

// ---------------------------------------------------------------------------------------------
// Reception

void SandboxServer::Impl::recepcao(const httplib::Request &req, httplib::Response &res, bool ms0008,
                                   bool alterarTotal)
{
    // Checks run in a fixed order: media type, XML, event count, schema, then event and ownership
    // occurrences. The first failing stage refuses the lot with cdResposta 7, and only a lot that
    // passes all of them gets a protocol.
    ++recepcoes;
    const InfoCertificado cert = certificadoDe(req);
    Contribuinte8 contrib = contribuinteDe(cert);
    // Counts the refusal and answers with the contributor known at that moment, which starts as
    // the one from the certificate.
    auto recusar = [&](int http, std::vector<Ocorrencia> ocs) {
        ++lotesRecusados;
        res.status = http;
        res.set_content(retorno::status(contrib, 7, "Lote não recebido: possui ocorrências a serem corrigidas.", ocs),
                        kXml);
    };

    // The header is lowercased so "Application/XML; charset=utf-8" passes. rfind(..., 0) == 0 is a
    // starts-with test.
    std::string ctype = req.get_header_value("Content-Type");
    for (auto &ch : ctype)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ctype.rfind("application/xml", 0) != 0) {
        recusar(415, {{1, codigo::LoteSchema,
                       "O media type da requisição deve ser 'application/xml' (recebido: '" +
                           req.get_header_value("Content-Type") + "').", {}}});
        return;
    }
    const EnvelopeLote env = abrirEnvelope(req.body);
    if (!env.doc) {
        recusar(415, {{1, codigo::LoteSchema, "O conteúdo da requisição não é um XML: " + env.erroXml, {}}});
        return;
    }
    // From here on, refusals name the lot's own contributor. A missing or non-numeric tpInsc
    // becomes 1 through max(1, atoi). nrInsc is taken only if it has 8 to 14 digits; otherwise the
    // certificate-derived value stays.
    if (env.ide) {
        contrib.tpInsc = std::max(1, std::atoi(textAt(env.ide, "tpInsc").c_str()));
        const std::string nr = textAt(env.ide, "nrInsc");
        if (nr.size() >= 8 && nr.size() <= 14 && nr.find_first_not_of("0123456789") == std::string::npos)
            contrib.nrInsc = nr;
    }
    // The event count is checked before schema validation, so an oversized lot gets
    // LoteEventosDemais rather than schema messages.
    if (static_cast<int>(env.eventos.size()) > cfg.maxEventos) {
        recusar(422, {{1, codigo::LoteEventosDemais,
                       "O lote contém " + std::to_string(env.eventos.size()) + " eventos; o máximo permitido é " +
                           std::to_string(cfg.maxEventos) + ".",
                       "Reinf/envioLoteEventos/eventos"}});
        return;
    }
    std::vector<Ocorrencia> ocs = xml->validar(req.body, xml::TipoEvento::LoteEnvio, codigo::LoteSchema);
    if (!ocs.empty()) {
        recusar(422, ocs);
        return;
    }

    // The raw values, without the fallbacks used for contrib, are what the stored lot and the
    // ownership check use.
    const int tpInsc = std::atoi(textAt(env.ide, "tpInsc").c_str());
    const std::string nrInsc = textAt(env.ide, "nrInsc");
    Lote lote;
    // ocs is passed along to eventosDoEnvelope. Anything in it after this call refuses the lot
    // together with an ownership problem, in one answer.
    lote.eventos = eventosDoEnvelope(env, tpInsc, nrInsc, ocs);
    if (cfg.verificarTitular && !titularDe(cert, tpInsc, nrInsc))
        ocs.push_back({1, codigo::LoteCertificado,
                       "O certificado digital da conexão (" + cert.cn +
                           ") não pertence ao contribuinte do lote (ideContribuinte " + nrInsc + ").",
                       "Reinf/envioLoteEventos/ideContribuinte/nrInsc"});
    if (!ocs.empty()) {
        recusar(422, ocs);
        return;
    }

    const int64_t agora = agoraMs();
    lote.tpInsc = tpInsc;
    lote.nrInsc = nrInsc;
    lote.dhRecepcao = dataHoraBrasilia(agora);
    lote.recebidoMs = agora;
    // Worked example: delayMs 300, delayPorEventoMs 100 and 5 events make the lot due 800 ms after
    // reception.
    lote.prontoMs = agora + cfg.delayMs + static_cast<int64_t>(cfg.delayPorEventoMs) * static_cast<int64_t>(lote.eventos.size());
    lote.injetarMs0008 = ms0008;
    lote.alterarTotal = alterarTotal;
    {
        std::lock_guard lock(mtx);
        // The protocol is allocated under mtx, so the sequence stays unique and fila matches
        // reception order. Environment 2 and sequence 17 give "2.<anoMes>.17".
        lote.protocolo = std::to_string(cfg.ambiente) + "." + anoMes(agora) + "." + std::to_string(++st.seqProtocolo);
        t_protocolo = lote.protocolo;
        fila.push_back(lote.protocolo);
        // Copies are taken because lote is moved into the map on the next line.
        const std::string prot = lote.protocolo;
        const std::string dh = lote.dhRecepcao;
        st.lotes[prot] = std::move(lote);
        // The state is saved before the 201 answer, so a restart keeps every lot whose protocol a
        // client has been given.
        salvarEstado();
        res.status = 201;
        res.set_content(retorno::recebido(contrib, prot, dh), kXml);
    }
    // notify_all makes the worker re-scan the queue and recompute how long to wait.
    ++lotesRecebidos;
    cv.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Consult

void SandboxServer::Impl::consulta(const httplib::Request &req, httplib::Response &res, bool ms0008)
{
    ++consultas;
    const InfoCertificado cert = certificadoDe(req);
    Contribuinte8 contrib = contribuinteDe(cert);
    // The route's capture may be empty. "" then fails protocoloBemFormado and is answered 422 with
    // cdResposta 8.
    const std::string protocolo = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
    t_protocolo = protocolo;
    if (!protocoloBemFormado(protocolo)) {
        res.status = 422;
        res.set_content(retorno::status(contrib, 8, "A consulta possui ocorrências; o lote não foi pesquisado.",
                                        {{1, codigo::ConsultaProtocolo,
                                          "O número de protocolo '" + protocolo +
                                              "' não está no formato X.AAAAMM.NNN.", "numeroProtocolo"}}),
                        kXml);
        return;
    }

    std::vector<retorno::EventoRetornado> eventos;
    // cd stays 1 while the lot is unprocessed, and the answer then carries no events.
    int cd = 1;
    std::string dh;
    {
        std::lock_guard lock(mtx);
        auto it = st.lotes.find(protocolo);
        if (it == st.lotes.end()) {
            res.status = 404;
            res.set_content(retorno::status(contrib, 9, "Lote não encontrado com o protocolo informado."), kXml);
            return;
        }
        const Lote &l = it->second;
        // Ownership is checked against the contributor stored with the lot, not against the
        // certificate's own inscription.
        if (cfg.verificarTitular && !titularDe(cert, l.tpInsc, l.nrInsc)) {
            res.status = 422;
            res.set_content(retorno::status(contrib, 8, "A consulta possui ocorrências; o lote não foi pesquisado.",
                                            {{1, codigo::ConsultaCertificado,
                                              "O certificado digital da conexão (" + cert.cn +
                                                  ") não pertence ao contribuinte do lote.", {}}}),
                            kXml);
            return;
        }
        contrib = {l.tpInsc, l.nrInsc};
        dh = l.dhRecepcao;
        // cd is 2 when every event was accepted and 3 as soon as one was not.
        if (l.processado) {
            cd = 2;
            for (const auto &e : l.eventos) {
                if (!e.aceito)
                    cd = 3;
                eventos.push_back({e.id, e.retorno, e.duplicado});
            }
            // Each event's answer is replaced by a freshly built and signed return carrying
            // ErroTemporario. eventos[i] lines up with l.eventos[i] because both were filled in
            // the same order. The substitutes use up seqRetorno ids.
            if (ms0008) {
                // The stored result stays; this answer alone carries the temporary error.
                cd = 3;
                const int64_t agora = agoraMs();
                ContextoLote ctx{l.protocolo, l.dhRecepcao, agora};
                for (size_t i = 0; i < l.eventos.size(); ++i) {
                    const EventoDoLote &e = l.eventos[i];
                    ResultadoEvento r;
                    r.id = e.id;
                    // Placeholder type and hash are used for events whose processing recorded
                    // none.
                    r.codigoTipo = e.codigoTipo.empty() ? "R-0000" : e.codigoTipo;
                    r.tipo = xml::tipoPorCodigo(QString::fromStdString(r.codigoTipo));
                    r.perApur = e.perApur;
                    r.tpInsc = l.tpInsc;
                    r.nrInsc = l.nrInsc;
                    r.hash = e.hash.empty() ? "---" : e.hash;
                    r.ocorrencias.push_back({1, codigo::ErroTemporario,
                                             "Erro temporário ao obter o resultado do evento. Consulte novamente mais tarde.",
                                             {}});
                    const std::string id = retorno::idRetorno(l.tpInsc, l.nrInsc, agora, ++seqRetorno);
                    eventos[i] = {e.id, xml->assinar(retorno::eventoRetorno(r, ctx, id, dataHoraBrasilia(agora))), false};
                }
            }
        }
    }
    res.status = 200;
    // The description follows cd: 1 waiting, 2 all processed, 3 processed with occurrences.
    const char *desc = cd == 1   ? "Lote aguardando processamento."
                       : cd == 2 ? "Lote processado com sucesso. Todos os eventos foram processados."
                                 : "Lote processado. Possui um ou mais eventos com ocorrências.";
    res.set_content(retorno::consulta(contrib, cd, desc, protocolo, dh, eventos), kXml);
}

// ---------------------------------------------------------------------------------------------
// Faults

namespace {
// True when the peer has closed its side of the connection (it timed out and left).
bool clienteDesistiu(const httplib::Request &req)
{
    // poll with a zero timeout never blocks. POLLRDHUP reports that the peer half-closed its side,
    // which is how a client that timed out and left shows up. Pending readable data alone does not
    // count.
    if (!req.ssl)
        return false;
    const int fd = SSL_get_fd(req.ssl);
    if (fd < 0)
        return false;
    pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}
} // namespace

// Wraps both lot routes. It applies the fixed latency, takes the fault for this request from
// falhas (which may also carry extra latency), then either handles the request normally or
// produces that fault's answer.
void SandboxServer::Impl::comFalhas(AlvoFalha alvo, const httplib::Request &req, httplib::Response &res)
{
    auto normal = [&](bool ms0008) {
        if (alvo == AlvoFalha::Recepcao)
            recepcao(req, res, ms0008);
        else
            consulta(req, res, ms0008);
    };
    // The network and the service's own time, as a distant authority would add them.
    if (cfg.latenciaMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(cfg.latenciaMs));
    const QuadroFalhas::Aplicavel ap = falhas.tomar(alvo);
    if (ap.latenciaMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(*ap.latenciaMs));
        // A client that gave up while we were slow never handed the lot over: receiving it now
        // would make its resend a duplicate the client could not know about.
        if (alvo == AlvoFalha::Recepcao && clienteDesistiu(req)) {
            res.status = 408;
            return;
        }
    }
    if (!ap.falha) {
        normal(false);
        return;
    }
    const Falha &f = *ap.falha;
    switch (f.tipo) {
    // The Latencia type answers normally; its delay comes through ap.latenciaMs above.
    case TipoFalha::Latencia:
        normal(false);
        break;
    case TipoFalha::Http500:
        res.status = 500;
        res.set_content("Internal Server Error", "text/plain");
        break;
    case TipoFalha::Http503:
        res.status = 503;
        res.set_header("Retry-After", "1");
        res.set_content("503 Service Unavailable", "text/plain");
        break;
    case TipoFalha::Cd99: {
        res.status = 500;
        // The identifier is the current time in milliseconds, so each cd 99 answer carries a
        // different one.
        const std::string ident = "SBX-" + std::to_string(agoraMs());
        res.set_content(retorno::status(contribuinteDe(certificadoDe(req)), 99,
                                        "Erro interno na EFD-REINF. Identificador do erro: " + ident + "."),
                        kXml);
        break;
    }
    // The socket is shut down first, so the client loses the connection and the 500 set afterwards
    // is not expected to reach it.
    case TipoFalha::Queda:
        derrubar(req);
        res.status = 500;
        break;
    case TipoFalha::SemResposta: {
        // Waits f.ms in 20 ms steps and stops early once parar() has set parandoFlag, so shutdown
        // does not wait out a long hang.
        const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(f.ms);
        while (!parandoFlag && std::chrono::steady_clock::now() < fim)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        derrubar(req);
        res.status = 500;
        break;
    }
    case TipoFalha::XmlMalformado:
        // The normal handling runs first, so on reception the lot is really queued even though the
        // client gets broken XML.
        normal(false);
        // Cut inside the document and leave an unclosed tag: not well-formed, length still honest.
        res.body = res.body.substr(0, res.body.size() / 2) + "<descResposta";
        break;
    case TipoFalha::Truncado: {
        normal(false);
        auto corpo = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        const size_t total = corpo->size();
        // The declared length is the full size, but only the first half is ever written. For 1000
        // bytes, bytes 0 to 499 are sent, the next call comes with offset 500 and returns false,
        // and the connection aborts.
        res.set_content_provider(total, kXml, [corpo, total](size_t offset, size_t, httplib::DataSink &sink) {
            const size_t metade = total / 2;
            if (offset >= metade)
                return false;   // aborts: the client sees a short body and a closed connection
            sink.write(corpo->data() + offset, metade - offset);
            return true;
        });
        break;
    }
    case TipoFalha::Ms0008:
        // On reception the flag is stored with the lot, so its events come back rejected with
        // ErroTemporario. On consult the stored result is masked in the answer.
        normal(true);
        break;
    case TipoFalha::TotalAlterado:
        // Only reception carries the flag into the lot, where it reaches the lot's ContextoLote at
        // processing. A consult under this fault is answered normally.
        if (alvo == AlvoFalha::Recepcao)
            recepcao(req, res, false, true);
        else
            normal(false);
        break;
    case TipoFalha::Replay: {
        QFile arq(QString::fromStdString(ap.arquivoReplay));
        if (!arq.open(QIODevice::ReadOnly)) {
            res.status = 500;
            res.set_content("replay: arquivo ilegível " + ap.arquivoReplay, "text/plain");
            break;
        }
        const std::string corpo = arq.readAll().toStdString();
        // HTTP status from the document's cdResposta, as the lot service pairs them.
        int status = 200;
        if (XmlDocPtr doc = parseXml(corpo)) {
            // Example mappings: reception with cdResposta 7 gives 422, consult with 9 gives 404,
            // and consult with 3 gives 200. A file that does not parse keeps 200.
            const int cd = std::atoi(textAt(firstElement(rootElement(doc.get())), "status/cdResposta").c_str());
            if (alvo == AlvoFalha::Recepcao)
                status = cd == 1 ? 201 : cd == 99 ? 500 : 422;
            else
                status = cd == 9 ? 404 : cd == 8 ? 422 : cd == 99 ? 500 : 200;
        }
        res.status = status;
        res.set_content(corpo, kXml);
        break;
    }
    }
}

// ---------------------------------------------------------------------------------------------
// Processing

// Runs fn(i) for i in [0, n) on up to `threads` threads.
template <typename Fn>
void paralelo(size_t n, unsigned threads, Fn fn)
{
    // k is at most n, and at least 1 even when threads is 0. Indices are striped: for n = 5 and k
    // = 2, thread 0 runs 0, 2, 4 and thread 1 runs 1, 3. fn must tolerate concurrent calls for
    // different i.
    const size_t k = std::min<size_t>(n, std::max(1u, threads));
    if (k <= 1) {
        for (size_t i = 0; i < n; ++i)
            fn(i);
        return;
    }
    std::vector<std::thread> ts;
    for (size_t t = 0; t < k; ++t)
        ts.emplace_back([&, t] {
            for (size_t i = t; i < n; i += k)
                fn(i);
        });
    for (auto &t : ts)
        t.join();
}

// Called with the lock held, for lots whose time has come, oldest first. The lock is released for
// the work that needs no state (schema validation, signature checks, signing the returns), which
// also runs on several threads; the rules run under the lock, one event at a time, in lot order.
void SandboxServer::Impl::processarLotes(const std::vector<std::string> &protocolos, std::unique_lock<std::mutex> &lock)
{
    // One item per event across every lot of the batch, tagged with its lot's index into ctxs and
    // ms0008.
    struct Item {
        size_t lote;
        std::string xml;
        PreAnalise pre;
        ResultadoEvento r;
        std::string doc;
    };
    std::vector<ContextoLote> ctxs;
    std::vector<bool> ms0008;
    std::vector<Item> itens;
    const int64_t agora = agoraMs();
    for (const auto &prot : protocolos) {
        Lote &l = st.lotes.at(prot);
        ctxs.push_back({l.protocolo, l.dhRecepcao, agora, l.alterarTotal});
        ms0008.push_back(l.injetarMs0008);
        // Each event's XML is moved out of the stored lot, so after processing the state no longer
        // holds the events' XML.
        for (auto &e : l.eventos)
            itens.push_back({ctxs.size() - 1, std::move(e.xml), {}, {}, {}});
    }
    // At least two threads, even when hardware_concurrency reports 0 or 1.
    const unsigned nThreads = std::max(2u, std::thread::hardware_concurrency());

    // Pre-analysis touches only its own item, never st, so it runs unlocked and in parallel.
    lock.unlock();
    paralelo(itens.size(), nThreads, [&](size_t i) {
        // Lots marked for Ms0008 skip pre-analysis, because their events are rejected below
        // anyway.
        if (!ms0008[itens[i].lote])
            itens[i].pre = regras->preanalisar(itens[i].xml);
    });
    lock.lock();

    // Rules run under the lock one event at a time in lot order, so an event sees the state
    // changes of every earlier event in the round, such as a duplicate within the same batch.
    for (auto &it : itens) {
        try {
            it.r = ms0008[it.lote]
                       ? EventRules::rejeitado(it.xml, {1, codigo::ErroTemporario,
                                                        "Erro temporário no processamento do evento. Envie-o novamente.", {}})
                       : regras->aplicar(it.pre, ctxs[it.lote], st);
        } catch (const std::exception &ex) {
            // An exception from the rules turns into an MS9999 rejection of that event alone, so
            // the rest of the batch goes on.
            it.r = EventRules::rejeitado(it.xml, {1, "MS9999", std::string("Erro interno da sandbox: ") + ex.what(), {}});
        }
        // Freed here since only r is needed from now on.
        it.pre = {};
        it.xml.clear();
    }
    std::vector<std::string> ids(itens.size());
    // Ids are drawn in item order, so their sequence numbers rise with lot and event order.
    for (size_t i = 0; i < itens.size(); ++i)
        ids[i] = retorno::idRetorno(itens[i].r.tpInsc, itens[i].r.nrInsc, agora, ++seqRetorno);

    lock.unlock();
    const std::string dhProcess = dataHoraBrasilia(agora);
    // Signing needs no state and runs unlocked. A duplicate reuses the earlier return as is, which
    // may be empty when the first copy was sent in this same round. A signing failure is logged
    // and the unsigned document is kept.
    paralelo(itens.size(), nThreads, [&](size_t i) {
        Item &it = itens[i];
        if (it.r.duplicado) {
            it.doc = it.r.retornoAnterior;
            return;
        }
        try {
            it.doc = xml->assinar(retorno::eventoRetorno(it.r, ctxs[it.lote], ids[i], dhProcess));
        } catch (const std::exception &ex) {
            std::fprintf(stderr, "reinf-sandbox: %s\n", ex.what());
            it.doc = retorno::eventoRetorno(it.r, ctxs[it.lote], ids[i], dhProcess);
        }
    });
    // A duplicate of an event first received in this round answers with that event's return.
    std::map<std::string, size_t> primeiros;
    // Example: item 0 accepts id "ID1" for a contributor, and item 3 is a duplicate of it with an
    // empty document. The key lookup gives item 3 a copy of item 0's signed return.
    for (size_t i = 0; i < itens.size(); ++i) {
        const ResultadoEvento &r = itens[i].r;
        const std::string chave = SandboxState::chaveContribuinte(r.tpInsc, r.nrInsc) + "|" + r.id;
        if (!r.duplicado && r.aceito)
            primeiros.emplace(chave, i);
        else if (r.duplicado && itens[i].doc.empty())
            if (auto p = primeiros.find(chave); p != primeiros.end())
                itens[i].doc = itens[p->second].doc;
    }
    lock.lock();

    // pos walks the items alongside the lots, since items were appended lot by lot in this same
    // order.
    size_t pos = 0;
    for (size_t li = 0; li < protocolos.size(); ++li) {
        auto lit = st.lotes.find(protocolos[li]);
        // A lot removed by a reset meanwhile gets n = 0.
        const size_t n = lit == st.lotes.end() ? 0 : lit->second.eventos.size();
        // The lote == li test keeps pos from running into the next lot's items.
        for (size_t k = 0; k < n && pos < itens.size() && itens[pos].lote == li; ++k, ++pos) {
            const ResultadoEvento &r = itens[pos].r;
            EventoDoLote &e = lit->second.eventos[k];
            e.codigoTipo = r.codigoTipo;
            e.perApur = r.perApur;
            e.hash = r.hash;
            e.retorno = std::move(itens[pos].doc);
            e.aceito = r.aceito;
            e.duplicado = r.duplicado;
            if (r.duplicado) {
                ++eventosDuplicados;
                continue;
            }
            ++(r.aceito ? eventosAceitos : eventosRejeitados);
            // The signed return is stored in the contributor's event record, which is where a
            // later duplicate's previous return comes from.
            if (r.aceito && !r.recibo.empty()) {
                // Kept with the contributor so that a repeated send answers with the same document.
                auto c = st.contribuintes.find(SandboxState::chaveContribuinte(r.tpInsc, r.nrInsc));
                if (c != st.contribuintes.end())
                    if (auto ev = c->second.eventos.find(r.id); ev != c->second.eventos.end())
                        ev->second.retorno = e.retorno;
            }
        }
        // Skips whatever items were not matched to the current lot, including all of them when the
        // lot was removed.
        while (pos < itens.size() && itens[pos].lote == li)   // lot gone (reset meanwhile)
            ++pos;
        if (lit != st.lotes.end())
            lit->second.processado = true;
        // Counted even when the lot was removed meanwhile.
        ++lotesProcessados;
    }
}

// Holds mtx except while waiting and during the unlocked phases of processarLotes. It scans fila
// from the front, drops entries that are missing or already processed, and stops at the first lot
// not yet due. A later lot that is already due therefore waits behind it.
void SandboxServer::Impl::worker()
{
    std::unique_lock lock(mtx);
    while (!parando) {
        // Every lot whose time has come, in reception order (one batch keeps several cores busy).
        std::vector<std::string> prontos;
        int64_t esperar = -1;
        const int64_t agora = agoraMs();
        // At most 256 lots are taken per batch.
        while (!fila.empty() && prontos.size() < 256) {
            auto it = st.lotes.find(fila.front());
            if (it == st.lotes.end() || it->second.processado) {
                fila.pop_front();
                continue;
            }
            if (it->second.prontoMs > agora) {
                esperar = it->second.prontoMs - agora;
                break;
            }
            prontos.push_back(fila.front());
            fila.pop_front();
        }
        if (prontos.empty()) {
            // Sleeps until the front lot is due, or with no deadline when the queue is empty. A
            // new reception or parar() wakes it through cv.
            if (esperar >= 0)
                cv.wait_for(lock, std::chrono::milliseconds(esperar));
            else
                cv.wait(lock);
            continue;
        }
        try {
            processarLotes(prontos, lock);
        } catch (const std::exception &e) {
            // The exception may have come from an unlocked phase, so the lock is taken again
            // before st is touched.
            if (!lock.owns_lock())
                lock.lock();
            std::fprintf(stderr, "reinf-sandbox: erro ao processar lotes: %s\n", e.what());
            // The lots are marked processed so they are not retried forever. Their events keep no
            // per-event result.
            for (const auto &p : prontos)
                if (auto l = st.lotes.find(p); l != st.lotes.end())
                    l->second.processado = true;
        }
        // The state is saved after each batch, whether it succeeded or not.
        salvarEstado();
    }
}

// ---------------------------------------------------------------------------------------------
// Admin

std::string SandboxServer::Impl::estatisticas() const
{
    // The map and set are copied under mtxStats. The atomics are read separately, so the figures
    // are not one simultaneous snapshot.
    QJsonObject porCodigo;
    uint64_t nConexoes = 0;
    {
        std::lock_guard lock(mtxStats);
        for (const auto &[status, n] : porStatus)
            porCodigo[QString::number(status)] = static_cast<qint64>(n);
        nConexoes = conexoes.size();
    }
    // Counts successfully completed TLS handshakes on the server's context.
    const long handshakes = svr && svr->ssl_context() ? SSL_CTX_sess_accept_good(svr->ssl_context()) : 0;
    QJsonObject o;
    o["conexoes"] = static_cast<qint64>(nConexoes);
    o["handshakesTls"] = static_cast<qint64>(handshakes - handshakesBase);
    o["requisicoes"] = QJsonObject{{"total", static_cast<qint64>(requisicoes.load())},
                                   {"recepcao", static_cast<qint64>(recepcoes.load())},
                                   {"consulta", static_cast<qint64>(consultas.load())},
                                   {"admin", static_cast<qint64>(admin.load())},
                                   {"porStatus", porCodigo}};
    o["lotes"] = QJsonObject{{"recebidos", static_cast<qint64>(lotesRecebidos.load())},
                             {"recusados", static_cast<qint64>(lotesRecusados.load())},
                             {"processados", static_cast<qint64>(lotesProcessados.load())}};
    o["eventos"] = QJsonObject{{"aceitos", static_cast<qint64>(eventosAceitos.load())},
                               {"rejeitados", static_cast<qint64>(eventosRejeitados.load())},
                               {"duplicados", static_cast<qint64>(eventosDuplicados.load())}};
    o["falhasAplicadas"] = static_cast<qint64>(falhas.aplicadas());
    return jsonTexto(o);
}

// A batch in progress finds its lots gone and skips them (see processarLotes). sockets is not
// cleared, so parar() can still shut those connections.
void SandboxServer::Impl::reset()
{
    {
        std::lock_guard lock(mtx);
        st.limpar();
        fila.clear();
        salvarEstado();
    }
    falhas.limpar();
    {
        std::lock_guard lock(mtxStats);
        conexoes.clear();
        porStatus.clear();
    }
    for (auto *c : {&requisicoes, &recepcoes, &consultas, &admin, &lotesRecebidos, &lotesRecusados, &lotesProcessados,
                    &eventosAceitos, &eventosRejeitados, &eventosDuplicados})
        c->store(0);
    // Resets the handshake baseline, so handshakesTls reads as zero just after a reset.
    handshakesBase = svr && svr->ssl_context() ? SSL_CTX_sess_accept_good(svr->ssl_context()) : 0;
}

void SandboxServer::Impl::rotas()
{
    using httplib::Request;
    using httplib::Response;

    // Runs before every route, including /_sandbox. It records the start time, the connection and
    // the socket fd for parar(). In strict mode the handshake has already enforced the
    // certificate, so the request passes straight on.
    svr->set_pre_routing_handler([this](const Request &req, Response &res) {
        t_inicio = std::chrono::steady_clock::now();
        t_protocolo.clear();
        ++requisicoes;
        {
            std::lock_guard lock(mtxStats);
            conexoes.insert(req.remote_addr + ":" + std::to_string(req.remote_port));
            if (req.ssl)
                sockets.insert(SSL_get_fd(req.ssl));
        }
        if (cfg.recusarNoHandshake)
            return httplib::Server::HandlerResponse::Unhandled;
        // The lot service answers 495/496 when the connection's certificate is not accepted.
        const InfoCertificado c = certificadoDe(req);
        const bool consultaPath = req.path.rfind("/consulta/", 0) == 0;
        // No certificate gives 496, and an unverified one gives 495. The status document carries
        // cdResposta 8 for consult paths and 7 for everything else.
        if (!c.presente || c.verificacao != X509_V_OK) {
            res.status = c.presente ? 495 : 496;
            const std::string texto = c.presente ? "Certificado digital não aceito na conexão (" +
                                                       std::string(X509_verify_cert_error_string(c.verificacao)) +
                                                       "). Verifique se o certificado está expirado ou revogado."
                                                 : "A conexão não apresentou certificado digital.";
            res.set_content(retorno::status(contribuinteDe(c), consultaPath ? 8 : 7, texto,
                                            {{1, codigo::LoteCertificado, texto, {}}}),
                            kXml);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    svr->set_logger([this](const Request &req, const Response &res) {
        {
            std::lock_guard lock(mtxStats);
            // Runs after each response. The per-status count is kept even when --quiet turns off
            // the log line.
            ++porStatus[res.status];
        }
        if (!cfg.logRequisicoes)
            return;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t_inicio).count();
        // Example line: "<data-hora> POST /recepcao/lotes 201 12ms protocolo=2.<anoMes>.17".
        std::string linha = dataHoraBrasilia(agoraMs()) + " " + req.method + " " + req.path + " " +
                            std::to_string(res.status) + " " + std::to_string(ms) + "ms";
        if (!t_protocolo.empty())
            linha += " protocolo=" + t_protocolo;
        linha += "\n";
        std::fputs(linha.c_str(), stderr);
    });

    svr->Post("/recepcao/lotes", [this](const Request &req, Response &res) { comFalhas(AlvoFalha::Recepcao, req, res); });
    // [^/]* lets an empty protocol through to consulta, which rejects it with cdResposta 8.
    svr->Get(R"(/consulta/lotes/([^/]*))",
             [this](const Request &req, Response &res) { comFalhas(AlvoFalha::Consulta, req, res); });

    auto listaFalhas = [this] {
        QJsonArray a;
        for (const auto &f : falhas.listar())
            a.append(QString::fromStdString(f));
        return jsonTexto(QJsonObject{{"falhas", a}});
    };
    svr->Post("/_sandbox/faults", [this, listaFalhas](const Request &req, Response &res) {
        ++admin;
        try {
            // The body is the same fault spec as --fault. A parse error becomes 400 with a JSON
            // "erro" field and leaves the active faults unchanged.
            falhas.adicionar(interpretarFalha(req.body));
            res.status = 201;
            res.set_content(listaFalhas(), "application/json");
        } catch (const std::exception &e) {
            res.status = 400;
            res.set_content(jsonTexto(QJsonObject{{"erro", QString::fromUtf8(e.what())}}), "application/json");
        }
    });
    svr->Get("/_sandbox/faults", [this, listaFalhas](const Request &, Response &res) {
        ++admin;
        res.set_content(listaFalhas(), "application/json");
    });
    svr->Delete("/_sandbox/faults", [this, listaFalhas](const Request &, Response &res) {
        ++admin;
        falhas.limpar();
        res.set_content(listaFalhas(), "application/json");
    });
    svr->Post("/_sandbox/reset", [this](const Request &, Response &res) {
        // The reset runs before the count, so the admin counter reads 1 right after a reset.
        reset();
        ++admin;
        res.set_content("{\"ok\":true}", "application/json");
    });
    svr->Get("/_sandbox/stats", [this](const Request &, Response &res) {
        ++admin;
        res.set_content(estatisticas(), "application/json");
    });
}

// ---------------------------------------------------------------------------------------------

SandboxServer::SandboxServer(SandboxConfig cfg) : d(std::make_unique<Impl>())
{
    // Only the configuration is stored; nothing starts until iniciar().
    d->cfg = std::move(cfg);
}

SandboxServer::~SandboxServer() { parar(); }

void SandboxServer::iniciar()
{
    Impl &m = *d;
    // The CA files are ensured first, since the trust defaults and the TLS setup below need their
    // paths.
    m.ca = garantirCa(m.cfg.caDir);
    if (m.cfg.clientCas.empty())
        m.cfg.clientCas.push_back(m.ca.ca);
    if (m.cfg.signerCas.empty())
        m.cfg.signerCas = m.cfg.clientCas;
    // Points OpenSSL's default trust locations at an empty file and the CA folder. setenv affects
    // the whole process, and "a" mode creates the file without truncating it.
    if (m.cfg.isolarConfiancaDoSistema) {
        const std::string vazio = m.cfg.caDir + "/sem-confianca-do-sistema.pem";
        if (FILE *f = std::fopen(vazio.c_str(), "a"))
            std::fclose(f);
        ::setenv("SSL_CERT_FILE", vazio.c_str(), 1);
        ::setenv("SSL_CERT_DIR", m.cfg.caDir.c_str(), 1);
    }
    if (m.cfg.ambiente != 1 && m.cfg.ambiente != 2)
        throw std::runtime_error("ambiente inválido: use 1 (produção) ou 2 (produção restrita)");

    // The schemas are precompiled before any request can arrive.
    m.xml = std::make_unique<XmlServices>(m.cfg.pathSchemas, m.cfg.signerCas, m.ca.servidor, m.ca.servidorChave);
    m.xml->precompilar();
    m.regras = std::make_unique<EventRules>(RegrasConfig{m.cfg.ambiente, m.cfg.verificarTitular}, *m.xml);
    for (const auto &f : m.cfg.falhas) {
        try {
            m.falhas.adicionar(interpretarFalha(f));
        } catch (const std::exception &e) {
            // A bad fault spec aborts the start, instead of being ignored.
            throw std::runtime_error(std::string("falha inválida: ") + e.what());
        }
    }
    if (!m.cfg.arquivoEstado.empty()) {
        // Unprocessed lots are queued again sorted by recebidoMs, with ties broken by protocol
        // text.
        m.st = SandboxState::carregar(m.cfg.arquivoEstado);
        // Lots received before a restart are processed in their original order.
        std::vector<std::pair<int64_t, std::string>> pendentes;
        for (const auto &[prot, l] : m.st.lotes)
            if (!l.processado)
                pendentes.emplace_back(l.recebidoMs, prot);
        std::sort(pendentes.begin(), pendentes.end());
        for (const auto &p : pendentes)
            m.fila.push_back(p.second);
    }

    // Copies are captured by value because the setup callback must not refer to m.cfg.
    const std::vector<std::string> cas = m.cfg.clientCas;
    const std::string cert = m.ca.servidor, chave = m.ca.servidorChave;
    const bool estrito = m.cfg.recusarNoHandshake;
    // Returning false from this callback makes is_valid() false, which is reported just below.
    m.svr = std::make_unique<httplib::SSLServer>([cas, cert, chave, estrito](SSL_CTX &ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        if (SSL_CTX_use_certificate_chain_file(&ctx, cert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(&ctx, chave.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(&ctx) != 1)
            return false;
        X509_STORE *store = SSL_CTX_get_cert_store(&ctx);
        // The subjects of every trust file are sent to clients as acceptable CA names.
        STACK_OF(X509_NAME) *nomes = sk_X509_NAME_new_null();
        for (const auto &f : cas) {
            if (X509_STORE_load_file(store, f.c_str()) != 1)
                return false;
            SSL_add_file_cert_subjects_to_stack(nomes, f.c_str());
        }
        SSL_CTX_set_client_CA_list(&ctx, nomes);
        // Strict mode fails the handshake without a valid certificate. Lenient mode accepts any
        // and leaves the verdict to pre-routing.
        if (estrito)
            SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        else
            SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER, aceitarQualquerCertificado);
        // Without a session id context, a client resuming its TLS session is refused.
        SSL_CTX_set_session_id_context(&ctx, reinterpret_cast<const unsigned char *>("reinf"), 5);
        return true;
    });
    if (!m.svr->is_valid())
        throw std::runtime_error("não foi possível preparar o TLS do servidor (certificado, chave ou --client-ca)");
    // A large request count and a 30 s idle timeout let a client reuse one connection, which is
    // why parar() must shut idle sockets itself.
    m.svr->set_keep_alive_max_count(1000000);
    m.svr->set_keep_alive_timeout(30);
    m.svr->set_tcp_nodelay(true);
    // The pool has at least two threads, and each open keep-alive connection holds one of them.
    const int threads = std::max(2, m.cfg.threads);
    m.svr->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    m.rotas();

    // A configured port is bound exactly; 0 asks for any free port. Both bind only to 127.0.0.1.
    m.porta = m.cfg.porta > 0 ? (m.svr->bind_to_port("127.0.0.1", m.cfg.porta) ? m.cfg.porta : -1)
                              : m.svr->bind_to_any_port("127.0.0.1");
    if (m.porta <= 0)
        throw std::runtime_error("não foi possível abrir a porta " + std::to_string(m.cfg.porta) + " em 127.0.0.1");
    // The worker starts before listening so lots requeued from the saved state begin processing.
    // Both threads capture m, which lives until the destructor's parar() joins them.
    m.tWorker = std::thread([&m] { m.worker(); });
    m.tServidor = std::thread([&m] { m.svr->listen_after_bind(); });
    // Busy-waits so that callers can connect as soon as iniciar() returns.
    while (!m.svr->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SandboxServer::parar()
{
    // svr is reset at the end, so a second call returns here and parar() is safe to repeat.
    if (!d->svr)
        return;
    // Steps run in order: wake SemResposta waits, stop accepting, shut idle keep-alive sockets,
    // join the server thread, stop the worker after its current batch, then release aguardar().
    d->parandoFlag = true;
    d->svr->stop();
    {
        // Idle keep-alive connections would hold the pool until their timeout.
        std::lock_guard lock(d->mtxStats);
        for (int fd : d->sockets)
            ::shutdown(fd, SHUT_RDWR);
        d->sockets.clear();
    }
    if (d->tServidor.joinable())
        d->tServidor.join();
    {
        std::lock_guard lock(d->mtx);
        d->parando = true;
    }
    d->cv.notify_all();
    if (d->tWorker.joinable())
        d->tWorker.join();
    {
        std::lock_guard lock(d->mtxParado);
        d->parado = true;
    }
    d->cvParado.notify_all();
    d->svr.reset();
}

void SandboxServer::aguardar()
{
    // Blocks until parar(), called from another thread, has finished.
    std::unique_lock lock(d->mtxParado);
    d->cvParado.wait(lock, [this] { return d->parado; });
}

int SandboxServer::porta() const { return d->porta; }
std::string SandboxServer::url() const { return "https://127.0.0.1:" + std::to_string(d->porta); }
std::string SandboxServer::arquivoCa() const { return d->ca.ca; }
std::string SandboxServer::estatisticas() const { return d->estatisticas(); }
QuadroFalhas &SandboxServer::falhas() { return d->falhas; }
// Same effect as POST /_sandbox/reset, without counting an admin request.
void SandboxServer::reiniciarEstado() { d->reset(); }

} // namespace reinf::sandbox
