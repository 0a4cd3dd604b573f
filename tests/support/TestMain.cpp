// Test runner: a Qt core application (SQL drivers, event loop) and OpenSSL's providers loaded
// first, as every program of the system does.
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <openssl/provider.h>

int main(int argc, char **argv)
{
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
