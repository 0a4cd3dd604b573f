// reinf-cli entry point: loads the OpenSSL providers (legacy PFX files), then runs the command.
#include "Cli.h"

#include "platform/core/CryptoProviders.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    const reinf::CryptoProviders providers;
    QCoreApplication app(argc, argv);
    return reinf::cli::run(QCoreApplication::arguments());
}
