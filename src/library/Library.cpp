// Load step, DBSync and LibExit behind the C exports.
#include "library/Library.h"

#include "database/HostCode.h"
#include "database/package/AssessmentPackage.h"
#include "library/DataModuleLibrary.h"
#include "library/SessionRoutines.h"
#include "platform/core/Error.h"
#include "platform/i18n/FormatSettings.h"

#include <vector>

namespace reinf::library {

namespace {

LibraryState g_state = LibraryState::NotLoaded;

struct Hooks {
    std::vector<LoadHooks::GlobalObject> objects;
    std::function<void()> installErrorHandler;
};
Hooks &hooks()
{
    static Hooks h;
    return h;
}

void refuseWhenReleased()
{
    if (g_state == LibraryState::Released)
        throw Error(QStringLiteral("A biblioteca já foi finalizada (LibExit); nenhuma outra chamada é aceita."));
}

// This copy of the data layer's registries is the plug-in's own (the host's program has its
// own copy), so the stand-ins of the host's stored code are registered here too.
void registerHostStandIns()
{
    database::registerHostCode();
    package::registerAssessmentPackage();
}

} // namespace

void LoadHooks::addGlobalObject(GlobalObject object) { hooks().objects.push_back(std::move(object)); }
void LoadHooks::setErrorHandlerInstaller(std::function<void()> install) { hooks().installErrorHandler = std::move(install); }
void LoadHooks::clear() { hooks() = Hooks{}; }
const std::vector<LoadHooks::GlobalObject> &LoadHooks::globalObjects() { return hooks().objects; }
const std::function<void()> &LoadHooks::errorHandlerInstaller() { return hooks().installErrorHandler; }

LibraryState libraryState() { return g_state; }

void loadLibrary(const QString &executableDir)
{
    refuseWhenReleased();
    if (g_state != LibraryState::NotLoaded)
        return;
    registerHostStandIns();
    // 1. The grid library's units loader has no counterpart here.
    // 2. The globals, in order; DataModule_Library (and its DataModuleCreate) last.
    for (const LoadHooks::GlobalObject &o : hooks().objects)
        if (o.create)
            o.create();
    DataModule_Library = new TDataModule_Library(executableDir);
    // 3.
    i18n::setShortDateFormat(QStringLiteral("dd/mm/yyyy"));
    g_state = LibraryState::Loaded;
}

void synchronise(const QString &connectionName)
{
    refuseWhenReleased();
    if (g_state == LibraryState::NotLoaded)
        throw Error(QStringLiteral("A biblioteca não foi carregada."));
    TDataModule_Library &dm = dataModule();
    // 1. The window handle: Qt windows need none from the host here.
    // 2. The error form's handler, once the form framework provides it.
    if (hooks().installErrorHandler)
        hooks().installErrorHandler();
    // 3. + 4. Close the data sets and the connection, then attach to the host's connection.
    dm.AttachToHandle(connectionName);
    // 5.
    QString params;
    try {
        params = LeParametrosSessao();
    } catch (const Error &e) {
        throw Error(QStringLiteral("Não foi possível ler os parâmetros de sessão do sistema principal "
                                   "(pelix.pelix_session): ")
                        + e.message(),
                    e.detail());
    }
    // 6. Take the host's parameter list, detach and attach again (AttachToHandle detaches first).
    dm.SetDatabase1Params(params.isEmpty() ? QStringList() : params.split(u'\n'));
    dm.AttachToHandle(connectionName);
    // 7.
    dm.siLangDispatcher_Main->setActiveLanguage(i18n::LangDispatcher::languageFromText(
        TDataModule_Library::ParamValue(dm.Database1Params(), QStringLiteral("LANGUAGE"))));
    g_state = LibraryState::Synchronised;
}

void releaseLibrary()
{
    refuseWhenReleased();
    if (g_state == LibraryState::NotLoaded)
        throw Error(QStringLiteral("A biblioteca não foi carregada."));
    g_state = LibraryState::Released;
    for (const LoadHooks::GlobalObject &o : hooks().objects)
        if (o.release)
            o.release();
    TDataModule_Library *dm = DataModule_Library;
    DataModule_Library = nullptr;
    delete dm;
    // The grid library's units loader has nothing to finalise here.
}

QString diagnostics()
{
    refuseWhenReleased();
    TDataModule_Library &dm = dataModule();
    const QVariant empresa = EmpresaCorrente();
    QStringList names;
    for (const QString &line : dm.Database1Params())
        names << line.section(u'=', 0, 0);
    QStringList out;
    out << QStringLiteral("Hora do servidor: ") + DataHoraServidor().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
        << QStringLiteral("Usuário do banco: ") + UsuarioBanco()
        << QStringLiteral("Empresa corrente: ") + (empresa.isNull() ? QStringLiteral("(nenhuma)") : empresa.toString())
        << QStringLiteral("Nome da empresa: ") + (empresa.isNull() ? QString() : NomeEmpresa(empresa.toLongLong()))
        << QStringLiteral("Idioma: %1 (%2)")
               .arg(dm.siLangDispatcher_Main->activeLanguage())
               .arg(dm.siLangDispatcher_Main->activeLanguageName())
        << QStringLiteral("Parâmetros recebidos: ") + (names.isEmpty() ? QStringLiteral("(nenhum)") : names.join(QStringLiteral(", ")));
    return out.join(u'\n');
}

} // namespace reinf::library
