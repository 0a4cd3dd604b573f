// Registry of stored code and the call object.
#include "platform/data/StoredProc.h"

#include "platform/core/Error.h"

#include <QHash>

namespace reinf::data {

namespace {

// Built on first use, so registrations made during static initialization elsewhere find the table
// already constructed.
QHash<QString, ProcedureFunction> &procedures()
{
    static QHash<QString, ProcedureFunction> p;
    return p;
}

QHash<QString, StoredFunction> &functions()
{
    static QHash<QString, StoredFunction> f;
    return f;
}

// Trimmed and upper-cased, so " pkg.Proc " and "PKG.PROC" reach the same entry.
QString keyOf(const QString &name)
{
    return name.trimmed().toUpper();
}

void checkName(const QString &name)
{
    // Runs before insertion, so a rejected name raises Error and the table is left unchanged.
    if (!Dialect::isQualifiedName(name.trimmed(), 3))
        throw Error(QStringLiteral("Nome de rotina armazenada inválido: \"%1\".").arg(name));
}

} // namespace

// Setting an existing name keeps its first spelling and its place in the order; only a new name is
// appended.
void ProcParams::set(const QString &name, const QVariant &value)
{
    for (auto &item : m_items) {
        if (item.first.compare(name, Qt::CaseInsensitive) == 0) {
            item.second = value;
            return;
        }
    }
    m_items.emplace_back(name, value);
}

bool ProcParams::contains(const QString &name) const
{
    for (const auto &item : m_items) {
        if (item.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The Field carries the name as first set, not as asked for here.
Field ProcParams::get(const QString &name) const
{
    for (const auto &item : m_items) {
        if (item.first.compare(name, Qt::CaseInsensitive) == 0)
            return Field(item.first, item.second);
    }
    throw Error(QStringLiteral("Parâmetro \"%1\" não informado.").arg(name));
}

QVariant ProcParams::value(const QString &name, const QVariant &fallback) const
{
    for (const auto &item : m_items) {
        if (item.first.compare(name, Qt::CaseInsensitive) == 0)
            return item.second;
    }
    return fallback;
}

// Spellings as first set, in creation order.
QStringList ProcParams::names() const
{
    QStringList out;
    for (const auto &item : m_items)
        out << item.first;
    return out;
}

void ProcedureRegistry::registerProcedure(const QString &qualifiedName, ProcedureFunction procedure)
{
    checkName(qualifiedName);
    // insert replaces any entry under the same key, so the last registration of a name wins.
    procedures().insert(keyOf(qualifiedName), std::move(procedure));
}

void ProcedureRegistry::registerFunction(const QString &qualifiedName, StoredFunction function)
{
    checkName(qualifiedName);
    functions().insert(keyOf(qualifiedName), std::move(function));
}

bool ProcedureRegistry::hasProcedure(const QString &qualifiedName)
{
    return procedures().contains(keyOf(qualifiedName));
}

bool ProcedureRegistry::hasFunction(const QString &qualifiedName)
{
    return functions().contains(keyOf(qualifiedName));
}

void ProcedureRegistry::callProcedure(Database &db, const QString &qualifiedName, const ProcParams &params)
{
    const auto it = procedures().constFind(keyOf(qualifiedName));
    // An empty std::function registered under a name is treated as absent.
    if (it == procedures().constEnd() || !it.value())
        throw Error(QStringLiteral("O procedimento armazenado \"%1\" não existe.").arg(qualifiedName.trimmed()));
    // A copy: the procedure may register others while it runs.
    const ProcedureFunction fn = it.value();
    fn(db, params);
}

QVariant ProcedureRegistry::callFunction(Database &db, const QString &qualifiedName, const ProcParams &params)
{
    const auto it = functions().constFind(keyOf(qualifiedName));
    if (it == functions().constEnd() || !it.value())
        throw Error(QStringLiteral("A função armazenada \"%1\" não existe.").arg(qualifiedName.trimmed()));
    // Copied for the same reason as in callProcedure.
    const StoredFunction fn = it.value();
    return fn(db, params);
}

StoredProc::StoredProc(const Database &db, const QString &storedProcName)
    : m_db(db), m_name(storedProcName.trimmed())
{
}

void StoredProc::execProc()
{
    // A blank name is rejected here with its own message before any lookup. The constructor and
    // setter trim, so a whitespace-only name counts as blank.
    if (m_name.isEmpty())
        throw Error(QStringLiteral("O nome do procedimento armazenado não foi informado."));
    ProcedureRegistry::callProcedure(m_db, m_name, m_params);
}

QVariant StoredProc::execFunction()
{
    if (m_name.isEmpty())
        throw Error(QStringLiteral("O nome da função armazenada não foi informado."));
    return ProcedureRegistry::callFunction(m_db, m_name, m_params);
}

} // namespace reinf::data
