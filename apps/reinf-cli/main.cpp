// reinf-cli entry point: loads the OpenSSL providers (legacy PFX files), then runs the command.
#include "Cli.h"

#include "platform/core/CryptoProviders.h"
#include "reinf/engine/TTransmissor.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    const reinf::CryptoProviders providers;
    QCoreApplication app(argc, argv);
    const int codigo = reinf::cli::run(QCoreApplication::arguments());
    // The transmitter keeps its TLS connection for the whole process: it must go while the
    // providers its SSL context uses are still loaded, not after main with the singleton.
    reinf::engine::TTransmissor::getInstance().componente().fecharConexao();
    return codigo;
}
