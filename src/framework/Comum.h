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
// A result column's name in double quotes as the database knows it: PostgreSQL folds unquoted
// names to lower case and the data set reports those in upper case. A quote inside the name is
// doubled, so the name can never end the identifier.
QString colunaSql(const data::Database &db, const QString &nome);

// The wait cursor for as long as the object lives.
struct CursorEspera {
    CursorEspera();
    ~CursorEspera();
    CursorEspera(const CursorEspera &) = delete;
    CursorEspera &operator=(const CursorEspera &) = delete;
};

void ordenaPorCampo(data::DataSet &query, const QString &campo, const QString &direcao, MarcadorWhere regra);

} // namespace reinf::framework
