// The demo host's steps.
#include "HostRun.h"

#include "database/DemoSeed.h"
#include "database/HostCode.h"
#include "database/package/AssessmentPackage.h"
#include "database/Installer.h"
#include "library/Exports.h"
#include "platform/core/Error.h"
#include "platform/data/Database.h"
#include "platform/data/Query.h"
#include "platform/data/Transacao.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <dlfcn.h>
#include <optional>

namespace reinf::host {

namespace {

// The name of the host's database connection. Its UTF-8 bytes are also the handle passed to
// DBSync.
const QString kConnection = QStringLiteral("ERP_HOST");

// out and err write UTF-8 text plus a newline, to stdout and stderr respectively.
void out(const QString &text) { std::fprintf(stdout, "%s\n", text.toUtf8().constData()); }
void err(const QString &text) { std::fprintf(stderr, "%s\n", text.toUtf8().constData()); }

// Printed to stdout on --help with exit 0, and to stderr after a usage error with exit 2.
const char *kUsage =
    "Uso: reinf-host [opções]\n"
    "Abre (ou cria) o banco de dados, grava os parâmetros de sessão, carrega a biblioteca\n"
    "libreinf com dlopen e chama DBSync e LibExit como o sistema principal faz.\n"
    "\n"
    "  --db PASTA        pasta do banco SQLite (padrão: var/demo/ do checkout)\n"
    "  --pg CONEXAO      servidor PostgreSQL: \"host=... port=... user=... dbname=...\"\n"
    "  --user NOME       usuário da sessão (padrão: o usuário do sistema operacional)\n"
    "  --language N      idioma: 1 português, 2 espanhol, 3 inglês (padrão: 1)\n"
    "  --company N       empresa corrente (padrão: 1)\n"
    "  --lib ARQUIVO     caminho de libreinf.so (padrão: a da árvore de compilação)\n"
    "  --headless        sem janelas: só sincroniza, mostra a sessão e libera a biblioteca\n"
    "                    (também quando não há tela disponível)\n"
    "  --tela            abre a Apuração REINF mesmo sem tela (plataforma offscreen do Qt)\n"
    "  --fechar-apos MS  fecha a tela depois de MS milissegundos (demonstrações e testes)\n"
    "  --help            mostra esta ajuda\n";

// Thrown by parse. run catches it, prints the message and the usage text, and returns 2.
struct UsageError {
    QString message;
};

// Every argument after the program name must be a known option; no bare word is accepted. valueOf
// advances i past the value it returns.
Options parse(const QStringList &args)
{
    Options o;
    const auto valueOf = [&](qsizetype &i) -> QString {
        if (i + 1 >= args.size())
            throw UsageError{QStringLiteral("A opção %1 precisa de um valor.").arg(args.at(i))};
        return args.at(++i);
    };
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        if (a == QLatin1String("--db")) {
            o.dbFolder = valueOf(i);
        } else if (a == QLatin1String("--pg")) {
            o.pgConninfo = valueOf(i);
        } else if (a == QLatin1String("--user")) {
            o.user = valueOf(i).trimmed();
            if (o.user.isEmpty())
                throw UsageError{QStringLiteral("O nome do usuário não pode ser vazio.")};
        } else if (a == QLatin1String("--language")) {
            bool ok = false;
            o.language = valueOf(i).toInt(&ok);
            // Only 1, 2 or 3 is accepted, matching the languages listed in kUsage.
            if (!ok || o.language < 1 || o.language > 3)
                throw UsageError{QStringLiteral("Idioma inválido: use 1 (português), 2 (espanhol) ou 3 (inglês).")};
        } else if (a == QLatin1String("--company")) {
            bool ok = false;
            o.company = valueOf(i).toLongLong(&ok);
            if (!ok || o.company <= 0)
                throw UsageError{QStringLiteral("Código de empresa inválido: informe um número maior que zero.")};
        } else if (a == QLatin1String("--lib")) {
            o.libPath = valueOf(i);
        } else if (a == QLatin1String("--headless")) {
            o.headless = true;
        } else if (a == QLatin1String("--tela")) {
            o.tela = true;
        } else if (a == QLatin1String("--fechar-apos")) {
            bool ok = false;
            // Zero is allowed. work arms the closing timer only when this value is at least zero.
            o.fecharAposMs = valueOf(i).toInt(&ok);
            if (!ok || o.fecharAposMs < 0)
                throw UsageError{QStringLiteral("Tempo inválido em --fechar-apos: informe milissegundos.")};
        } else {
            throw UsageError{QStringLiteral("Opção desconhecida: %1").arg(a)};
        }
    }
    // Only one backend can be chosen. With neither option, work uses the default SQLite folder.
    if (!o.dbFolder.isEmpty() && !o.pgConninfo.isEmpty())
        throw UsageError{QStringLiteral("Use --db ou --pg, não os dois.")};
    return o;
}

// The checkout's root: the first folder above the program that holds the project's presets.
QString checkoutRoot()
{
    // The do/while checks the executable's own folder first. cdUp returns false at the filesystem
    // root, which ends the loop with an empty result.
    QDir dir(QCoreApplication::applicationDirPath());
    do {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("CMakePresets.json")))
            && QFileInfo(dir.filePath(QStringLiteral("src"))).isDir())
            return dir.absolutePath();
    } while (dir.cdUp());
    return {};
}

