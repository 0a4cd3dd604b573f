// Stored code as C++: procedures and functions registered by qualified name
// ("PELIX_FIS.PKG_REINF_APURACAO.APURARSERVICOSTOMADOS") and called by StoredProc on the
// caller's connection and transaction.
#pragma once

#include "platform/core/Money.h"
#include "platform/data/Database.h"
#include "platform/data/Field.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <utility>
#include <vector>

namespace reinf::data {

// The input parameters of one call, by name (case-insensitive), in creation order.
class ProcParams {
public:
    void set(const QString &name, const QVariant &value);
    bool contains(const QString &name) const;
    // The value as a Field; a parameter that was not created raises reinf::Error naming it.
    Field get(const QString &name) const;
    // The value, or `fallback` when the parameter was not created.
    QVariant value(const QString &name, const QVariant &fallback = {}) const;
    QStringList names() const;
    void clear() { m_items.clear(); }
    bool isEmpty() const { return m_items.empty(); }

private:
    std::vector<std::pair<QString, QVariant>> m_items;
};

using ProcedureFunction = std::function<void(Database &db, const ProcParams &params)>;
using StoredFunction = std::function<QVariant(Database &db, const ProcParams &params)>;

class ProcedureRegistry {
public:
    // Registers (or replaces) a procedure / function; names compare case-insensitively and
    // must be qualified identifiers ("SCHEMA.PACKAGE.NAME" at most).
    static void registerProcedure(const QString &qualifiedName, ProcedureFunction procedure);
    static void registerFunction(const QString &qualifiedName, StoredFunction function);
    static bool hasProcedure(const QString &qualifiedName);
    static bool hasFunction(const QString &qualifiedName);
    // Calls on `db`; an unknown name raises reinf::Error naming it.
    static void callProcedure(Database &db, const QString &qualifiedName, const ProcParams &params);
    static QVariant callFunction(Database &db, const QString &qualifiedName, const ProcParams &params);
};

class StoredProc {
public:
    explicit StoredProc(const Database &db, const QString &storedProcName = {});

    void setStoredProcName(const QString &name) { m_name = name.trimmed(); }
    const QString &storedProcName() const { return m_name; }

    // Creates (or replaces) an input parameter.
    void setParam(const QString &name, const QVariant &value) { m_params.set(name, value); }
    void setMoneyParam(const QString &name, Money value) { m_params.set(name, value.toDecimalString()); }
    ProcParams &params() { return m_params; }
    void clearParams() { m_params.clear(); }

    // Runs the registered procedure on this connection and its open transaction.
    void execProc();
    // Runs a registered function and answers its value.
    QVariant execFunction();

private:
    Database m_db;
    QString m_name;
    ProcParams m_params;
};

} // namespace reinf::data
