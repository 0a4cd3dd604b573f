// libcurl transport of the lot client. The client key and leaf are installed from the already
// parsed PFX through an SSL_CTX callback, so nothing decrypted is written anywhere and the
// password never reaches libcurl.
#include "platform/reinfxml/LoteTransporte.h"

#include "platform/reinfxml/Certificate.h"

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <QUrl>
#include <chrono>
#include <curl/curl.h>
#include <mutex>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <thread>
#include <vector>

namespace reinf::xml {

namespace {

// Deleters let unique_ptr release libcurl and OpenSSL objects on every exit path, thrown errors
// included.
struct CurlDeleter { void operator()(CURL *c) const { curl_easy_cleanup(c); } };
struct SlistDeleter { void operator()(curl_slist *l) const { curl_slist_free_all(l); } };
struct BioDeleter { void operator()(BIO *b) const { BIO_free(b); } };
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init must run before any handle is created; call_once runs it once per process
// however many transports exist or threads construct them.
void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString hostOf(const QString &url)
{
    const QUrl u(url);
    // The port appears only when the URL names one explicitly: a URL with port 8443 gives
    // "host:8443"; a URL with no port gives just the host.
    return u.port() > 0 ? QStringLiteral("%1:%2").arg(u.host()).arg(u.port()) : u.host();
}

} // namespace

// Holds everything the libcurl callbacks need; d.get() is passed as their user data, so the
// callbacks and executar share the body buffer, limit and flags.
struct TransporteHttps::Impl {
    CurlPtr curl;
    SlistPtr headersPost;
    SlistPtr headersGet;
    ConfigTransporte cfg;
    std::shared_ptr<const Certificate> cert;
    std::vector<X509Ptr> cas;          // extra trust anchors from arquivoCA
    QByteArray chave;                  // what decides whether the handle can stay
    // libcurl writes its detailed message here; executar clears the first byte before each attempt
    // so a stale message is never reported.
    char errbuf[CURL_ERROR_SIZE] = {};
    QByteArray corpo;
    qint64 limite = 0;
    bool excedeu = false;
    int respostaTentativas = 0;

    // Enforces the response limit while data arrives: with a 10 MB limit, 9.5 MB already received
    // and a 1 MB chunk, excedeu is set and the transfer stops.
    static size_t onWrite(char *ptr, size_t size, size_t n, void *user)
    {
        auto *self = static_cast<Impl *>(user);
        const size_t len = size * n;
        if (self->corpo.size() + static_cast<qint64>(len) > self->limite) {
            self->excedeu = true;
            // executar tells this case from other write failures by excedeu and reports it as
            // RespostaGrande.
            return 0;   // aborts the transfer with CURLE_WRITE_ERROR
        }
        self->corpo.append(ptr, static_cast<qsizetype>(len));
        return len;
    }