// Returns the first candidate that exists, as a canonical path. Otherwise it falls back to the
// build-time REINF_PLUGIN_PATH without checking it, and Plugin reports the file if it is missing.
QString defaultLibrary()
{
    const QDir exe(QCoreApplication::applicationDirPath());
    const QStringList candidates = {
        exe.filePath(QStringLiteral("libreinf.so")),
        exe.filePath(QStringLiteral("../../src/library/libreinf.so")), // the build tree
        exe.filePath(QStringLiteral("../lib/libreinf.so")),
    };
    for (const QString &c : candidates)
        if (QFileInfo(c).isFile())
            return QFileInfo(c).canonicalFilePath();
    return QStringLiteral(REINF_PLUGIN_PATH);
}

// The REINF_SHARE_DIR environment variable wins. Next comes share/reinf two levels above the
// executable, then the build-time folder.
QString shareDir()
{
    const QString env = qEnvironmentVariable("REINF_SHARE_DIR");
    if (!env.isEmpty())
        return env;
    const QString rel = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../../share/reinf"));
    if (QFileInfo(rel).isDir())
        return QFileInfo(rel).canonicalFilePath();
    return QStringLiteral(REINF_SHARE_DIR_BUILD);
}

// Fills an empty database: the schema (one transaction) and then the demo data (another). A
// database whose schema got in but whose demo data did not (an interrupted first run) gets the
// demo data on the next run.
bool prepareDatabase(data::Database &db)
{
    package::registerAssessmentPackage();
    // installIfEmpty tells whether it installed the schema. The assessment package is registered
    // before it runs.
    const bool installed = database::installIfEmpty(db);
    database::registerHostCode();
    // Demo data counts as present as soon as any company row exists.
    const bool hasDemo = db.scalar(QStringLiteral("select count(*) from PELIX_FIS.EMPRESA")).toLongLong() > 0;
    if (!hasDemo) {
        database::DemoOptions demo;
        demo.certificatePath = shareDir() + QStringLiteral("/certs/teste-12345678000195.pfx");
        database::seedDemo(db, demo);
    }
    // True when either the schema or the demo data was installed on this run; work uses it to
    // label the database as new.
    return installed || !hasDemo;
}

// The host's "*BDE*" rows, in n_value order.
void writeSessionRows(data::Database &db, const Options &o, const QString &user)
{
    // n_value is set from each row's position in this vector: LANGUAGE 1, USER NAME 2, DEFAULT
    // COMPANY 3.
    const std::vector<std::pair<QString, QString>> rows = {
        {QStringLiteral("LANGUAGE"), QString::number(o.language)},
        {QStringLiteral("USER NAME"), user},
        {QStringLiteral("DEFAULT COMPANY"), QString::number(o.company)},
    };
    // The delete and the three inserts are committed together by t.commit().
    data::Transacao t(db, data::Transacao::Modo::Propria);
    data::Query q(db);
    // Rows a crashed run left behind would otherwise reach the library as ours.
    q.sql() << QStringLiteral("delete from pelix.pelix_session where name like '*BDE*%'");
    q.execSql();
    q.sql().clear();
    q.sql() << QStringLiteral("insert into pelix.pelix_session (name, c_value, n_value)")
            << QStringLiteral("values (:name, :c_value, :n_value)");
    int order = 0;
    for (const auto &[name, value] : rows) {
        // The "*BDE*" prefix is the same one matched by the delete above and by
        // remainingSessionRows.
        q.setParam(QStringLiteral("name"), QStringLiteral("*BDE*") + name);
        q.setParam(QStringLiteral("c_value"), value);
        q.setParam(QStringLiteral("n_value"), ++order);
        q.execSql();
    }
    t.commit();
}

