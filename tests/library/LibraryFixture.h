// A database with the few host tables the session routines touch, the library loaded once per
// process and synchronised with the test's connection, and helpers to write session rows.
#pragma once

#include "support/TestDb.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

namespace reinf::test {

// PELIX_FIS.EMPRESA, PELIX.PELIX_SESSION and the sequence PELIX_FIS.SQ_REINF_EVENTO, created
// from the project's one declaration; the host's stored-code stand-ins registered.
void createSessionTables(data::Database &db);

// Writes "*BDE*"-style rows: (name as stored, c_value, n_value).
struct SessionRow {
    QString name;
    QString value;
    int order;
};
void writeSessionRows(data::Database &db, const std::vector<SessionRow> &rows);
qint64 countSessionRows(data::Database &db);

// The library's load step, once per process (the globals live until the process ends).
void ensureLibraryLoaded();

} // namespace reinf::test
