// A small lot service on loopback for the client tests: real TLS with client-certificate
// verification (cpp-httplib), handlers set per test, and a throw-away PKI made with the openssl CLI.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace httplib {
struct Request;
struct Response;
class SSLServer;
} // namespace httplib

namespace reinf::test {

// Generated once per process in a temporary folder.
struct PkiTeste {
    QString dir;
    QString caPem;          // CA that signs the server certificate (the client trusts it when told to)
    QString servidorPem;    // CN=localhost, SAN localhost + 127.0.0.1
    QString servidorKey;
    QString outroPfx;       // a client certificate the server does not trust
    QString outroSenha;
    QString clientePfx;     // the test certificate of the project (trusted by the server)
    QString clienteSenha;
    QString clientePem;     // its certificate alone: the server's client CA
};
const PkiTeste &pki();

class ServidorLote {
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    // keepAliveSegundos: how long the server keeps an idle connection open.
    explicit ServidorLote(int keepAliveSegundos = 5);
    ~ServidorLote();

    int porta() const { return m_porta; }
    QString urlRecepcao() const;
    QString urlConsultaBase() const;

    void aoReceber(Handler h);
    void aoConsultar(Handler h);

    int conexoes() const;            // distinct client ports seen
    int requisicoes() const { return m_requisicoes; }
    QByteArray ultimoCorpo() const;
    QString ultimoContentType() const;
    QString ultimoPath() const;

private:
    void registrar(const httplib::Request &req);
    std::unique_ptr<httplib::SSLServer> m_svr;
    std::thread m_thread;
    int m_porta = 0;
    mutable std::mutex m_mutex;
    Handler m_recepcao;
    Handler m_consulta;
    std::set<int> m_portas;
    std::atomic<int> m_requisicoes{0};
    QByteArray m_ultimoCorpo;
    QString m_ultimoContentType;
    QString m_ultimoPath;
};

// A loopback port with nothing listening on it.
int portaLivre();

QByteArray lerDado(const QString &relativo);

} // namespace reinf::test
