// The library's life as the host drives it: the load step, DBSync, LibExit, and the seam where
// the form framework plugs in the global dialogs and the error form it will bring.
#pragma once

#include <QString>
#include <functional>

namespace reinf::library {

// Global objects other layers create at load and free at LibExit (the four global search
// dialogs and the error form, in that order), plus the installation of the error form's
// handler that DBSync performs. The form framework fills this; until then it is empty and the
// steps do nothing.
class LoadHooks {
public:
    struct GlobalObject {
        QString name;                 // "F_PesquisaGlobal", ..., "F_Erro"
        std::function<void()> create; // creates and publishes the global
        std::function<void()> release; // clears the global reference, then frees the object
    };

    // In load order; LibExit releases them in the same order, before DataModule_Library.
    static void addGlobalObject(GlobalObject object);
    // DBSync step 2.
    static void setErrorHandlerInstaller(std::function<void()> install);
    static void clear();

    static const std::vector<GlobalObject> &globalObjects();
    static const std::function<void()> &errorHandlerInstaller();
};

enum class LibraryState {
    NotLoaded,
    Loaded,       // globals exist; Data_Base attached to nothing
    Synchronised, // Data_Base is the host's connection
    Released,     // after LibExit: only unloading may follow
};

LibraryState libraryState();

// The load step: registers the host's stored-code stand-ins in this copy of the registries,
// creates the globals (DataModule_Library last) and sets the short date format "dd/mm/yyyy".
// `executableDir` overrides where "traducaodevexpress.ini" is looked for (tests).
void loadLibrary(const QString &executableDir = {});

// DBSync's steps on the host's connection `connectionName`. Errors propagate.
void synchronise(const QString &connectionName);

// LibExit: frees the globals in order. Afterwards every entry point is refused.
void releaseLibrary();

// What the session routines report, for the demo host (server time, database user, current
// company and its name, language, parameter names).
QString diagnostics();

} // namespace reinf::library
