// Permissions and title-click sorting.
#include "framework/Comum.h"

#include "database/HostCode.h"
#include "platform/data/DataSet.h"

#include <QApplication>
#include <QCursor>

namespace reinf::framework {

namespace {
// These are marker comments inside the query's SQL, so re-sorting can find where its WHERE and
// ORDER BY parts belong.
const QString kWhere = QStringLiteral("/* Clausula WHERE */");
const QString kOrderBy = QStringLiteral("/* Clausula ORDER BY */");
} // namespace

CursorEspera::CursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
CursorEspera::~CursorEspera() { QApplication::restoreOverrideCursor(); }

QString colunaSql(const data::Database &db, const QString &nome)
{
    // Only an all-upper-case name is folded on PostgreSQL: "VALOR" becomes "valor", while a
    // mixed-case "Valor" keeps its case.
    QString n = db.backend() == data::Backend::Postgres && nome == nome.toUpper() ? nome.toLower() : nome;
    n.replace(u'"', QStringLiteral("\"\""));
    return u'"' + n + u'"';
}

Permissoes lePermissoes(data::Database &db)
{
    auto proibido = [&db](const char *coluna) {
        const QVariant v = database::getPermissao(db, QString::fromLatin1(coluna));
        bool ok = false;
        // This needs both a successful conversion and the value 1, so a null or non-numeric value
        // allows the action.
        return v.toInt(&ok) == 1 && ok;
    };
    return {proibido("NO_INSERT"), proibido("NO_UPDATE"), proibido("NO_DELETE")};
}

void ordenaPorCampo(data::DataSet &query, const QString &campo, const QString &direcao, MarcadorWhere regra)
{
    CursorEspera espera;
    data::SqlLines &sql = query.sql();
    // The check runs before truncating, so a WHERE marker below the ORDER BY marker still counts.
    const bool tinhaWhere = sql.text().contains(kWhere);
    const qsizetype order = sql.lastIndexContaining(kOrderBy);
    // Index 0 (a marker on the first line) is left in place, and -1 means there is no marker; in
    // both cases the whole SQL is kept.
    if (order > 0)
        sql.truncateFrom(order);
    if ((regra == MarcadorWhere::SeSqlSemWhere && !tinhaWhere) || (regra == MarcadorWhere::SeSemOrderBy && order < 0))
        sql.add(kWhere);
    sql.add(kOrderBy);
    // PostgreSQL keeps unquoted names in lower case: the quoted name must match it.
    const QString nome = query.database().backend() == data::Backend::Postgres ? campo.toLower() : campo;
    sql.add(QStringLiteral("ORDER BY \"%1\"").arg(nome) + (direcao.isEmpty() ? QString() : u' ' + direcao));
    // Reopening applies the new SQL. The wait cursor goes back through espera's destructor even if
    // open throws.
    query.close();
    query.open();
}

} // namespace reinf::framework
