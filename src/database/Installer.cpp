// The installer: inspection of an existing database, and the one-transaction install.
#include "database/Installer.h"

#include <utility>
#include <vector>

#include "database/Ddl.h"
#include "database/HostCode.h"
#include "database/ReferenceData.h"
#include "database/Schema.h"
#include "platform/core/Error.h"
#include "platform/data/Transacao.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace reinf::database {

namespace {

// Counts catalogue rows for one schema and table. PostgreSQL stores unquoted names in lower case,
// so both names are lowered for information_schema. On SQLite the schema is the name of an
// attached database, and its sqlite_master is matched on upper(name) against the upper-cased
// table.
bool tableExists(data::Database &db, const QString &schema, const QString &table)
{
    if (db.dialect().isPostgres()) {
        return db.scalar(QStringLiteral("SELECT count(*) FROM information_schema.tables "
                                        "WHERE table_schema = :S AND table_name = :T"),
                         {{"S", schema.toLower()}, {"T", table.toLower()}})
                   .toLongLong() > 0;
    }
    // The schema name cannot be bound; it comes from the declaration, never from outside.
    return db.scalar(QStringLiteral("SELECT count(*) FROM %1.sqlite_master WHERE type = 'table' "
                                    "AND upper(name) = :T")
                         .arg(schema),
                     {{"T", table.toUpper()}})
               .toLongLong() > 0;
}

// On SQLite every schema is a separately attached database, and naming `schema.sqlite_master` for
// one that is not attached makes the query fail. Callers therefore skip unattached schemas instead
// of letting the catalogue query throw.
bool schemaAttached(data::Database &db, const QString &schema)
{
    if (db.dialect().isPostgres())
        return true; // created by the install itself
    return db.scalar(QStringLiteral("SELECT count(*) FROM pragma_database_list WHERE upper(name) = :S"),
                     {{"S", schema.toUpper()}})
               .toLongLong() > 0;
}

} // namespace

// Collects "SCHEMA.TABLE" in upper case for every table of every reachable schema. It then keeps
// only the declared ones, in catalogue order, so tables the database holds but the catalogue does
// not declare never appear.
QStringList existingTables(data::Database &db)
{
    // One catalogue query per schema: the inspection runs before every install.
    QSet<QString> found;
    for (const Schema &s : catalog().schemas()) {
        if (!schemaAttached(db, s.name))
            continue;
        QSqlQuery q(db.connection());
        const QString sql =
            db.dialect().isPostgres()
                ? QStringLiteral("SELECT upper(table_name) FROM information_schema.tables WHERE table_schema = '%1'")
                      .arg(s.name.toLower())
                : QStringLiteral("SELECT upper(name) FROM %1.sqlite_master WHERE type = 'table'").arg(s.name);
        // A failing catalogue query throws with the database text, native code and statement.
        // Inspection never goes on with a silently shortened list.
        if (!q.exec(sql))
            throw DatabaseError(q.lastError().databaseText(), q.lastError().nativeErrorCode(), sql);
        while (q.next())
            found.insert(s.name.toUpper() + u'.' + q.value(0).toString());
    }
    QStringList out;
    for (const Table &t : catalog().tables()) {
        if (found.contains(t.qualifiedName().toUpper()))
            out << t.qualifiedName().toUpper();
    }
    return out;
}

// On PostgreSQL each declared sequence is looked up in information_schema.sequences. On SQLite a
// sequence is a row of the schema's SEQUENCES table, so the schema must be attached and that table
// must exist, or `found` stays false. The result is upper case and in catalogue order.
QStringList existingSequences(data::Database &db)
{
    QStringList out;
    for (const QString &seq : catalog().sequences()) {
        const auto [schema, name] = data::Dialect::splitQualified(seq);
        bool found = false;
        if (db.dialect().isPostgres()) {
            found = db.scalar(QStringLiteral("SELECT count(*) FROM information_schema.sequences "
                                             "WHERE sequence_schema = :S AND sequence_name = :N"),
                              {{"S", schema.toLower()}, {"N", name.toLower()}})
                        .toLongLong() > 0;
        } else if (schemaAttached(db, schema) && tableExists(db, schema, "SEQUENCES")) {
            found = db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE upper(NAME) = :N")
                                  .arg(data::Dialect::sqliteSequenceTable(schema)),
                              {{"N", name.toUpper()}})
                        .toLongLong() > 0;
        }
        if (found)
            out << seq.toUpper();
    }
    return out;
}

// Sorts every declared table into present or missing, reads the marker's version when the marker
// table exists, and derives the state from both.
Inspection inspect(data::Database &db)
{
    Inspection in;
    const QStringList present = existingTables(db);
    for (const Table &t : catalog().tables()) {
        const QString name = t.qualifiedName().toUpper();
        (present.contains(name) ? in.presentTables : in.missingTables) << name;
    }
    const QString marker = QStringLiteral("%1.%2").arg(kMarkerSchema, kMarkerTable).toUpper();
    // Without the marker table the version stays 0. max(VERSAO) takes the highest of several rows,
    // and an empty marker table yields null, which toInt() turns into 0.
    if (present.contains(marker))
        in.version = db.scalar(QStringLiteral("SELECT max(VERSAO) FROM %1").arg(marker)).toInt();

    // Checked in this order. No declared table present gives Empty. Any missing table, or all
    // tables present but version 0, gives Partial. Otherwise the marker decides between Installed
    // and OtherVersion; with every table present and marker 3 against kSchemaVersion 4, the state
    // is OtherVersion.
    if (in.presentTables.isEmpty())
        in.state = InstallState::Empty;
    else if (!in.missingTables.isEmpty() || in.version == 0)
        in.state = InstallState::Partial;
    else
        in.state = in.version == kSchemaVersion ? InstallState::Installed : InstallState::OtherVersion;
    return in;
}

