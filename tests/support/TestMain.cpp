// Test runner: a Qt core application (SQL drivers, event loop) and OpenSSL's providers loaded
// first, as every program of the system does.
#include "platform/core/CryptoProviders.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {
// CTest hands these over too, but a test binary run by hand must find the same folders.
void setDefault(const char *name, const char *value)
{
    if (qgetenv(name).isEmpty())
        qputenv(name, value);
}
} // namespace

int main(int argc, char **argv)
{
    setDefault("QT_QPA_PLATFORM", "offscreen");
    setDefault("REINF_TEST_DATA", REINF_SOURCE_DIR "/tests/data");
    setDefault("REINF_SHARE_DIR", REINF_BINARY_DIR "/share/reinf");
    setDefault("REINF_BIN_DIR", REINF_BINARY_DIR);
    const reinf::CryptoProviders providers;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