// Counts the host's parameter rows; work prints the count right after DBSync.
qint64 remainingSessionRows(data::Database &db)
{
    return db.scalar(QStringLiteral("select count(*) from pelix.pelix_session where name like '*BDE*%'")).toLongLong();
}

class Plugin {
public:
    // RTLD_NOW resolves all symbols at load time, so a missing dependency fails here. RTLD_LOCAL
    // keeps the library's symbols out of the global scope. All five exports are required, and a
    // missing one throws.
    explicit Plugin(const QString &path)
    {
        if (!QFileInfo(path).isFile())
            throw Error(QStringLiteral("A biblioteca \"%1\" não foi encontrada.").arg(path));
        m_handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            throw Error(QStringLiteral("Não foi possível carregar a biblioteca \"%1\".").arg(path),
                        QString::fromLocal8Bit(dlerror()));
        dbSync = reinterpret_cast<ReinfDBSyncFn>(symbol("DBSync"));
        libExit = reinterpret_cast<ReinfLibExitFn>(symbol("LibExit"));
        lastError = reinterpret_cast<ReinfTextFn>(symbol("ReinfLastError"));
        diagnostico = reinterpret_cast<ReinfTextFn>(symbol("ReinfDiagnostico"));
        abreApuracao = reinterpret_cast<ReinfExFormFn>(symbol("Ex_F_ApuracaoReinf"));
    }
    // The plug-in stays mapped until the process ends: SQL functions it installed on the shared
    // SQLite connection point into its code.
    ~Plugin() = default;

    // The error text of the last call, or empty.
    QString error() const { return QString::fromUtf8(lastError()); }
    // Turns a non-empty ReinfLastError text into an Error prefixed with the step's name.
    void check(const QString &step) const
    {
        const QString e = error();
        if (!e.isEmpty())
            throw Error(step + QStringLiteral(": ") + e);
    }

    ReinfDBSyncFn dbSync = nullptr;
    ReinfLibExitFn libExit = nullptr;
    ReinfTextFn lastError = nullptr;
    ReinfTextFn diagnostico = nullptr;
    ReinfExFormFn abreApuracao = nullptr;

private:
    // Throws instead of returning null, so every member function pointer is non-null once the
    // constructor finishes.
    void *symbol(const char *name)
    {
        void *s = dlsym(m_handle, name);
        if (!s)
            throw Error(QStringLiteral("A biblioteca não exporta a função %1.").arg(QLatin1String(name)));
        return s;
    }
    void *m_handle = nullptr;
};

// Closes the host's connection whatever happens.
struct ConnectionGuard {
    data::Database db;
    // The destructor closes the connection even when work throws after opening it.
    ~ConnectionGuard() { db.close(); }
};

