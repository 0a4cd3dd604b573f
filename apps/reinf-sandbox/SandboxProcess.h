// Starts the reinf-sandbox program on a free port for other test suites and the demo, and reads
// the URL and CA file it prints. No test framework needed.
//
//   reinf::sandbox::SandboxProcess sb({"--delay-ms", "0"});
//   sb.iniciar();                       // throws std::runtime_error when it does not come up
//   curl ... sb.urlRecepcao(), CAINFO = sb.arquivoCa()
//   sb.parar();                         // or let the destructor do it (SIGTERM, then SIGKILL)
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace reinf::sandbox {

class SandboxProcess {
public:
    // `argumentos` are passed as given (add --client-ca, --state, --fault ... as needed).
    // --port 0 and a private --ca-dir are added unless present.
    explicit SandboxProcess(QStringList argumentos = {}, QString executavel = {});
    ~SandboxProcess();
    SandboxProcess(const SandboxProcess &) = delete;
    SandboxProcess &operator=(const SandboxProcess &) = delete;

    void iniciar(int timeoutMs = 30000);
    void parar();
    bool rodando() const;

    QString url() const { return m_url; }                    // https://127.0.0.1:PORT
    int porta() const { return m_porta; }
    QString arquivoCa() const { return m_ca; }               // PEM the client must trust
    QString urlRecepcao() const { return m_url + QStringLiteral("/recepcao/lotes"); }
    QString urlConsulta() const { return m_url + QStringLiteral("/consulta/lotes"); }   // + "/" + protocol
    qint64 pid() const;

    // REINF_SANDBOX_BIN, then <REINF_BIN_DIR>/bin/reinf-sandbox, then beside the running program,
    // then the path this library was built with.
    static QString executavelPadrao();

private:
    QStringList m_args;
    QString m_exe;
    std::unique_ptr<QProcess> m_proc;
    QString m_url;
    QString m_ca;
    int m_porta = 0;
    QString m_caDirTemp;
};

} // namespace reinf::sandbox
