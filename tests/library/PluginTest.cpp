// libreinf.so through the real dlopen path, as a host loads it: only the C entry points are
// visible, DBSync adopts the host's connection and consumes its rows, errors come back as text,
// state shared with the host lives in the connection, and nothing is accepted after LibExit.
#include "LibraryFixture.h"

#include "database/HostCode.h"
#include "library/Exports.h"
#include "platform/data/Query.h"

#include <QFileInfo>
#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace reinf;
using reinf::test::Backend;

namespace {

struct Plugin {
    void *handle = nullptr;
    ReinfDBSyncFn dbSync = nullptr;
    ReinfLibExitFn libExit = nullptr;
    ReinfTextFn lastError = nullptr;
    ReinfTextFn diagnostico = nullptr;

    void sync(const QString &name) const { dbSync(nullptr, const_cast<char *>(name.toUtf8().constData()), nullptr); }
    QString error() const { return QString::fromUtf8(lastError()); }
    QString report() const
    {
        const char *r = diagnostico();
        return r ? QString::fromUtf8(r) : QString();
    }
};

// The plug-in stays loaded for the rest of the process, as in the host.
const Plugin &plugin()
{
    static Plugin p = [] {
        Plugin p;
        const QString path = QStringLiteral(REINF_PLUGIN_PATH);
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        p.handle = dlopen(REINF_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(p.handle, nullptr) << dlerror();
        if (p.handle) {
            p.dbSync = reinterpret_cast<ReinfDBSyncFn>(dlsym(p.handle, "DBSync"));
            p.libExit = reinterpret_cast<ReinfLibExitFn>(dlsym(p.handle, "LibExit"));
            p.lastError = reinterpret_cast<ReinfTextFn>(dlsym(p.handle, "ReinfLastError"));
            p.diagnostico = reinterpret_cast<ReinfTextFn>(dlsym(p.handle, "ReinfDiagnostico"));
        }
        return p;
    }();
    return p;
}

TEST(Plugin, ExportsOnlyTheCEntryPoints)
{
    const Plugin &p = plugin();
    ASSERT_NE(p.handle, nullptr);
    EXPECT_NE(p.dbSync, nullptr);
    EXPECT_NE(p.libExit, nullptr);
    EXPECT_NE(p.lastError, nullptr);
    EXPECT_NE(p.diagnostico, nullptr);
    // The layers inside are hidden: the host's copies and the plug-in's never mix.
    for (const char *internal : {"_ZN5reinf7library11loadLibraryERK7QString",
                                 "_ZN5reinf7library18DataModule_LibraryE"})
        EXPECT_EQ(dlsym(p.handle, internal), nullptr) << internal;
}

// One process, one load: every case runs in order on every backend, LibExit last.
TEST(Plugin, HostDrivesTheLibraryThroughDBSyncAndLibExit)
{
    const Plugin &p = plugin();
    ASSERT_NE(p.handle, nullptr);

    for (Backend backend : test::availableBackends()) {
        SCOPED_TRACE(test::backendName(backend).toStdString());
        test::TestDb host(backend);
        test::createSessionTables(host.db());
        host.db().execute(QStringLiteral("insert into PELIX_FIS.EMPRESA (CODIGO_EMPRESA, RAZAO_SOCIAL) "
                                         "values (1, 'Comercial Exemplo Ltda'), (2, 'Outra Empresa SA')"));
        database::setEmpresa(host.db(), 1);
        test::writeSessionRows(host.db(), {{"*BDE*USER NAME", "joao", 2}, {"*BDE*LANGUAGE", "3", 1}});

        p.sync(host.connectionName());
        ASSERT_EQ(p.error(), "");
        EXPECT_EQ(test::countSessionRows(host.db()), 0) << "the rows are consumed";
        QString report = p.report();
        EXPECT_TRUE(report.contains("Idioma: 3 (English)")) << report.toStdString();
        EXPECT_TRUE(report.contains("Empresa corrente: 1\n")) << report.toStdString();
        EXPECT_TRUE(report.contains("Nome da empresa: COMERCIAL EXEMPLO LTDA")) << report.toStdString();
        EXPECT_TRUE(report.contains("Parâmetros recebidos: LANGUAGE, USER NAME")) << report.toStdString();
        if (backend == Backend::Sqlite) {
            EXPECT_TRUE(report.contains("Usuário do banco: joao")) << report.toStdString();
        }

        // The company lives in the shared session: a change by the host is what the library reads.
        database::setEmpresa(host.db(), 2);
        report = p.report();
        EXPECT_TRUE(report.contains("Nome da empresa: OUTRA EMPRESA SA")) << report.toStdString();

        // The host's SQL functions keep working on the shared connection.
        EXPECT_EQ(host.db().scalar(QStringLiteral("SELECT SO_NUMERO('12.345/6')")).toString(), "123456");

        // A second DBSync without rows: empty parameter list, Portuguese.
        p.sync(host.connectionName());
        ASSERT_EQ(p.error(), "");
        EXPECT_TRUE(p.report().contains("Idioma: 1 (Portuguese)"));

        // Bad input reaches the host as a Portuguese text; the host's connection stays usable.
        p.sync(QStringLiteral("CONEXAO_INEXISTENTE"));
        EXPECT_TRUE(p.error().contains("CONEXAO_INEXISTENTE")) << p.error().toStdString();
        EXPECT_TRUE(p.error().contains("não existe")) << p.error().toStdString();
        p.dbSync(nullptr, nullptr, nullptr);
        EXPECT_TRUE(p.error().contains("não foi informada")) << p.error().toStdString();

        host.db().execute(QStringLiteral("drop table PELIX.PELIX_SESSION"));
        p.sync(host.connectionName());
        EXPECT_TRUE(p.error().contains("pelix.pelix_session")) << p.error().toStdString();
        EXPECT_TRUE(host.db().isOpen());
        EXPECT_EQ(host.db().scalar(QStringLiteral("select count(*) from PELIX_FIS.EMPRESA")).toInt(), 2);

        // Leave nothing pointing at the connection that goes away with `host`.
        test::TestDb other(backend);
        test::createSessionTables(other.db());
        p.sync(other.connectionName());
        ASSERT_EQ(p.error(), "");
        p.sync(QStringLiteral("CONEXAO_INEXISTENTE")); // detaches
    }

    p.libExit();
    EXPECT_EQ(p.error(), "");
    p.sync(QStringLiteral("QUALQUER"));
    EXPECT_TRUE(p.error().contains("LibExit")) << p.error().toStdString();
    EXPECT_EQ(p.diagnostico(), nullptr);
    EXPECT_TRUE(p.error().contains("LibExit"));
    p.libExit();
    EXPECT_TRUE(p.error().contains("LibExit")) << "a second LibExit is refused, not a crash";
}

} // namespace
