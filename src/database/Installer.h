// Creates the whole database (schemas, tables, indexes, sequences, host functions, reference
// data) in one transaction, and recognises a database that is already or half installed.
#pragma once

#include "platform/data/Database.h"

#include <QStringList>
#include <functional>

namespace reinf::database {

enum class InstallState {
    Empty,        // none of the declared tables exists
    Installed,    // every table exists and the marker holds this program's version
    OtherVersion, // every table exists, the marker holds another version
    Partial,      // some tables exist, or all but no marker
};

struct Inspection {
    InstallState state = InstallState::Empty;
    int version = 0;              // the marker's version, 0 when none
    QStringList presentTables;    // declared tables found ("PELIX_FIS.REINF_EVENTO")
    QStringList missingTables;    // declared tables not found
};

// Which declared tables exist and what the marker says.
Inspection inspect(data::Database &db);

// Names of the declared tables that exist in the database, qualified and upper case.
QStringList existingTables(data::Database &db);
// Names of the declared sequences that exist (SQLite: rows of the schema's sequence table).
QStringList existingSequences(data::Database &db);

struct InstallOptions {
    // Runs after the tables, sequences and functions, before the reference data (tests inject
    // a failure here to check that nothing stays half-written).
    std::function<void(data::Database &)> afterSchema;
};

// Further stored code that a layer above this one brings (the assessment package's SQL
// functions on PostgreSQL): run by install() inside its transaction, after the schema objects.
// Registering the same name again replaces the step.
void registerInstallStep(const QString &name, std::function<void(data::Database &)> step);

// Installs into an empty database. Refuses (reinf::Error, Portuguese) a database that is
// installed already, installed with another version or half installed. Runs in a transaction
// of its own, so the caller must not have one open; on any failure everything is rolled back.
// Registers the host functions and stored-code stand-ins first (registerHostCode()).
void install(data::Database &db, const InstallOptions &options = {});

// For programs that open a database that may be new: installs an empty one, accepts one
// installed with this version, refuses anything else. True when it installed.
bool installIfEmpty(data::Database &db);

} // namespace reinf::database
