// Test runner: a Qt core application (SQL drivers, event loop) and OpenSSL's providers loaded
// first, as every program of the system does.
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <openssl/provider.h>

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
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