    // Called by libcurl for every new TLS connection, after it loaded the system trust store.
    static CURLcode onSslCtx(CURL *, void *sslctx, void *user)
    {
        // Runs for each new TLS connection; a reused connection keeps the credentials it was set
        // up with, which is why configurar drops the handle when they change.
        auto *self = static_cast<Impl *>(user);
        auto *ctx = static_cast<SSL_CTX *>(sslctx);
        ERR_clear_error();
        if (self->cert) {
            // SSL_CTX_check_private_key confirms the key matches the leaf; any failure returns
            // CURLE_SSL_CERTPROBLEM, which executar reports as CertificadoLocal.
            if (SSL_CTX_use_certificate(ctx, self->cert->leaf()) != 1
                || SSL_CTX_use_PrivateKey(ctx, self->cert->privateKey()) != 1
                || SSL_CTX_check_private_key(ctx) != 1)
                return CURLE_SSL_CERTPROBLEM;
            // add1 takes its own reference to each certificate, so the chain stays owned by
            // Certificate.
            if (STACK_OF(X509) *chain = self->cert->chain())
                for (int i = 0; i < sk_X509_num(chain); ++i)
                    SSL_CTX_add1_chain_cert(ctx, sk_X509_value(chain, i));
        }
        X509_STORE *store = SSL_CTX_get_cert_store(ctx);
        for (const X509Ptr &ca : self->cas)
            X509_STORE_add_cert(store, ca.get());   // a duplicate is harmless
        // Clears OpenSSL's error queue so errors left by these calls are not picked up later as
        // the cause of an unrelated failure.
        ERR_clear_error();
        return CURLE_OK;
    }
};

TransporteHttps::TransporteHttps() : d(std::make_unique<Impl>()) { initCurlOnce(); }

TransporteHttps::~TransporteHttps() = default;

// Dropping the handle closes its connections; the next request builds a fresh handle and connects
// again.
void TransporteHttps::fechar()
{
    d->curl.reset();
}

void TransporteHttps::configurar(const ConfigTransporte &cfg, std::shared_ptr<const Certificate> certificado)
{
    // What the TLS connection depends on; a change means a new handle (curl cannot know that the
    // certificate behind the SSL_CTX callback changed, and would reuse the old connection).
    QByteArray chave;
    if (certificado)
        chave += certificado->leafDer();
    // The key covers everything the connection depends on; for the proxy password only its SHA-256
    // is kept, so a changed password still forces a new handle.
    chave += '\n' + cfg.arquivoCA.toUtf8() + '\n' + cfg.proxyHost.toUtf8() + ':' + cfg.proxyPort.toUtf8() + '\n'
             + cfg.proxyUser.toUtf8() + '\n' + QByteArray::number(static_cast<int>(cfg.sslType)) + '\n'
             + QCryptographicHash::hash(cfg.proxyPass.reveal(), QCryptographicHash::Sha256);   // never the password itself

    std::vector<X509Ptr> cas;
    if (!cfg.arquivoCA.isEmpty()) {
        QFile f(cfg.arquivoCA);
        // Everything that can throw runs before d is touched, so a bad CA file leaves the previous
        // configuration and handle in place.
        if (!f.open(QIODevice::ReadOnly))
            throw ErroTransporte(FalhaTransporte::CertificadoLocal, false, 0,
                                 QStringLiteral("Arquivo de certificados confiáveis não encontrado (%1)! Verifique!").arg(cfg.arquivoCA),
                                 f.errorString());
        const QByteArray pem = f.readAll();
        std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
        ERR_clear_error();
        // Reads every PEM certificate in the file; a file with text but no certificate ends with
        // cas empty and is rejected below.
        while (X509 *x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
            cas.emplace_back(x);
        ERR_clear_error();   // the loop ends on a "no start line" error
        if (cas.empty())
            throw ErroTransporte(FalhaTransporte::CertificadoLocal, false, 0,
                                 QStringLiteral("O arquivo de certificados confiáveis (%1) não contém nenhum certificado PEM! Verifique!").arg(cfg.arquivoCA),
                                 {});
    }

    // An unchanged key keeps the handle and its open connection, so repeated calls with the same
    // settings do not pay for a new TLS handshake.
    if (chave != d->chave)
        d->curl.reset();
    d->chave = chave;
    d->cfg = cfg;
    d->cert = std::move(certificado);
    d->cas = std::move(cas);
}

RespostaHttp TransporteHttps::post(const QString &url, const QByteArray &corpo) { return medir(true, url, corpo); }

RespostaHttp TransporteHttps::get(const QString &url) { return medir(false, url, {}); }

RespostaHttp TransporteHttps::medir(bool post, const QString &url, const QByteArray &corpo)
{
    struct Conta {
        std::atomic<qint64> &total;
        std::chrono::steady_clock::time_point inicio = std::chrono::steady_clock::now();
        // The destructor runs on return and on a thrown ErroTransporte alike, so m_tempoUs
        // includes failed calls and retry pauses.
        ~Conta() { total += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - inicio).count(); }
    } conta{m_tempoUs};
    return executar(post, url, corpo);
}

RespostaHttp TransporteHttps::executar(bool post, const QString &url, const QByteArray &corpo)
{
    const ConfigTransporte &cfg = d->cfg;
    // Handle-wide options are set once per handle; the URL, method, headers, timeouts and limit
    // below are set on every call, because a reused handle keeps the previous call's values.
    if (!d->curl) {
        d->curl.reset(curl_easy_init());
        if (!d->curl)
            throw ErroTransporte(FalhaTransporte::Outra, false, 0, QStringLiteral("Não foi possível iniciar o cliente HTTPS."), {});
        CURL *c = d->curl.get();
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // With only https allowed, an http URL fails with CURLE_UNSUPPORTED_PROTOCOL, reported as
        // EnderecoInvalido.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        // Redirects are not followed; a 3xx comes back as an ordinary response.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        // The chosen version is the minimum accepted: TLS 1.3 alone, or TLS 1.2 and newer.
        curl_easy_setopt(c, CURLOPT_SSLVERSION,
                         cfg.sslType == TSSLType::LT_TLSv1_3 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &Impl::onSslCtx);
        // The Impl pointer stays valid for the handle's whole life, since both belong to the same
        // TransporteHttps.
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, d.get());
        curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, d->errbuf);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, d.get());
        curl_easy_setopt(c, CURLOPT_USERAGENT, "reinf-transmissor/1.0");
        if (!cfg.proxyHost.trimmed().isEmpty()) {
            QString proxy = cfg.proxyHost.trimmed();
            if (!cfg.proxyPort.trimmed().isEmpty())
                proxy += QLatin1Char(':') + cfg.proxyPort.trimmed();
            curl_easy_setopt(c, CURLOPT_PROXY, proxy.toUtf8().constData());
            if (!cfg.proxyUser.isEmpty()) {
                curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, cfg.proxyUser.toUtf8().constData());
                curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, cfg.proxyPass.reveal().constData());
            }
        } else {
            // An empty proxy setting turns off the proxy that libcurl would otherwise take from
            // environment variables.
            curl_easy_setopt(c, CURLOPT_PROXY, "");   // ignore *_proxy variables: no setting, no proxy
        }
        // "Expect:" off: a 100-continue round trip per lot buys nothing here.
        d->headersPost.reset(curl_slist_append(
            curl_slist_append(curl_slist_append(nullptr, "Content-Type: application/xml"), "Accept: application/xml"),
            "Expect:"));
        d->headersGet.reset(curl_slist_append(nullptr, "Accept: application/xml"));
    }
    CURL *c = d->curl.get();
    // The same value bounds the connection and the whole transfer; a timeoutMs of 0 or less
    // becomes 1 ms.
    const long timeout = std::max(1, cfg.timeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    // A response announcing a larger size fails with CURLE_FILESIZE_EXCEEDED, the second route to
    // RespostaGrande besides onWrite.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cfg.limiteRespostaBytes));
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    if (post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // POSTFIELDS points into corpo without copying it; corpo stays valid because every perform
        // runs inside this call.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, d->headersPost.get());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, d->headersGet.get());
    }

    // Each attempt resets the buffer, limit flag and error text, so nothing from a failed attempt
    // reaches the next one.
    const int tentativas = std::max(1, cfg.tentativas);
    for (int tentativa = 1;; ++tentativa) {
        d->corpo.clear();
        d->excedeu = false;
        d->limite = cfg.limiteRespostaBytes;
        d->errbuf[0] = 0;
        const CURLcode rc = curl_easy_perform(c);

        long novas = 0;
        // CURLINFO_NUM_CONNECTS is 0 when a kept-alive connection was reused; m_conexoes
        // accumulates the new ones.
        curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &novas);
        m_conexoes += static_cast<int>(novas);
        long requestSize = 0;
        curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &requestSize);
        long headerSize = 0;
        curl_easy_getinfo(c, CURLINFO_HEADER_SIZE, &headerSize);
        // A nonzero request size means request bytes left this side, so a failed POST may already
        // have reached the service.
        const bool enviada = requestSize > 0;
        const bool podeRepetir = tentativa < tentativas;

        if (rc == CURLE_OK) {
            RespostaHttp r;
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
            char *ct = nullptr;
            curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct);
            r.contentType = ct ? QString::fromLatin1(ct) : QString();
            r.corpo = std::move(d->corpo);
            r.tentativas = tentativa;
            // A consult is idempotent: a 5xx is worth another try.
            if (!post && r.status >= 500 && r.status <= 599 && podeRepetir) {
                std::this_thread::sleep_for(std::chrono::milliseconds(cfg.intervaloTentativasMs));
                continue;
            }
            return r;
        }

        const QString detalhe = QStringLiteral("curl %1: %2")
                                    .arg(static_cast<int>(rc))
                                    .arg(QString::fromUtf8(d->errbuf[0] ? d->errbuf : curl_easy_strerror(rc)).trimmed());
        const QString host = hostOf(url);
        FalhaTransporte falha = FalhaTransporte::Outra;
        QString msg;
        switch (rc) {
        case CURLE_COULDNT_CONNECT:
            falha = FalhaTransporte::ConexaoRecusada;
            msg = QStringLiteral("Conexão recusada pelo servidor %1: o serviço da EFD-Reinf não está acessível.").arg(host);
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            falha = FalhaTransporte::NomeNaoResolvido;
            msg = QStringLiteral("Não foi possível localizar o servidor %1 (nome não resolvido).")
                      .arg(rc == CURLE_COULDNT_RESOLVE_PROXY ? cfg.proxyHost : host);
            break;
        case CURLE_OPERATION_TIMEDOUT:
            falha = FalhaTransporte::TempoEsgotado;
            msg = QStringLiteral("Tempo esgotado após %1 ms sem resposta do servidor %2.").arg(timeout).arg(host);
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            falha = FalhaTransporte::ServidorNaoConfiavel;
            msg = QStringLiteral("O certificado do servidor %1 não é confiável: a conexão foi recusada. "
                                 "Instale a cadeia de certificados do serviço ou informe o arquivo de certificados confiáveis.")
                      .arg(host);
            break;
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            falha = FalhaTransporte::CertificadoLocal;
            msg = QStringLiteral("O certificado digital do contribuinte não pôde ser usado na conexão TLS.");
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            // The server refuses a client certificate with a TLS alert that, under TLS 1.3, only
            // surfaces on the first read or write: curl reports 35, 55 or 56 at random.
            if (rc == CURLE_SSL_CONNECT_ERROR || (novas > 0 && headerSize == 0)) {
                falha = FalhaTransporte::CertificadoRecusado;
                msg = QStringLiteral("O servidor %1 recusou a conexão TLS: o certificado digital do contribuinte não foi aceito "
                                     "(verifique se está expirado, revogado ou não é ICP-Brasil).")
                          .arg(host);
            } else {
                falha = FalhaTransporte::ConexaoInterrompida;
                msg = QStringLiteral("A conexão com o servidor %1 foi interrompida durante a comunicação.").arg(host);
            }
            break;
        case CURLE_GOT_NOTHING:
            falha = FalhaTransporte::SemResposta;
            msg = QStringLiteral("O servidor %1 fechou a conexão sem responder.").arg(host);
            break;
        case CURLE_PARTIAL_FILE:
            falha = FalhaTransporte::RespostaTruncada;
            msg = QStringLiteral("A resposta do servidor %1 chegou truncada (a conexão terminou antes do fim da resposta).").arg(host);
            break;
        case CURLE_FILESIZE_EXCEEDED:
            falha = FalhaTransporte::RespostaGrande;
            break;
        case CURLE_WRITE_ERROR:
            // A write error without excedeu comes from something other than the size limit, so it
            // stays Outra.
            falha = d->excedeu ? FalhaTransporte::RespostaGrande : FalhaTransporte::Outra;
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            falha = FalhaTransporte::EnderecoInvalido;
            msg = QStringLiteral("Endereço do serviço inválido (\"%1\"): somente HTTPS é aceito.").arg(url);
            break;
        default:
            break;
        }
        if (falha == FalhaTransporte::RespostaGrande)
            msg = QStringLiteral("A resposta do servidor %1 foi recusada: é maior que %2 MB.")
                      .arg(host).arg(cfg.limiteRespostaBytes / (1024 * 1024));
        if (msg.isEmpty())
            msg = QStringLiteral("Falha de comunicação com o servidor %1.").arg(host);

        // Failures before any byte was sent are retried for both methods, since the server cannot
        // have received the lot.
        const bool antesDeEnviar = !enviada && (falha == FalhaTransporte::ConexaoRecusada
                                                || falha == FalhaTransporte::NomeNaoResolvido
                                                || falha == FalhaTransporte::TempoEsgotado);
        // Mid-transfer failures are retried only for a consult, which is idempotent; repeating a
        // POST could submit the lot twice.
        const bool seguroNaConsulta = !post && (falha == FalhaTransporte::ConexaoInterrompida
                                                || falha == FalhaTransporte::SemResposta
                                                || falha == FalhaTransporte::RespostaTruncada
                                                || falha == FalhaTransporte::TempoEsgotado);
        if (podeRepetir && (antesDeEnviar || seguroNaConsulta)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(cfg.intervaloTentativasMs));
            continue;
        }
        // The warning is skipped for TLS certificate and trust failures, where the handshake
        // failed and the lot cannot have been delivered.
        if (post && enviada && falha != FalhaTransporte::CertificadoRecusado
            && falha != FalhaTransporte::ServidorNaoConfiavel && falha != FalhaTransporte::CertificadoLocal)
            msg += QStringLiteral(" O lote pode ter sido recebido: ele não foi reenviado automaticamente.");
        if (tentativa > 1)
            msg += QStringLiteral(" (%1 tentativas)").arg(tentativa);
        // enviada and the curl code travel with the error, so callers can judge whether a POST may
        // have been received.
        throw ErroTransporte(falha, enviada, static_cast<int>(rc), msg, detalhe);
    }
}

} // namespace reinf::xml
