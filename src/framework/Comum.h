// Pieces the browse and detail bases share: the user's permissions from the session package
// and the re-sorting of a query after its "/* Clausula ORDER BY */" marker.
#pragma once

#include <QString>

namespace reinf::data {
class DataSet;
class Database;
}

namespace reinf::framework {

struct Permissoes {
    bool NO_Insert = false;
    bool NO_Update = false;
    bool NO_Delete = false;
};

// The session package's NO_INSERT / NO_UPDATE / NO_DELETE: 1 forbids, anything else allows.
Permissoes lePermissoes(data::Database &db);

// How the two bases treat the WHERE marker when re-sorting.
enum class MarcadorWhere {
    SeSqlSemWhere,    // browse: added when the SQL has no WHERE marker
    SeSemOrderBy,     // detail: added when the SQL had no ORDER BY marker
};

// Cuts the SQL from its last ORDER BY marker line (unless that is the first line), adds the
// WHERE marker as `regra` says, then the ORDER BY marker and "ORDER BY \"FIELD\"" with the
// optional direction, and reopens the query under the wait cursor (restored on failure too).
void ordenaPorCampo(data::DataSet &query, const QString &campo, const QString &direcao, MarcadorWhere regra);

} // namespace reinf::framework
