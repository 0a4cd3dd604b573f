// The host's SQL functions PELIX.SO_NUMERO and PELIX.FORMATA_CNPJ, with identical results on
// SQLite (C++ functions registered with the data layer) and PostgreSQL (created by the installer).
//
// How statements call them — one convention for every statement of the project:
//   write SO_NUMERO(x) and FORMATA_CNPJ(x), without the schema.
// SQLite cannot parse a schema-qualified function name ("PELIX.SO_NUMERO(x)" is a syntax error
// there) and its functions belong to the connection, not to a schema. On PostgreSQL the
// installer creates pelix.so_numero / pelix.formata_cnpj (the host's names, so the qualified
// spelling keeps working there) and public.so_numero / public.formata_cnpj that delegate to
// them, which the default search_path finds for the unqualified call.
#pragma once

#include <QStringList>
#include <QVariant>

namespace reinf::database {

// The decimal digits 0-9 of a text, in order. Null stays null; a text without digits gives
// null, as the host's Oracle does (there an empty text is null). Numbers are read as their
// decimal text.
QVariant soNumero(const QVariant &text);

// "99.999.999/9999-99" for exactly 14 digits; any other input is returned unchanged (null too).
QVariant formataCnpj(const QVariant &digits);

// Registers SO_NUMERO and FORMATA_CNPJ for every SQLite connection of the data layer (idempotent).
void registerSqliteHostFunctions();

// The PostgreSQL statements that create the functions (CREATE OR REPLACE, so repeatable).
QStringList postgresHostFunctionStatements();

} // namespace reinf::database
