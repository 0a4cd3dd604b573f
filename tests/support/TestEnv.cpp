/*
 * Resolves test folders from environment variables, falling back to source or build tree paths
 * fixed at compile time, and hands out temporary folders.
 */
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace reinf::test {

namespace {
QString fromEnv(const char *name, const QString &fallback)
{
    const QByteArray v = qgetenv(name);
    // An unset variable and one set to an empty value both yield the fallback.
    return v.isEmpty() ? fallback : QString::fromLocal8Bit(v);
}
} // namespace

QString dataDir() { return fromEnv("REINF_TEST_DATA", QStringLiteral(REINF_SOURCE_DIR "/tests/data")); }
QString shareDir() { return fromEnv("REINF_SHARE_DIR", QStringLiteral(REINF_BINARY_DIR "/share/reinf")); }
QString binDir() { return fromEnv("REINF_BIN_DIR", QStringLiteral(REINF_BINARY_DIR)); }

QString tempDir()
{
    // Each call adds an owner here, so every folder survives until static destruction at process
    // exit removes it.
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/reinf-test-XXXXXX")));
    return dirs.back()->path();
}

} // namespace reinf::test
