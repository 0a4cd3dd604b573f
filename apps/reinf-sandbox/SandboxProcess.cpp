// Launcher of the reinf-sandbox program (QProcess, blocking reads; no event loop needed).
#include "SandboxProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <stdexcept>

namespace reinf::sandbox {

// An empty executable path falls back to executavelPadrao(), which is resolved once, at
// construction.
SandboxProcess::SandboxProcess(QStringList argumentos, QString executavel)
    : m_args(std::move(argumentos)), m_exe(executavel.isEmpty() ? executavelPadrao() : std::move(executavel))
{
}

// Because the destructor calls parar(), a launcher that goes out of scope still terminates its
// child and removes the CA folder it created.
SandboxProcess::~SandboxProcess() { parar(); }

// Candidates are tried in order and the first executable one wins. If none is executable, the
// first candidate is returned so the start error names it. With no candidates at all, the bare
// program name is returned and left to QProcess's PATH lookup.
QString SandboxProcess::executavelPadrao()
{
    const QByteArray env = qgetenv("REINF_SANDBOX_BIN");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    QStringList candidatos;
    const QByteArray bin = qgetenv("REINF_BIN_DIR");
    if (!bin.isEmpty())
        candidatos << QString::fromLocal8Bit(bin) + QStringLiteral("/bin/reinf-sandbox");
    // applicationDirPath needs a QCoreApplication, so without one these two candidates are
    // skipped.
    if (QCoreApplication::instance()) {
        const QString dir = QCoreApplication::applicationDirPath();
        candidatos << dir + QStringLiteral("/reinf-sandbox") << dir + QStringLiteral("/../bin/reinf-sandbox");
    }
#ifdef REINF_SANDBOX_BUILD_PATH
    candidatos << QStringLiteral(REINF_SANDBOX_BUILD_PATH);
#endif
    for (const QString &c : candidatos)
        if (QFileInfo(c).isExecutable())
            return QDir::cleanPath(c);
    return candidatos.isEmpty() ? QStringLiteral("reinf-sandbox") : candidatos.front();
}

// Any previous child is stopped first, so calling iniciar twice restarts cleanly. The timeout
// covers both process start and the wait for the "listening" line.
void SandboxProcess::iniciar(int timeoutMs)
{
    parar();
    QStringList args = m_args;
    if (!args.contains(QStringLiteral("--port")))
        args << QStringLiteral("--port") << QStringLiteral("0");
    if (!args.contains(QStringLiteral("--ca-dir"))) {
        // A private CA per launch, kept under the system's temporary folder.
        QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/reinf-sandbox-ca-XXXXXX"));
        tmp.setAutoRemove(false);
        m_caDirTemp = tmp.path();
        args << QStringLiteral("--ca-dir") << m_caDirTemp;
    }
    m_proc = std::make_unique<QProcess>();
    m_proc->setProgram(m_exe);
    m_proc->setArguments(args);
    // The request log goes to our stderr; only stdout (the start lines) is read here.
    m_proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc->start();
    if (!m_proc->waitForStarted(timeoutMs))
        throw std::runtime_error("não foi possível iniciar " + m_exe.toStdString() + ": " +
                                 m_proc->errorString().toStdString());
    QByteArray saida;
    QElapsedTimer relogio;
    relogio.start();
    // The loop ends only when the "listening" line arrives; the "ca" line is printed before it and
    // captured on the way.
    while (m_url.isEmpty()) {
        if (!m_proc->canReadLine()) {
            const int resta = timeoutMs - static_cast<int>(relogio.elapsed());
            // Gives up when the time budget is spent, or when no data came and the child is no
            // longer running, i.e. it exited before announcing itself. A wait that merely times
            // out while running leads to resta <= 0 on the next pass.
            if (resta <= 0 || (!m_proc->waitForReadyRead(resta) && m_proc->state() != QProcess::Running)) {
                // The exit code is read before kill(), which would replace it.
                const int codigo = m_proc->exitCode();
                m_proc->kill();
                m_proc->waitForFinished(2000);
                m_proc.reset();
                throw std::runtime_error("reinf-sandbox não ficou pronta (código de saída " + std::to_string(codigo) +
                                         "; veja as mensagens em stderr)");
            }
            continue;
        }
        const QString linha = QString::fromUtf8(m_proc->readLine()).trimmed();
        if (linha.startsWith(QLatin1String("ca ")))
            m_ca = linha.mid(3);
        else if (linha.startsWith(QLatin1String("listening "))) {
            m_url = linha.mid(10);
            m_porta = m_url.section(QLatin1Char(':'), -1).toInt();
        }
    }
}

// Stops politely with SIGTERM, waits up to 10 s, then falls back to SIGKILL with a further 2 s
// wait.
void SandboxProcess::parar()
{
    if (m_proc) {
        if (m_proc->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_proc->processId()), SIGTERM);
            if (!m_proc->waitForFinished(10000)) {
                m_proc->kill();
                m_proc->waitForFinished(2000);
            }
        }
        m_proc.reset();
    }
    // Only the CA folder that iniciar created itself is deleted; a folder passed with --ca-dir is
    // left alone.
    if (!m_caDirTemp.isEmpty()) {
        QDir(m_caDirTemp).removeRecursively();
        m_caDirTemp.clear();
    }
    // These are cleared so that a following iniciar() waits for fresh start lines instead of
    // returning at once.
    m_url.clear();
    m_ca.clear();
    m_porta = 0;
}

bool SandboxProcess::rodando() const { return m_proc && m_proc->state() == QProcess::Running; }

qint64 SandboxProcess::pid() const { return m_proc ? m_proc->processId() : 0; }

} // namespace reinf::sandbox