// Only Empty returns. Every other state throws before any statement has run, which is why each
// message can say that nothing was changed. For Partial the detail argument lists the present and
// missing tables.
static void refuse(const Inspection &in)
{
    switch (in.state) {
    case InstallState::Empty:
        return;
    case InstallState::Installed:
        throw Error(QStringLiteral("O banco de dados já possui o esquema EFD-Reinf instalado "
                                   "(versão %1). Nada foi alterado.")
                        .arg(in.version));
    case InstallState::OtherVersion:
        throw Error(QStringLiteral("O banco de dados possui o esquema EFD-Reinf na versão %1, mas "
                                   "este programa usa a versão %2. Nada foi alterado.")
                        .arg(in.version)
                        .arg(kSchemaVersion));
    case InstallState::Partial:
        throw Error(QStringLiteral("O banco de dados está instalado pela metade: existem %1 das %2 "
                                   "tabelas do esquema EFD-Reinf. Use um banco de dados vazio ou "
                                   "remova as tabelas existentes. Nada foi alterado.")
                        .arg(in.presentTables.size())
                        .arg(in.presentTables.size() + in.missingTables.size()),
                    QStringLiteral("Existentes: %1; faltando: %2")
                        .arg(in.presentTables.join(u','), in.missingTables.join(u',')));
    }
}

namespace {
// A function-local static is built on first use, so steps registered from other translation units
// during static initialisation still find the vector constructed. Registration order is kept.
std::vector<std::pair<QString, std::function<void(data::Database &)>>> &installSteps()
{
    static std::vector<std::pair<QString, std::function<void(data::Database &)>>> steps;
    return steps;
}
} // namespace

// Re-registering a name replaces the callable where it stands, so the step keeps its original run
// position; a new name is appended.
void registerInstallStep(const QString &name, std::function<void(data::Database &)> step)
{
    for (auto &s : installSteps()) {
        if (s.first == name) {
            s.second = std::move(step);
            return;
        }
    }
    installSteps().emplace_back(name, std::move(step));
}

// The order matters. Schemas come first, then the declared objects, then the registered steps
// (which may use those tables), then the optional hook and the reference data. The marker row goes
// last, so a database reads as Installed only when every earlier step succeeded. Any throw before
// commit() leaves the commit unreached.
void install(data::Database &db, const InstallOptions &options)
{
    registerHostCode();
    // Both this check and the inspection below run before the transaction opens, so a refusal
    // touches nothing.
    if (db.inTransaction())
        throw Error(QStringLiteral("A instalação do banco de dados precisa de uma transação própria; "
                                   "conclua a transação em andamento antes de instalar."));
    refuse(inspect(db));

    data::Transacao t(db, data::Transacao::Modo::Propria);
    for (const Schema &s : catalog().schemas()) {
        // A host's PostgreSQL has its schemas already; SQLite always needs the statements.
        const bool exists = db.dialect().isPostgres() &&
                            db.scalar(QStringLiteral("SELECT count(*) FROM information_schema.schemata "
                                                     "WHERE schema_name = :S"),
                                      {{"S", s.name.toLower()}})
                                    .toLongLong() > 0;
        // On SQLite `exists` is always false, so every schema's creation statements run.
        if (!exists) {
            for (const QString &sql : db.dialect().createSchema(s.name))
                db.execute(sql);
        }
    }
    for (const QString &sql : objectStatements(catalog(), db.dialect()))
        db.execute(sql);
    for (const auto &step : installSteps())
        step.second(db);
    if (options.afterSchema)
        options.afterSchema(db);
    loadReferenceData(db);
    // The marker is stamped with the server's clock, not the client's, and holds kSchemaVersion,
    // which inspect() later compares.
    db.execute(QStringLiteral("INSERT INTO %1.%2 (VERSAO, DATA_INSTALACAO, DESCRICAO) "
                              "VALUES (:V, :D, :T)")
                   .arg(kMarkerSchema, kMarkerTable),
               {{"V", kSchemaVersion},
                {"D", db.serverClock()},
                {"T", QStringLiteral("Esquema EFD-Reinf")}});
    t.commit();
}

// For an Installed database it only registers the host code and returns false. Every other state
// goes to install(), which refuses OtherVersion and Partial by throwing, so true is returned only
// when the database was Empty.
bool installIfEmpty(data::Database &db)
{
    const Inspection in = inspect(db);
    if (in.state == InstallState::Installed) {
        registerHostCode();
        return false;
    }
    install(db);
    return true;
}

} // namespace reinf::database
