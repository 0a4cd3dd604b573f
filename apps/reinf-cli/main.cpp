// reinf-cli entry point: loads the OpenSSL providers (legacy PFX files), then runs the command.
#include "Cli.h"

#include <QCoreApplication>
#include <openssl/provider.h>

int main(int argc, char **argv)
{
    // Both, explicitly and first: loading only "legacy" switches the default provider off.
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    QCoreApplication app(argc, argv);
    return reinf::cli::run(QCoreApplication::arguments());
}
