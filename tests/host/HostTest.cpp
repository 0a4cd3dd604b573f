// reinf-host as a newcomer runs it: options, a new and an existing database, the plug-in's
// report, and the bad inputs that must end with a Portuguese message and nothing half-written.
#include "database/Installer.h"
#include "support/TestDb.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace reinf;
using reinf::test::Backend;

namespace {

// Result of one host run. The code stays at -1 when the process did not end normally, for example
// after a crash, so every check below against 0, 1 or 2 fails in that case.
struct HostRun {
    int code = -1;
    QString out;
    QString err;
};

// Without a display the host keeps to its session report; `tela` asks for the module's windows
// on Qt's offscreen platform.
HostRun runHost(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both the X11 and the Wayland variables are removed, so a desktop session around the test
    // cannot give the host a display.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(REINF_HOST_PATH), args);
    // Waits up to 600000 ms, which is ten minutes. A timeout only records a failure; the function
    // still returns whatever output was read.
    EXPECT_TRUE(p.waitForFinished(600000));
    HostRun r;
    // A crash or kill is not a NormalExit, so -1 stays apart from the host's own exit codes.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// On failure, streams the whole text, so the report shows what the host actually printed.
#define EXPECT_HAS(text, part) EXPECT_TRUE((text).contains(part)) << (text).toStdString()

TEST(ReinfHost, HelpAndWrongUsage)
{
    HostRun r = runHost({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_HAS(r.out, "--db PASTA");
    EXPECT_HAS(r.out, "--headless");

    // Exit code 2 marks a usage error, and each one writes its Portuguese message to standard
    // error. Language 4 lies outside the three languages, company 0 is refused, and --db together
    // with --pg is a conflict.
    const struct { QStringList args; const char *message; } cases[] = {
        {{"--xyz"}, "Opção desconhecida: --xyz"},
        {{"--db"}, "A opção --db precisa de um valor."},
        {{"--language", "4"}, "Idioma inválido"},
        {{"--company", "0"}, "Código de empresa inválido"},
        {{"--db", "/tmp", "--pg", "host=x"}, "Use --db ou --pg"},
    };
    for (const auto &c : cases) {
        r = runHost(c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_HAS(r.err, QString::fromUtf8(c.message));
    }
}

TEST(ReinfHost, NewSqliteDatabaseIsInstalledSeededAndSynchronised)
{
    const QString folder = test::tempDir();
    // Language 3 is English in the order Portuguese, Spanish, English. --headless keeps the host
    // to its report.
    HostRun r = runHost({"--db", folder, "--user", "maria", "--language", "3", "--headless"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    // Only "(novo" is matched because the line goes on after it. The folder is compared in
    // absolute form.
    EXPECT_HAS(r.out, "Banco de dados: SQLite em " + QDir(folder).absolutePath() + " (novo");
    // Zero remaining rows shows that DBSync consumed every session parameter row the host wrote.
    EXPECT_HAS(r.out, "DBSync concluído; linhas de parâmetros restantes na sessão: 0");
    EXPECT_HAS(r.out, "Hora do servidor: ");
    EXPECT_HAS(r.out, "Usuário do banco: maria");
    // The newline keeps "1" from also matching a longer company number such as 10.
    EXPECT_HAS(r.out, "Empresa corrente: 1\n");
    EXPECT_HAS(r.out, "Idioma: 3 (English)");
    EXPECT_HAS(r.out, "LibExit concluído.");
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath("pelix_fis.db")));

    // The second run finds the installed database and leaves it as it is.
    r = runHost({"--db", folder, "--company", "1"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("(novo")) << r.out.toStdString();
    // The second run gives no --language, so the report falls back to language 1.
    EXPECT_HAS(r.out, "Idioma: 1 (Portuguese)");
}

TEST(ReinfHost, OpensTheAssessmentListThroughTheExportWhenWindowsAreAsked)
{
    const QString folder = test::tempDir();
    // --fechar-apos gives the window a time after which it closes by itself, so the modal run ends
    // without anyone clicking.
    HostRun r = runHost({"--db", folder, "--tela", "--fechar-apos", "300"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_HAS(r.out, "Abrindo a Apuração REINF (Ex_F_ApuracaoReinf, modal).");
    EXPECT_HAS(r.out, "LibExit concluído.");

    // Without a display (and without --tela) nothing is opened.
    r = runHost({"--db", folder});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("Abrindo")) << r.out.toStdString();

    // Even without --db, a time that is not a number ends as a usage error with code 2.
    r = runHost({"--fechar-apos", "x"});
    EXPECT_EQ(r.code, 2);
    EXPECT_HAS(r.err, "Tempo inválido em --fechar-apos");
}

TEST(ReinfHost, BadDatabaseFoldersFailWithAPortugueseMessage)
{
    HostRun r = runHost({"--db", test::tempDir() + "/nao-existe"});
    // Problems with the folder or the library end with code 1, not the usage code 2.
    EXPECT_EQ(r.code, 1);
    EXPECT_HAS(r.err, "não existe");

    const QString file = test::tempDir() + "/arquivo";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    r = runHost({"--db", file});
    EXPECT_EQ(r.code, 1);
    EXPECT_HAS(r.err, "não é uma pasta");

    // Root ignores permission bits, so the read-only case can only be checked as another user.
    if (geteuid() != 0) { // root writes anywhere
        const QString locked = test::tempDir();
        // Read and execute without write leaves the folder listable but not writable.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        r = runHost({"--db", locked});
        EXPECT_EQ(r.code, 1);
        EXPECT_HAS(r.err, "não permite gravação");
        // Restores write permission, so later removal of the temporary folder is not blocked.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The folder is valid, so only the missing library path can cause this failure.
    r = runHost({"--db", test::tempDir(), "--lib", "/nao/existe/libreinf.so"});
    EXPECT_EQ(r.code, 1);
    EXPECT_HAS(r.err, "não foi encontrada");
}

TEST(ReinfHost, HalfInstalledDatabaseIsRefusedAndLeftAsItWas)
{
    const QString folder = test::tempDir();
    {
        // A single session table makes a database that is neither empty nor fully installed.
        data::Database db = data::Database::openSqliteFolder(folder, test::TestDb::uniqueConnectionName());
        db.execute(QStringLiteral("CREATE TABLE PELIX.PELIX_SESSION (NAME VARCHAR(100))"));
        db.close();
    }
    const HostRun r = runHost({"--db", folder});
    EXPECT_EQ(r.code, 1);
    EXPECT_HAS(r.err, "instalado pela metade");
    // No "DBSync" in the output shows that the host stopped before calling the plug-in.
    EXPECT_FALSE(r.out.contains("DBSync")) << r.out.toStdString();

    data::Database db = data::Database::openSqliteFolder(folder, test::TestDb::uniqueConnectionName());
    // Only the table written before the run remains, so the refused run created nothing.
    EXPECT_EQ(database::existingTables(db), QStringList{"PELIX.PELIX_SESSION"});
    db.close();
}

TEST(ReinfHost, PostgresDatabaseFromAConninfo)
{
    // The PostgreSQL case runs only when REINF_TEST_PG is set.
    if (qEnvironmentVariable("REINF_TEST_PG").isEmpty())
        GTEST_SKIP() << "REINF_TEST_PG not set";
    test::TestDb pg(Backend::Postgres);
    HostRun r = runHost({"--pg", pg.location(), "--language", "2"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_HAS(r.out, "Banco de dados: PostgreSQL");
    EXPECT_HAS(r.out, "(novo");
    EXPECT_HAS(r.out, "Idioma: 2 (Spanish)");
    EXPECT_HAS(r.out, "linhas de parâmetros restantes na sessão: 0");

    // Port 1 with connect_timeout=2 makes the connection fail within seconds. The host reports it
    // with code 1.
    r = runHost({"--pg", QStringLiteral("host=127.0.0.1 port=1 user=ninguem dbname=nada connect_timeout=2")});
    EXPECT_EQ(r.code, 1);
    EXPECT_HAS(r.err, "Não foi possível conectar");
}

} // namespace
