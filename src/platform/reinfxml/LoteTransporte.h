// HTTPS transport of the lot client (libcurl): client certificate from memory, server verified,
// one easy handle (hence one kept-alive connection) reused for every request, timeouts and the
// retries that are safe. Knows nothing of lots; LoteCliente interprets the answers.
#pragma once

#include "platform/core/Error.h"
#include "platform/reinfxml/Configuracoes.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

namespace reinf::xml {

class Certificate;

struct ConfigTransporte {
    int timeoutMs = 5000;               // whole request, and the connection phase
    int tentativas = 2;                 // attempts in all (at least 1), only where a retry is safe
    int intervaloTentativasMs = 2000;   // pause between attempts
    TSSLType sslType = TSSLType::LT_TLSv1_2;   // lowest TLS version; below 1.2 is raised to 1.2
    QString arquivoCA;                  // PEM bundle trusted in addition to the system store
    QString proxyHost;
    QString proxyPort;
    QString proxyUser;
    Segredo proxyPass;
    qint64 limiteRespostaBytes = 10 * 1024 * 1024;
};

enum class FalhaTransporte {
    CertificadoRecusado,     // the server refused our client certificate (TLS alert)
    ServidorNaoConfiavel,    // the server's certificate did not verify
    CertificadoLocal,        // our certificate/key could not be used (or the CA file)
    ConexaoRecusada,         // nothing listening / unreachable
    NomeNaoResolvido,
    TempoEsgotado,
    ConexaoInterrompida,     // the connection dropped after the request went out
    SemResposta,             // server closed without answering
    RespostaTruncada,
    RespostaGrande,
    EnderecoInvalido,
    Outra,
};

class ErroTransporte : public Error {
public:
    ErroTransporte(FalhaTransporte falha, bool requisicaoEnviada, int curlCode, const QString &message,
                   const QString &detail)
        : Error(message, detail), m_falha(falha), m_enviada(requisicaoEnviada), m_curl(curlCode) {}
    FalhaTransporte falha() const { return m_falha; }
    // Some bytes of the request reached the wire: the server may have acted on it.
    bool requisicaoEnviada() const { return m_enviada; }
    int curlCode() const { return m_curl; }

private:
    FalhaTransporte m_falha;
    bool m_enviada;
    int m_curl;
};

struct RespostaHttp {
    long status = 0;
    QByteArray corpo;
    QString contentType;
    int tentativas = 1;      // attempts made
};

class TransporteHttps {
public:
    TransporteHttps();
    ~TransporteHttps();
    TransporteHttps(const TransporteHttps &) = delete;
    TransporteHttps &operator=(const TransporteHttps &) = delete;

    // Applies the settings. The open connection is kept when the certificate, CA file, proxy
    // and TLS floor are unchanged; otherwise the handle is replaced. Throws ErroTransporte
    // (CertificadoLocal) for an unreadable CA file.
    void configurar(const ConfigTransporte &cfg, std::shared_ptr<const Certificate> certificado);

    // POST with Content-Type application/xml. Retried only when nothing was sent.
    RespostaHttp post(const QString &url, const QByteArray &corpo);
    // GET. Also retried after an interrupted exchange and on 5xx answers.
    RespostaHttp get(const QString &url);

    // TLS connections opened by this transport so far (a reused one is not counted again).
    int conexoesAbertas() const { return m_conexoes; }
    // Microseconds spent in requests so far, retries and waits between them included.
    qint64 tempoRequisicoesUs() const { return m_tempoUs; }
    // Drops the handle and its connection.
    void fechar();

private:
    struct Impl;
    RespostaHttp medir(bool post, const QString &url, const QByteArray &corpo);
    RespostaHttp executar(bool post, const QString &url, const QByteArray &corpo);
    std::unique_ptr<Impl> d;
    int m_conexoes = 0;
    std::atomic<qint64> m_tempoUs{0};   // a lot may be posted from another thread
};

} // namespace reinf::xml
