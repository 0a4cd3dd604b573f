// The data module: connection handling (adopted or own) and its creation step.
#include "library/DataModuleLibrary.h"
#include "platform/i18n/GridTexts.h"

#include "library/DeploymentSettings.h"
#include "platform/core/Error.h"
#include "platform/data/Query.h"
#include "platform/data/StoredProc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace reinf::library {

TDataModule_Library *DataModule_Library = nullptr;

TDataModule_Library &dataModule()
{
    if (!DataModule_Library)
        throw Error(QStringLiteral("A biblioteca não está carregada."));
    return *DataModule_Library;
}

namespace {

QString ownProgramDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// A libpq conninfo value in single quotes.
QString conninfoValue(const QString &v)
{
    QString out = v;
    out.replace(u'\\', QLatin1String("\\\\"));
    out.replace(u'\'', QLatin1String("\\'"));
    return u'\'' + out + u'\'';
}

} // namespace

TDataModule_Library::TDataModule_Library(const QString &executableDir, QObject *parent)
    : QObject(parent), m_executableDir(executableDir.isEmpty() ? ownProgramDir() : executableDir),
      m_params(DesignTimeParams())
{
    setObjectName(QStringLiteral("DataModule_Library"));
    siLangDispatcher_Main = new i18n::LangDispatcher(this);
    DataModuleCreate();
}

TDataModule_Library::~TDataModule_Library()
{
    try {
        CloseDatabase1();
    } catch (...) {
        // Destruction must not throw; a failing close leaves nothing of ours behind anyway.
    }
}

QStringList TDataModule_Library::DesignTimeParams()
{
    // The deployment values (server, user, password) are looked up when connecting, so that no
    // secret sits in a list that callers may show.
    return {
        QStringLiteral("SERVER NAME="),
        QStringLiteral("NET PROTOCOL=TNS"),
        QStringLiteral("OPEN MODE=READ/WRITE"),
        QStringLiteral("SCHEMA CACHE SIZE=8"),
        QStringLiteral("LANGDRIVER=BLLT1PT0"),
        QStringLiteral("SQLQRYMODE=SERVER"),
        QStringLiteral("SQLPASSTHRU MODE=SHARED AUTOCOMMIT"),
        QStringLiteral("SCHEMA CACHE TIME=-1"),
        QStringLiteral("MAX ROWS=-1"),
        QStringLiteral("BATCH COUNT=200"),
        QStringLiteral("ENABLE SCHEMA CACHE=FALSE"),
        QStringLiteral("SCHEMA CACHE DIR="),
        QStringLiteral("ENABLE BCD=FALSE"),
        QStringLiteral("ENABLE INTEGERS=FALSE"),
        QStringLiteral("LIST SYNONYMS=NONE"),
        QStringLiteral("ROWSET SIZE=20"),
        QStringLiteral("BLOBS TO CACHE=6144"),
        QStringLiteral("BLOB SIZE=8192"),
        QStringLiteral("USER NAME="),
        QStringLiteral("PASSWORD="),
        QStringLiteral("DEFAULT COMPANY=1"),
    };
}

