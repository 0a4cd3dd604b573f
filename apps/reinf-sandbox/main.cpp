// reinf-sandbox: a local EFD-Reinf asynchronous lot service on loopback, for tests and demos.
#include "SandboxOptions.h"
#include "SandboxServer.h"

#include "platform/core/CryptoProviders.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <exception>
#include <pthread.h>

int main(int argc, char **argv)
{
    // Kept alive for the whole of main and created before anything else runs.
    const reinf::CryptoProviders providers;
    QCoreApplication app(argc, argv);

    // Block the stop signals in every thread; the main thread waits for them below.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    // The mask is set before the server starts any thread; new threads inherit it, so SIGINT and
    // SIGTERM reach only the sigwait below. Moving this after iniciar would let those signals hit
    // any thread.
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
    // Ignoring SIGPIPE makes a write to a closed peer return an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    using namespace reinf::sandbox;
    OpcoesLinha op;
    try {
        // Bad options exit with status 2; a failure to start exits with status 1.
        op = interpretarLinha(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "reinf-sandbox: %s\n", e.what());
        return 2;
    }
    if (op.ajuda) {
        std::fputs(textoAjuda().c_str(), stdout);
        return 0;
    }
    SandboxServer servidor(op.cfg);
    try {
        servidor.iniciar();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "reinf-sandbox: %s\n", e.what());
        return 1;
    }
    // Prints the "ca <path>" and "listening <url>" lines and flushes them, so a process reading
    // stdout through a pipe gets them at once.
    std::printf("ca %s\nlistening %s\n", servidor.arquivoCa().c_str(), servidor.url().c_str());
    std::fflush(stdout);

    int sinal = 0;
    // Blocks until SIGINT or SIGTERM arrives, then stops the server and exits with status 0.
    sigwait(&sinais, &sinal);
    std::fprintf(stderr, "reinf-sandbox: encerrando (sinal %d)\n", sinal);
    servidor.parar();
    return 0;
}
