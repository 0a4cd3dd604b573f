// The demo host: opens (or creates) the database, writes the session parameter rows, loads the
// plug-in with dlopen and calls its entry points exactly as the ERP host does.
#include "HostRun.h"

#include "platform/core/CryptoProviders.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    const reinf::CryptoProviders providers;
    QCoreApplication app(argc, argv);
    return reinf::host::run(app.arguments());
}
