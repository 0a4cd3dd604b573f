// Runner of the widget suites: a QApplication on the offscreen platform with the library's
// look (Fusion, DejaVu Sans 9 pt), so pictures are the same on every machine. Listed among a
// suite's sources, it takes the place of the core runner of reinf_test_support.
#include "platform/core/CryptoProviders.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("REINF_TEST_DATA").isEmpty())
        qputenv("REINF_TEST_DATA", REINF_SOURCE_DIR "/tests/data");
    if (qgetenv("REINF_SHARE_DIR").isEmpty())
        qputenv("REINF_SHARE_DIR", REINF_BINARY_DIR "/share/reinf");
    if (qgetenv("REINF_BIN_DIR").isEmpty())
        qputenv("REINF_BIN_DIR", REINF_BINARY_DIR);
    const reinf::CryptoProviders providers;
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
