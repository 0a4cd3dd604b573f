// The demo host: opens (or creates) the database, writes the session parameter rows, loads the
// plug-in with dlopen and calls its entry points exactly as the ERP host does.
#include "HostRun.h"

#include <QCoreApplication>
#include <cstdio>
#include <openssl/provider.h>

int main(int argc, char **argv)
{
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    QCoreApplication app(argc, argv);
    return reinf::host::run(app.arguments());
}
