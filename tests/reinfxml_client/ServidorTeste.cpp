/*
 * Builds a throw-away PKI with the openssl command-line tool and runs an HTTPS lot service on
 * loopback for the client tests. pki() creates a CA, a server certificate signed by it and an
 * untrusted client PFX once per process, and pairs them with the project's stored client
 * certificate, whose PEM is the server's client CA. ServidorLote starts a cpp-httplib SSLServer on
 * its own thread and routes the reception POST and the consult GET to handlers that a test can
 * swap at any time under a mutex. Every request first records its client port, body, content type
 * and path, which the tests read back to check what was sent. The destructor stops the server and
 * joins the thread.
 */
#include "ServidorTeste.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <arpa/inet.h>
#include <chrono>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace reinf::test {

namespace {

// Runs openssl inside `dir` and waits up to 60 seconds; a time-out or a nonzero exit throws with
// the command line and stderr, so a failed step never leaves half-made files for the tests to use.
void openssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        throw std::runtime_error(("openssl " + args.join(' ') + ": " + p.readAllStandardError()).toStdString());
}

PkiTeste gerarPki()
{
    PkiTeste k;
    k.dir = tempDir();
    const QDir d(k.dir);
    // Self-signed CA valid for two days; CA:TRUE and keyCertSign let it sign srv.pem, and a client
    // given it as arquivoCA accepts the server.
    openssl(k.dir, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                    "-subj", "/CN=AC de Teste do Cliente", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    // -nodes leaves the key unencrypted so the server can load srv.key without a passphrase.
    openssl(k.dir, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "srv.key", "-out", "srv.csr", "-subj", "/CN=localhost"});
    QFile ext(d.filePath("srv.ext"));
    ext.open(QIODevice::WriteOnly);
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
              "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    ext.close();
    // Signs the server CSR with the CA; -CAcreateserial writes the serial file into the same
    // temporary folder.
    openssl(k.dir, {"x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                    "-days", "2", "-out", "srv.pem", "-extfile", "srv.ext"});
    // A self-signed clientAuth certificate that no CA the server trusts has signed, used wherever
    // a refused client certificate is needed.
    openssl(k.dir, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "outro.key", "-out", "outro.pem",
                    "-days", "2", "-subj", "/C=BR/O=OUTRA/CN=OUTRA EMPRESA LTDA:99999999000191",
                    "-addext", "extendedKeyUsage=clientAuth"});
    // Packed as PKCS#12 with its password so the tests load it the same way as the project's PFX.
    openssl(k.dir, {"pkcs12", "-export", "-in", "outro.pem", "-inkey", "outro.key", "-passout", "pass:outra-senha",
                    "-out", "outro.pfx"});
    k.caPem = d.filePath("ca.pem");
    k.servidorPem = d.filePath("srv.pem");
    k.servidorKey = d.filePath("srv.key");
    k.outroPfx = d.filePath("outro.pfx");
    k.outroSenha = QStringLiteral("outra-senha");
    // The trusted client certificate is not generated: it comes from test data, and its PEM alone
    // is the server's client CA, so only that exact certificate is accepted.
    k.clientePfx = dataDir() + QStringLiteral("/certs/teste-12345678000195.pfx");
    k.clienteSenha = QStringLiteral("reinf-teste");
    k.clientePem = dataDir() + QStringLiteral("/certs/teste-12345678000195-cert.pem");
    return k;
}

} // namespace

const PkiTeste &pki()
{
    // A function-local static is built on the first call, with initialisation guarded by the
    // language, so every later call and every server share the same files.
    static const PkiTeste k = gerarPki();
    return k;
}

// Reads a file relative to the test data folder; one that cannot be opened throws with its
// relative path.
QByteArray lerDado(const QString &relativo)
{
    QFile f(dataDir() + QLatin1Char('/') + relativo);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("dado de teste ausente: " + relativo).toStdString());
    return f.readAll();
}

// Binding to port 0 makes the kernel pick an unused loopback port; reading it back and closing the
// socket leaves that port with no listener.
int portaLivre()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

