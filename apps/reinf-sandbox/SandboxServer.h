// The sandbox service: HTTPS on loopback with client certificates, the lot reception and consult
// endpoints of the asynchronous lot API, a processing worker, faults and an admin endpoint.
#pragma once

#include "Faults.h"

#include <memory>
#include <string>
#include <vector>

namespace reinf::sandbox {

struct SandboxConfig {
    int porta = 0;                            // 0 = a free port
    std::string caDir;                        // test CA folder (created when missing)
    std::vector<std::string> clientCas;       // PEM files trusted for client certificates
    std::vector<std::string> signerCas;       // PEM files trusted for event signatures (empty: clientCas)
    int ambiente = 2;                         // 2 restricted production, 1 production
    int delayMs = 300;                        // wait before a received lot is processed
    int delayPorEventoMs = 0;                 // and this much more per event of the lot
    int latenciaMs = 0;                       // added to every reception and consult request
    std::string arquivoEstado;                // JSON state file; empty = memory only
    std::string pathSchemas;                  // folder with v2_01_02/ and lote/
    std::vector<std::string> falhas;          // faults active from the start
    bool recusarNoHandshake = false;          // refuse bad client certificates in TLS, not with 495/496
    bool verificarTitular = true;             // certificate CNPJ root must match the contributor
    bool logRequisicoes = true;               // one line per request on stderr
    int maxEventos = 50;                      // events per lot (the lot service's limit)
    int threads = 8;                          // HTTP worker threads
    // Points OpenSSL's default trust store (SSL_CERT_FILE/SSL_CERT_DIR of this process) at an empty
    // bundle: the component's signature check builds an xmlsec keys manager per event, which
    // otherwise loads the whole system bundle each time (~100 ms) and trusts public CAs too.
    bool isolarConfiancaDoSistema = true;
};

class SandboxServer {
public:
    explicit SandboxServer(SandboxConfig cfg);
    ~SandboxServer();
    SandboxServer(const SandboxServer &) = delete;
    SandboxServer &operator=(const SandboxServer &) = delete;

    // Creates the CA if needed, loads the state, compiles the schemas, binds 127.0.0.1 and starts
    // serving in background threads. Throws std::runtime_error (Portuguese) on failure.
    void iniciar();
    // Stops serving and the worker; the state file is already up to date.
    void parar();
    // Blocks until parar() is called from another thread.
    void aguardar();

    int porta() const;
    std::string url() const;            // "https://127.0.0.1:PORT"
    std::string arquivoCa() const;      // the CA certificate clients must trust
    std::string estatisticas() const;   // JSON, as GET /_sandbox/stats
    QuadroFalhas &falhas();
    void reiniciarEstado();             // as POST /_sandbox/reset

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace reinf::sandbox