QString TDataModule_Library::ParamValue(const QStringList &params, const QString &name)
{
    for (const QString &line : params) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

void TDataModule_Library::DataModuleCreate()
{
    m_localizerPath = QDir(m_executableDir).filePath(QLatin1String(kLocalizerFile));
    if (QFileInfo(m_localizerPath).isFile() && cxLocalizer.loadFromFile(m_localizerPath)) {
        cxLocalizer.setLanguageIndex(1);
        cxLocalizer.setActive(true);
    }
    // Without the file (or with it inactive) the lookup hands back the built-in texts.
    i18n::setGridTexts([this](const QString &key, const QString &builtIn) { return cxLocalizer.text(key, builtIn); });
}

bool TDataModule_Library::Database1Connected() const
{
    return m_database.isOpen();
}

bool TDataModule_Library::Database1Adopted() const
{
    return m_adopted && m_database.isOpen();
}

data::Database &TDataModule_Library::Data_Base()
{
    if (m_database.isOpen())
        return m_database;
    if (m_adopted)
        throw Error(QStringLiteral("A conexão \"%1\" recebida do sistema principal não está mais aberta.")
                        .arg(m_database.connectionName()));
    connectByItself();
    return m_database;
}

void TDataModule_Library::AttachToHandle(const QString &connectionName)
{
    CloseDatabase1();
    m_database = data::Database::adopt(connectionName);
    m_adopted = true;
    // SQLite has no database users: the user the host names in its parameters stands for one.
    const QString user = ParamValue(m_params, QStringLiteral("USER NAME"));
    if (m_database.backend() == data::Backend::Sqlite && !user.isEmpty())
        m_database.setSessionUser(user);
}

void TDataModule_Library::CloseDatabase1()
{
    // Close (never free) the data sets first: the forms own them.
    std::vector<DataSetEntry> alive;
    for (DataSetEntry &e : m_dataSets) {
        if (e.guard) {
            e.close();
            alive.push_back(std::move(e));
        }
    }
    m_dataSets = std::move(alive);
    // The host's connection is only forgotten, never closed (in a single-process build the host
    // and we share the data layer's bookkeeping, so close() could reach the host's own handle).
    if (m_adopted)
        m_database = data::Database();
    else
        m_database.close();
    m_adopted = false;
}

void TDataModule_Library::RegisterDataSet(QObject *guard, std::function<void()> close)
{
    if (guard && close)
        m_dataSets.push_back({guard, std::move(close)});
}

void TDataModule_Library::connectByItself()
{
    QString server = ParamValue(m_params, QStringLiteral("SERVER NAME")).trimmed();
    if (server.isEmpty())
        server = DeploymentSettings::serverName().trimmed();
    if (server.isEmpty())
        throw Error(QStringLiteral("A biblioteca não recebeu a conexão do sistema principal e nenhum banco de "
                                   "dados está configurado (variável %1).")
                        .arg(QLatin1String(DeploymentSettings::kServerNameEnv)));
    QString user = ParamValue(m_params, QStringLiteral("USER NAME"));
    if (user.isEmpty())
        user = DeploymentSettings::userName();

    QString location = server;
    const bool postgres = server.contains(u'=');
    if (postgres) {
        QString password = ParamValue(m_params, QStringLiteral("PASSWORD"));
        if (password.isEmpty())
            password = DeploymentSettings::password();
        if (!user.isEmpty())
            location += QStringLiteral(" user=") + conninfoValue(user);
        if (!password.isEmpty())
            location += QStringLiteral(" password=") + conninfoValue(password);
    }
    m_database = data::Database::open(location, QLatin1String(kDatabaseName), [&](data::Database &db) {
        if (!postgres && !user.isEmpty())
            db.setSessionUser(user);
        Database1AfterConnect(db);
    });
    m_adopted = false;
}

void TDataModule_Library::Database1AfterConnect(data::Database &db)
{
    // 1. The application role. PostgreSQL grants SET ROLE by membership, not by a role
    //    password, so the deployment's role password only says that the role is in use; SQLite
    //    has no roles at all.
    if (db.backend() == data::Backend::Postgres && !DeploymentSettings::rolePassword().isEmpty()) {
        data::Query q(db);
        q.sql() << QStringLiteral("SET ROLE PELIX_USER");
        q.execSql();
    }
    // 2. The session's formats, through the host's stored code.
    {
        data::StoredProc nls(db, QStringLiteral("PELIX.SET_NLS_PARAMETERS"));
        nls.execProc();
    }
    // 3. The session package's company.
    bool ok = false;
    qint64 empresa = ParamValue(m_params, QStringLiteral("DEFAULT COMPANY")).trimmed().toLongLong(&ok);
    if (!ok)
        empresa = 1;
    data::StoredProc setEmpresa(db, QStringLiteral("PELIX.PKG_PELIX.SET_EMPRESA"));
    setEmpresa.setParam(QStringLiteral("empresa"), empresa);
    setEmpresa.execProc();
}

} // namespace reinf::library
