// The sandbox service over cpp-httplib (OpenSSL): routes, certificate checks, faults, the
// processing worker, statistics and the request log.
#include "SandboxServer.h"

#include "EventRules.h"
#include "ReturnBuilder.h"
#include "SandboxState.h"
#include "Tempo.h"
#include "TestCa.h"
#include "XmlServices.h"
#include "XmlUtil.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

namespace reinf::sandbox {

namespace {

thread_local std::chrono::steady_clock::time_point t_inicio;
thread_local std::string t_protocolo;

const char *kXml = "application/xml";

struct InfoCertificado {
    bool presente = false;
    long verificacao = X509_V_OK;
    std::string cn;
    std::string documento;   // digits after ':' in the CN (14 CNPJ, 11 CPF), may be empty
};

InfoCertificado certificadoDe(const httplib::Request &req)
{
    InfoCertificado info;
    if (!req.ssl)
        return info;
    X509 *peer = SSL_get1_peer_certificate(req.ssl);
    if (!peer)
        return info;
    info.presente = true;
    info.verificacao = SSL_get_verify_result(req.ssl);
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
    if (tpInsc == 1)
        return c.documento.size() == 14 && nrInsc.size() >= 8 && c.documento.compare(0, 8, nrInsc, 0, 8) == 0;
    return c.documento.size() == 11 && c.documento == nrInsc;
}

void derrubar(const httplib::Request &req)
{
    const int fd = req.ssl ? SSL_get_fd(req.ssl) : -1;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

int aceitarQualquerCertificado(int, X509_STORE_CTX *) { return 1; }

std::string jsonTexto(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

} // namespace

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
    bool parando = false;
    std::atomic<bool> parandoFlag{false};
    std::mutex mtxParado;
    std::condition_variable cvParado;
    bool parado = false;

    QuadroFalhas falhas;
    std::atomic<uint64_t> seqRetorno{0};

    // statistics
    mutable std::mutex mtxStats;
    std::set<std::string> conexoes;
    std::set<int> sockets;        // fds seen in requests, shut down on stop so keep-alive ends at once
    std::map<int, uint64_t> porStatus;
    std::atomic<uint64_t> requisicoes{0}, recepcoes{0}, consultas{0}, admin{0};
    std::atomic<uint64_t> lotesRecebidos{0}, lotesRecusados{0}, lotesProcessados{0};
    std::atomic<uint64_t> eventosAceitos{0}, eventosRejeitados{0}, eventosDuplicados{0};
    long handshakesBase = 0;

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

    void recepcao(const httplib::Request &req, httplib::Response &res, bool ms0008);
    void consulta(const httplib::Request &req, httplib::Response &res, bool ms0008);
    void comFalhas(AlvoFalha alvo, const httplib::Request &req, httplib::Response &res);
    void worker();
    void processarLote(Lote &l);
    std::string estatisticas() const;
    void reset();
    void rotas();
};

// ---------------------------------------------------------------------------------------------
// Reception

void SandboxServer::Impl::recepcao(const httplib::Request &req, httplib::Response &res, bool ms0008)
{
    ++recepcoes;
    const InfoCertificado cert = certificadoDe(req);
    Contribuinte8 contrib = contribuinteDe(cert);
    auto recusar = [&](int http, std::vector<Ocorrencia> ocs) {
        ++lotesRecusados;
        res.status = http;
        res.set_content(retorno::status(contrib, 7, "Lote não recebido: possui ocorrências a serem corrigidas.", ocs),
                        kXml);
    };

    std::string ctype = req.get_header_value("Content-Type");
    for (auto &ch : ctype)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ctype.rfind("application/xml", 0) != 0) {
        recusar(415, {{1, codigo::LoteSchema,
                       "O media type da requisição deve ser 'application/xml' (recebido: '" +
                           req.get_header_value("Content-Type") + "').", {}}});
        return;
    }
    std::string erroXml;
    XmlDocPtr doc = parseXml(req.body, &erroXml);
    if (!doc) {
        recusar(415, {{1, codigo::LoteSchema, "O conteúdo da requisição não é um XML: " + erroXml, {}}});
        return;
    }
    xmlNode *envio = child(rootElement(doc.get()), "envioLoteEventos");
    xmlNode *ide = child(envio, "ideContribuinte");
    if (ide) {
        contrib.tpInsc = std::max(1, std::atoi(textAt(ide, "tpInsc").c_str()));
        const std::string nr = textAt(ide, "nrInsc");
        if (nr.size() >= 8 && nr.size() <= 14 && nr.find_first_not_of("0123456789") == std::string::npos)
            contrib.nrInsc = nr;
    }
    const std::vector<xmlNode *> eventos = children(child(envio, "eventos"), "evento");
    if (static_cast<int>(eventos.size()) > cfg.maxEventos) {
        recusar(422, {{1, codigo::LoteEventosDemais,
                       "O lote contém " + std::to_string(eventos.size()) + " eventos; o máximo permitido é " +
                           std::to_string(cfg.maxEventos) + ".",
                       "Reinf/envioLoteEventos/eventos"}});
        return;
    }
    std::vector<Ocorrencia> ocs = xml->validar(req.body, xml::TipoEvento::LoteEnvio, codigo::LoteSchema);
    if (!ocs.empty()) {
        recusar(422, ocs);
        return;
    }

