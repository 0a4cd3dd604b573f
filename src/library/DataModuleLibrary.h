// The library's data module: its one connection `Data_Base` (the host's session once DBSync
// has run, or a connection of its own before that), the language dispatcher every form's
// translator follows, and the grid library's localizer.
#pragma once

#include "library/Localizer.h"
#include "platform/data/Database.h"
#include "platform/i18n/LangDispatcher.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace reinf::library {

class TDataModule_Library : public QObject {
    Q_OBJECT
public:
    // The connection's name as every query of the library addresses it.
    static constexpr const char *kDatabaseName = "Data_Base";
    static constexpr const char *kLocalizerFile = "traducaodevexpress.ini";

    // Runs DataModuleCreate. `executableDir` is where the host's program lives (empty: this
    // process's own program folder).
    explicit TDataModule_Library(const QString &executableDir = {}, QObject *parent = nullptr);
    ~TDataModule_Library() override;

    i18n::LangDispatcher *siLangDispatcher_Main = nullptr;
    Localizer cxLocalizer;

    // --- Database1 ---------------------------------------------------------------------------
    // The connection. When it is attached to nothing it connects by itself from its parameter
    // list (Database1AfterConnect runs then).
    data::Database &Data_Base();
    bool Database1Connected() const;
    // True while the connection is the host's (adopted by name).
    bool Database1Adopted() const;
    // Attaches to the host's open connection `connectionName`; AfterConnect does not run.
    void AttachToHandle(const QString &connectionName);
    // Closes every registered data set, then the connection (an adopted one is only forgotten).
    void CloseDatabase1();

    // "NAME=value" lines; the host's list replaces it in DBSync.
    const QStringList &Database1Params() const { return m_params; }
    void SetDatabase1Params(const QStringList &params) { m_params = params; }
    // The value of NAME in a parameter list (names compared without case); empty when missing.
    static QString ParamValue(const QStringList &params, const QString &name);
    // The list used if the library ever connects by itself (secrets are not kept in it).
    static QStringList DesignTimeParams();

    // Data sets that must be closed before the connection changes (forms register theirs).
    // `close` runs in DBSync and when the module goes; the owner must unregister before dying,
    // or pass a guard object whose destruction unregisters automatically.
    void RegisterDataSet(QObject *guard, std::function<void()> close);

    // --- handlers ------------------------------------------------------------------------------
    void DataModuleCreate();
    void Database1AfterConnect(data::Database &db);

    QString localizerPath() const { return m_localizerPath; }

private:
    void connectByItself();

    QString m_executableDir;
    QString m_localizerPath;
    QStringList m_params;
    data::Database m_database;
    bool m_adopted = false;
    struct DataSetEntry {
        QPointer<QObject> guard;
        std::function<void()> close;
    };
    std::vector<DataSetEntry> m_dataSets;
};

// The global instance, created by the load step and freed by LibExit.
extern TDataModule_Library *DataModule_Library;

// The data module or an error telling that the library is not loaded.
TDataModule_Library &dataModule();

} // namespace reinf::library
