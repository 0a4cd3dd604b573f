// DDL of each backend, generated from the one declaration in Schema.h through the data layer's
// Dialect. The few fragments the Dialect does not offer (table bodies, constraints, the length
// checks SQLite needs, host functions on PostgreSQL) are built here, each in one function.
#pragma once

#include "database/Schema.h"
#include "platform/data/Dialect.h"

#include <QStringList>

namespace reinf::database {

// CREATE TABLE for one table. SQLite: foreign keys only inside one schema (an attached file
// cannot reference another), written without the schema; text widths enforced by CHECKs
// named TM_<TABLE>_<COLUMN>, since SQLite ignores VARCHAR(n).
QString createTableSql(const Table &table, const data::Dialect &dialect);

// Indexes of one table.
QStringList createIndexSql(const Table &table, const data::Dialect &dialect);

// Every statement of a fresh schema, in order: schemas, tables with their indexes, sequences,
// and the PostgreSQL host functions. No data.
QStringList schemaStatements(const Catalog &catalog, const data::Dialect &dialect);
// The same without the schemas themselves (the installer creates only the missing ones).
QStringList objectStatements(const Catalog &catalog, const data::Dialect &dialect);

// Constraint names, shared with the error translation (it recognises them in messages).
QString checkConstraintName(const Table &table, const Column &column);  // CK_<TABLE>_<COLUMN>
QString lengthConstraintName(const Table &table, const Column &column); // TM_<TABLE>_<COLUMN>

// Whether a foreign key is declared on this backend.
bool declaresForeignKey(const Table &table, const ForeignKey &fk, const data::Dialect &dialect);

} // namespace reinf::database
