// The demo host: opens (or creates) the database, writes the session parameter rows, loads the
// plug-in with dlopen and calls its entry points exactly as the ERP host does. With a display
// (and without --headless) it is a GUI application and opens the module's first screen.
#include "HostRun.h"

#include "platform/core/CryptoProviders.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QStyleFactory>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    const reinf::CryptoProviders providers;
    bool headless = false;
    bool tela = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0 || std::strcmp(argv[i], "--help") == 0
            || std::strcmp(argv[i], "-h") == 0)
            headless = true;
        if (std::strcmp(argv[i], "--tela") == 0)
            tela = true;
    }
    if (!headless && !tela && !reinf::host::temTela())
        headless = true;
    std::unique_ptr<QCoreApplication> app;
    if (headless) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    }
    return reinf::host::run(app->arguments(), headless);
}
