/*
 * Starts the test sandbox from a fixed configuration: its CA lives under the test's temporary
 * folder, it accepts the test certificate and that CA, and it validates against the shipped
 * schemas.
 */
#include "support/SandboxTeste.h"

#include "support/TestEnv.h"

namespace reinf::test {

std::unique_ptr<sandbox::SandboxServer> iniciarSandbox(int delayMs, int maxEventos)
{
    sandbox::SandboxConfig c;
    c.caDir = (tempDir() + QStringLiteral("/ca")).toStdString();
    c.clientCas = {(dataDir() + QStringLiteral("/certs/teste-12345678000195-cert.pem")).toStdString(),
                   c.caDir + "/ca.pem"};
    c.pathSchemas = (shareDir() + QStringLiteral("/schemas")).toStdString();
    c.delayMs = delayMs;
    c.maxEventos = maxEventos;
    c.logRequisicoes = false;
    // Environment 2, as SandboxTeste.h describes it.
    c.ambiente = 2;
    auto servidor = std::make_unique<sandbox::SandboxServer>(c);
    // The server is started before it is handed over, so callers get one that is already running.
    servidor->iniciar();
    return servidor;
}

} // namespace reinf::test