ServidorLote::ServidorLote(int keepAliveSegundos)
{
    const PkiTeste &k = pki();
    // Server certificate, key and client CA file; with a client CA given, the TLS handshake checks
    // the client's certificate against clientePem.
    m_svr = std::make_unique<httplib::SSLServer>(k.servidorPem.toUtf8().constData(), k.servidorKey.toUtf8().constData(),
                                                 k.clientePem.toUtf8().constData());
    if (!m_svr->is_valid())
        throw std::runtime_error("servidor TLS de teste inválido");
    // Without a session id context, a client resuming its TLS session is refused (rc 35).
    SSL_CTX_set_session_id_context(m_svr->ssl_context(), reinterpret_cast<const unsigned char *>("reinf"), 5);
    // A high per-connection request limit keeps the reuse test's eight requests on one connection.
    m_svr->set_keep_alive_max_count(100000);
    m_svr->set_tcp_nodelay(true);
    // Idle time before the server closes a kept-alive connection; the reopen test passes 1 second.
    m_svr->set_keep_alive_timeout(keepAliveSegundos);
    // registrar runs before the handler lookup, so a request is counted even when no handler is
    // set and the answer is 500. The handler is copied under the lock and called outside it, so a
    // slow handler neither blocks aoReceber nor the counters.
    m_svr->Post("/recepcao/lotes", [this](const httplib::Request &req, httplib::Response &res) {
        registrar(req);
        Handler h;
        {
            std::lock_guard l(m_mutex);
            h = m_recepcao;
        }
        if (h)
            h(req, res);
        else
            res.status = 500;
    });
    // The pattern accepts any non-empty tail after /consulta/lotes/, which is the protocol the
    // client appends.
    m_svr->Get(R"(/consulta/lotes/(.+))", [this](const httplib::Request &req, httplib::Response &res) {
        registrar(req);
        Handler h;
        {
            std::lock_guard l(m_mutex);
            h = m_consulta;
        }
        if (h)
            h(req, res);
        else
            res.status = 500;
    });
    // Binding before the thread starts fixes m_porta, so the URLs are usable as soon as the
    // constructor returns.
    m_porta = m_svr->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_svr->listen_after_bind(); });
    // Waits at most 500 × 2 ms, about one second, for the listener to report running.
    for (int i = 0; i < 500 && !m_svr->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

ServidorLote::~ServidorLote()
{
    // stop makes listen_after_bind return, so the join that follows can finish.
    m_svr->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString ServidorLote::urlRecepcao() const { return QStringLiteral("https://127.0.0.1:%1/recepcao/lotes").arg(m_porta); }
QString ServidorLote::urlConsultaBase() const { return QStringLiteral("https://127.0.0.1:%1/consulta/lotes").arg(m_porta); }

void ServidorLote::aoReceber(Handler h)
{
    std::lock_guard l(m_mutex);
    m_recepcao = std::move(h);
}

void ServidorLote::aoConsultar(Handler h)
{
    std::lock_guard l(m_mutex);
    m_consulta = std::move(h);
}

// Each client TCP connection has its own local port, so the size of m_portas counts connections;
// body, content type and path keep only the latest request.
void ServidorLote::registrar(const httplib::Request &req)
{
    std::lock_guard l(m_mutex);
    m_portas.insert(req.remote_port);
    ++m_requisicoes;
    m_ultimoCorpo = QByteArray::fromStdString(req.body);
    m_ultimoContentType = QString::fromStdString(req.get_header_value("Content-Type"));
    m_ultimoPath = QString::fromStdString(req.path);
}

int ServidorLote::conexoes() const
{
    std::lock_guard l(m_mutex);
    return static_cast<int>(m_portas.size());
}

QByteArray ServidorLote::ultimoCorpo() const
{
    std::lock_guard l(m_mutex);
    return m_ultimoCorpo;
}

QString ServidorLote::ultimoContentType() const
{
    std::lock_guard l(m_mutex);
    return m_ultimoContentType;
}

QString ServidorLote::ultimoPath() const
{
    std::lock_guard l(m_mutex);
    return m_ultimoPath;
}

} // namespace reinf::test