    const int tpInsc = std::atoi(textAt(ide, "tpInsc").c_str());
    const std::string nrInsc = textAt(ide, "nrInsc");
    Lote lote;
    for (size_t i = 0; i < eventos.size(); ++i) {
        xmlNode *raiz = firstElement(eventos[i]);
        xmlNode *evt = firstElement(raiz);
        const std::string local = "Reinf/envioLoteEventos/eventos/evento[" + std::to_string(i + 1) + "]";
        if (!raiz || !evt || localName(raiz) != "Reinf") {
            ocs.push_back({1, codigo::LoteSemEvento, "O elemento evento não contém um documento Reinf de evento.", local});
            continue;
        }
        const std::string idLote = attribute(eventos[i], "Id");
        if (attribute(evt, "id") != idLote)
            ocs.push_back({1, codigo::LoteIdEvento,
                           "O atributo Id do evento no lote (" + idLote + ") difere do id do evento (" +
                               attribute(evt, "id") + ").",
                           local + "/@Id"});
        if (textAt(evt, "ideContri/tpInsc") != std::to_string(tpInsc) || textAt(evt, "ideContri/nrInsc") != nrInsc)
            ocs.push_back({1, codigo::LoteContribuinte,
                           "O contribuinte do evento (" + textAt(evt, "ideContri/nrInsc") +
                               ") difere do contribuinte do lote (ideContribuinte " + nrInsc + ").",
                           local + "/Reinf/" + localName(evt) + "/ideContri"});
        lote.eventos.push_back({idLote, dump(doc.get(), raiz), {}, false, false, {}, {}, {}});
    }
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
    lote.prontoMs = agora + cfg.delayMs;
    lote.injetarMs0008 = ms0008;
    {
        std::lock_guard lock(mtx);
        lote.protocolo = std::to_string(cfg.ambiente) + "." + anoMes(agora) + "." + std::to_string(++st.seqProtocolo);
        t_protocolo = lote.protocolo;
        fila.push_back(lote.protocolo);
        const std::string prot = lote.protocolo;
        const std::string dh = lote.dhRecepcao;
        st.lotes[prot] = std::move(lote);
        salvarEstado();
        res.status = 201;
        res.set_content(retorno::recebido(contrib, prot, dh), kXml);
    }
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
    const std::string protocolo = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
    t_protocolo = protocolo;
    static const std::regex formato(R"([1-4]\.[0-9]{6}\.[0-9]{1,19})");
    if (!std::regex_match(protocolo, formato)) {
        res.status = 422;
        res.set_content(retorno::status(contrib, 8, "A consulta possui ocorrências; o lote não foi pesquisado.",
                                        {{1, codigo::ConsultaProtocolo,
                                          "O número de protocolo '" + protocolo +
                                              "' não está no formato X.AAAAMM.NNN.", "numeroProtocolo"}}),
                        kXml);
        return;
    }