// Closes the modal screens one after the other (the list's detail form first, if open), so a
// demonstration or a test ends by itself.
void fechaTelasApos(int ms)
{
    // The timer is parented to the application and repeats, closing the active modal widget on
    // each tick. Nested screens therefore close one per tick. An interval of 0 is raised to 1
    // millisecond.
    auto *t = new QTimer(QCoreApplication::instance());
    t->setInterval(std::max(ms, 1));
    QObject::connect(t, &QTimer::timeout, t, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    t->start();
}

// Steps run in order: database, session rows, plugin, DBSync, diagnostic report, the optional
// screen, then LibExit. After the plugin loads, each failure calls libExit before throwing.
int work(const Options &o, bool semTela)
{
    // 1. The database.
    ConnectionGuard guard;
    data::Database &db = guard.db;
    QString where;
    if (!o.pgConninfo.isEmpty()) {
        db = data::Database::openPostgres(o.pgConninfo, kConnection);
        // localhost and 5432 are fallbacks used only for the message shown to the user.
        const auto p = data::Database::parseConninfo(o.pgConninfo);
        where = QStringLiteral("PostgreSQL %1:%2/%3")
                    .arg(p.value(QStringLiteral("host"), QStringLiteral("localhost")),
                         p.value(QStringLiteral("port"), QStringLiteral("5432")), p.value(QStringLiteral("dbname")));
    } else {
        QString folder = o.dbFolder;
        if (folder.isEmpty()) {
            const QString root = checkoutRoot();
            if (root.isEmpty())
                throw Error(QStringLiteral("Não foi possível localizar a pasta do projeto a partir de \"%1\"; "
                                           "informe a pasta do banco com --db.")
                                .arg(QCoreApplication::applicationDirPath()));
            folder = QDir(root).filePath(QStringLiteral("var/demo"));
            // Creates var/demo under the checkout, with any missing parents.
            if (!QDir().mkpath(folder))
                throw Error(QStringLiteral("Não foi possível criar a pasta do banco de dados \"%1\".").arg(folder));
        }
        db = data::Database::openSqliteFolder(folder, kConnection);
        where = QStringLiteral("SQLite em ") + QFileInfo(folder).absoluteFilePath();
    }
    // Without --user, the database's current user is used. Only the SQLite backend gets that name
    // set as the session user.
    const QString user = o.user.isEmpty() ? db.currentUser() : o.user;
    if (db.backend() == data::Backend::Sqlite)
        db.setSessionUser(user);

    const bool created = prepareDatabase(db);
    out(QStringLiteral("Banco de dados: ") + where
        + (created ? QStringLiteral(" (novo: esquema e dados de demonstração instalados)") : QString()));

    // 2. The host's own session: its current company and the parameter rows for the library.
    database::setEmpresa(db, o.company);
    writeSessionRows(db, o, user);

    // 3. The plug-in.
    const QString libPath = o.libPath.isEmpty() ? defaultLibrary() : o.libPath;
    Plugin plugin(libPath);
    out(QStringLiteral("Biblioteca: ") + QFileInfo(libPath).absoluteFilePath());

    const QByteArray handle = kConnection.toUtf8();
    // DBSync gets the connection name as its handle and null for its first and third arguments.
    // The const_cast is needed only because its parameter is a non-const char pointer.
    plugin.dbSync(nullptr, const_cast<char *>(handle.constData()), nullptr);
    if (!plugin.error().isEmpty()) {
        const QString e = plugin.error();
        plugin.libExit();
        throw Error(QStringLiteral("DBSync falhou: ") + e);
    }
    out(QStringLiteral("DBSync concluído; linhas de parâmetros restantes na sessão: %1").arg(remainingSessionRows(db)));

    // A null result means failure. The text is copied right away with QString::fromUtf8.
    const char *report = plugin.diagnostico();
    if (!report) {
        const QString e = plugin.error();
        plugin.libExit();
        throw Error(QStringLiteral("A biblioteca não informou a sessão: ") + e);
    }
    out(QString::fromUtf8(report));

    if (!semTela) {
        out(QStringLiteral("Abrindo a Apuração REINF (Ex_F_ApuracaoReinf, modal)."));
        if (o.fecharAposMs >= 0)
            fechaTelasApos(o.fecharAposMs);
        // Runs modally and returns only when the screen is closed, by the user or by the timer
        // armed above.
        plugin.abreApuracao(nullptr, 1);
        if (!plugin.error().isEmpty()) {
            const QString e = plugin.error();
            plugin.libExit();
            throw Error(QStringLiteral("Ex_F_ApuracaoReinf falhou: ") + e);
        }
    }

    // Failures reported by LibExit itself surface through check as an Error.
    plugin.libExit();
    plugin.check(QStringLiteral("LibExit falhou"));
    out(QStringLiteral("LibExit concluído."));
    return 0;
}

} // namespace

// The offscreen and minimal Qt platforms count as no screen. Otherwise a screen is present when
// DISPLAY or WAYLAND_DISPLAY is set.
bool temTela()
{
    const QString plataforma = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (plataforma.startsWith(QLatin1String("offscreen")) || plataforma.startsWith(QLatin1String("minimal")))
        return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// --help or -h anywhere wins before parsing, even next to bad options. Exit codes are 0 for
// success, 1 for a failure and 2 for wrong usage.
int run(const QStringList &arguments, bool semTela)
{
    Options o;
    try {
        if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        o = parse(arguments);
    } catch (const UsageError &e) {
        err(e.message);
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        // Windows are skipped with --headless, or when there is no screen and --tela was not
        // given.
        return work(o, o.headless || (semTela && !o.tela));
    } catch (const Error &e) {
        err(e.message());
        return 1;
    } catch (const std::exception &e) {
        err(QStringLiteral("Erro inesperado: ") + QString::fromLocal8Bit(e.what()));
        return 1;
    }
}

} // namespace reinf::host