    std::vector<retorno::EventoRetornado> eventos;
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
        if (l.processado) {
            cd = 2;
            for (const auto &e : l.eventos) {
                if (!e.aceito)
                    cd = 3;
                eventos.push_back({e.id, e.retorno, e.duplicado});
            }
            if (ms0008) {
                // The stored result stays; this answer alone carries the temporary error.
                cd = 3;
                const int64_t agora = agoraMs();
                ContextoLote ctx{l.protocolo, l.dhRecepcao, agora};
                for (size_t i = 0; i < l.eventos.size(); ++i) {
                    const EventoDoLote &e = l.eventos[i];
                    ResultadoEvento r;
                    r.id = e.id;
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
    const char *desc = cd == 1   ? "Lote aguardando processamento."
                       : cd == 2 ? "Lote processado com sucesso. Todos os eventos foram processados."
                                 : "Lote processado. Possui um ou mais eventos com ocorrências.";
    res.set_content(retorno::consulta(contrib, cd, desc, protocolo, dh, eventos), kXml);
}

// ---------------------------------------------------------------------------------------------
// Faults

void SandboxServer::Impl::comFalhas(AlvoFalha alvo, const httplib::Request &req, httplib::Response &res)
{
    auto normal = [&](bool ms0008) {
        if (alvo == AlvoFalha::Recepcao)
            recepcao(req, res, ms0008);
        else
            consulta(req, res, ms0008);
    };
    const QuadroFalhas::Aplicavel ap = falhas.tomar(alvo);
    if (ap.latenciaMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(*ap.latenciaMs));
    if (!ap.falha) {
        normal(false);
        return;
    }
    const Falha &f = *ap.falha;
    switch (f.tipo) {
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
        const std::string ident = "SBX-" + std::to_string(agoraMs());
        res.set_content(retorno::status(contribuinteDe(certificadoDe(req)), 99,
                                        "Erro interno na EFD-REINF. Identificador do erro: " + ident + "."),
                        kXml);
        break;
    }
    case TipoFalha::Queda:
        derrubar(req);
        res.status = 500;
        break;
    case TipoFalha::SemResposta: {
        const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(f.ms);
        while (!parandoFlag && std::chrono::steady_clock::now() < fim)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        derrubar(req);
        res.status = 500;
        break;
    }
    case TipoFalha::XmlMalformado:
        normal(false);
        // Cut inside the document and leave an unclosed tag: not well-formed, length still honest.
        res.body = res.body.substr(0, res.body.size() / 2) + "<descResposta";
        break;
    case TipoFalha::Truncado: {
        normal(false);
        auto corpo = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        const size_t total = corpo->size();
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
        normal(true);
        break;
    case TipoFalha::Replay: {
        QFile arq(QString::fromStdString(ap.arquivoReplay));
        if (!arq.open(QIODevice::ReadOnly)) {
            res.status = 500;
            res.set_content("replay: arquivo ilegível " + ap.arquivoReplay, "text/plain");
            break;
        }
        const std::string corpo = arq.readAll().toStdString();
        // HTTP status from the document's cdResposta, as the lot manual pairs them.
        int status = 200;
        if (XmlDocPtr doc = parseXml(corpo)) {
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

void SandboxServer::Impl::processarLote(Lote &l)
{
    ContextoLote ctx{l.protocolo, l.dhRecepcao, agoraMs()};
    const std::string dhProcess = dataHoraBrasilia(ctx.agoraMs);
    for (auto &e : l.eventos) {
        ResultadoEvento r;
        try {
            r = l.injetarMs0008
                    ? EventRules::rejeitado(e.xml, {1, codigo::ErroTemporario,
                                                    "Erro temporário no processamento do evento. Envie-o novamente.", {}})
                    : regras->processar(e.xml, ctx, st);
        } catch (const std::exception &ex) {
            r = EventRules::rejeitado(e.xml, {1, "MS9999", std::string("Erro interno da sandbox: ") + ex.what(), {}});
        }
        e.codigoTipo = r.codigoTipo;
        e.perApur = r.perApur;
        e.hash = r.hash;
        if (r.duplicado) {
            e.retorno = r.retornoAnterior;
            e.aceito = true;
            e.duplicado = true;
            ++eventosDuplicados;
        } else {
            const std::string id = retorno::idRetorno(r.tpInsc, r.nrInsc, ctx.agoraMs, ++seqRetorno);
            e.retorno = xml->assinar(retorno::eventoRetorno(r, ctx, id, dhProcess));
            e.aceito = r.aceito;
            if (r.aceito && !r.recibo.empty())
                st.contribuintes[SandboxState::chaveContribuinte(r.tpInsc, r.nrInsc)].eventos[r.id].retorno = e.retorno;
            ++(r.aceito ? eventosAceitos : eventosRejeitados);
        }
        e.xml.clear();
        e.xml.shrink_to_fit();
    }
    l.processado = true;
}

void SandboxServer::Impl::worker()
{
    std::unique_lock lock(mtx);
    while (!parando) {
        if (fila.empty()) {
            cv.wait(lock);
            continue;
        }
        auto it = st.lotes.find(fila.front());
        if (it == st.lotes.end()) {
            fila.pop_front();
            continue;
        }
        const int64_t agora = agoraMs();
        if (it->second.prontoMs > agora) {
            cv.wait_for(lock, std::chrono::milliseconds(it->second.prontoMs - agora));
            continue;
        }
        fila.pop_front();
        try {
            processarLote(it->second);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "reinf-sandbox: erro ao processar o lote %s: %s\n", it->first.c_str(), e.what());
            it->second.processado = true;
        }
        ++lotesProcessados;
        salvarEstado();
    }
}

// ---------------------------------------------------------------------------------------------
// Admin

std::string SandboxServer::Impl::estatisticas() const
{
    QJsonObject porCodigo;
    uint64_t nConexoes = 0;
    {
        std::lock_guard lock(mtxStats);
        for (const auto &[status, n] : porStatus)
            porCodigo[QString::number(status)] = static_cast<qint64>(n);
        nConexoes = conexoes.size();
    }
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
    handshakesBase = svr && svr->ssl_context() ? SSL_CTX_sess_accept_good(svr->ssl_context()) : 0;
}

void SandboxServer::Impl::rotas()
{
    using httplib::Request;
    using httplib::Response;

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
        // Lot manual 4.4.1.1: 495/496 when the connection's certificate is not accepted.
        const InfoCertificado c = certificadoDe(req);
        const bool consultaPath = req.path.rfind("/consulta/", 0) == 0;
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
            ++porStatus[res.status];
        }
        if (!cfg.logRequisicoes)
            return;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t_inicio).count();
        std::string linha = dataHoraBrasilia(agoraMs()) + " " + req.method + " " + req.path + " " +
                            std::to_string(res.status) + " " + std::to_string(ms) + "ms";
        if (!t_protocolo.empty())
            linha += " protocolo=" + t_protocolo;
        linha += "\n";
        std::fputs(linha.c_str(), stderr);
    });

    svr->Post("/recepcao/lotes", [this](const Request &req, Response &res) { comFalhas(AlvoFalha::Recepcao, req, res); });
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
    d->cfg = std::move(cfg);
}

SandboxServer::~SandboxServer() { parar(); }

void SandboxServer::iniciar()
{
    Impl &m = *d;
    m.ca = garantirCa(m.cfg.caDir);
    if (m.cfg.clientCas.empty())
        m.cfg.clientCas.push_back(m.ca.ca);
    if (m.cfg.signerCas.empty())
        m.cfg.signerCas = m.cfg.clientCas;
    if (m.cfg.ambiente != 1 && m.cfg.ambiente != 2)
        throw std::runtime_error("ambiente inválido: use 1 (produção) ou 2 (produção restrita)");

    m.xml = std::make_unique<XmlServices>(m.cfg.pathSchemas, m.cfg.signerCas, m.ca.servidor, m.ca.servidorChave);
    m.xml->precompilar();
    m.regras = std::make_unique<EventRules>(RegrasConfig{m.cfg.ambiente, m.cfg.verificarTitular}, *m.xml);
    for (const auto &f : m.cfg.falhas) {
        try {
            m.falhas.adicionar(interpretarFalha(f));
        } catch (const std::exception &e) {
            throw std::runtime_error(std::string("falha inválida: ") + e.what());
        }
    }
    if (!m.cfg.arquivoEstado.empty()) {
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

    const std::vector<std::string> cas = m.cfg.clientCas;
    const std::string cert = m.ca.servidor, chave = m.ca.servidorChave;
    const bool estrito = m.cfg.recusarNoHandshake;
    m.svr = std::make_unique<httplib::SSLServer>([cas, cert, chave, estrito](SSL_CTX &ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        if (SSL_CTX_use_certificate_chain_file(&ctx, cert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(&ctx, chave.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(&ctx) != 1)
            return false;
        X509_STORE *store = SSL_CTX_get_cert_store(&ctx);
        STACK_OF(X509_NAME) *nomes = sk_X509_NAME_new_null();
        for (const auto &f : cas) {
            if (X509_STORE_load_file(store, f.c_str()) != 1)
                return false;
            SSL_add_file_cert_subjects_to_stack(nomes, f.c_str());
        }
        SSL_CTX_set_client_CA_list(&ctx, nomes);
        if (estrito)
            SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        else
            SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER, aceitarQualquerCertificado);
        // Without a session id context, a client resuming its TLS session is refused (STACK-NOTES §3).
        SSL_CTX_set_session_id_context(&ctx, reinterpret_cast<const unsigned char *>("reinf"), 5);
        return true;
    });
    if (!m.svr->is_valid())
        throw std::runtime_error("não foi possível preparar o TLS do servidor (certificado, chave ou --client-ca)");
    m.svr->set_keep_alive_max_count(1000000);
    m.svr->set_keep_alive_timeout(30);
    m.svr->set_tcp_nodelay(true);
    const int threads = std::max(2, m.cfg.threads);
    m.svr->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    m.rotas();

    m.porta = m.cfg.porta > 0 ? (m.svr->bind_to_port("127.0.0.1", m.cfg.porta) ? m.cfg.porta : -1)
                              : m.svr->bind_to_any_port("127.0.0.1");
    if (m.porta <= 0)
        throw std::runtime_error("não foi possível abrir a porta " + std::to_string(m.cfg.porta) + " em 127.0.0.1");
    m.tWorker = std::thread([&m] { m.worker(); });
    m.tServidor = std::thread([&m] { m.svr->listen_after_bind(); });
    while (!m.svr->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SandboxServer::parar()
{
    if (!d->svr)
        return;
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
    std::unique_lock lock(d->mtxParado);
    d->cvParado.wait(lock, [this] { return d->parado; });
}

int SandboxServer::porta() const { return d->porta; }
std::string SandboxServer::url() const { return "https://127.0.0.1:" + std::to_string(d->porta); }
std::string SandboxServer::arquivoCa() const { return d->ca.ca; }
std::string SandboxServer::estatisticas() const { return d->estatisticas(); }
QuadroFalhas &SandboxServer::falhas() { return d->falhas; }
void SandboxServer::reiniciarEstado() { d->reset(); }

} // namespace reinf::sandbox
