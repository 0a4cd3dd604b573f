// The shared session routines every part of the module calls: the server's clock, sequences,
// single-value lookups, the current company and user, and a few conversions. Each runs its own
// query on the library's connection `Data_Base` and frees it before returning.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace reinf::data {
class Query;
class DataSet;
}

namespace reinf::library {

// The database server's clock.
QDateTime DataHoraServidor();
// The session's current date and time, read through AbreConsulta.
QDateTime DataCorrenteBanco();
// A new query on Data_Base with `sql` as its one line, opened; the caller owns it (in `query`).
data::Query &AbreConsulta(std::unique_ptr<data::Query> &query, const QString &sql);
// Next value of a sequence ("PELIX_FIS.SQ_REINF_EVENTO"); any failure raises
// "Sequence " + trimmed name + " não existe!".
qint64 ProximoSequencial(const QString &sequence);
// The first column of the first row of
//   SELECT <field> FROM <table> WHERE <keyField> = :1
//   AND (<condition>)                       -- only when `condition` is not empty
// with the key value bound as text; null when there is no row. `table`, `field`, `keyField`
// and `condition` are SQL written by the module's own code (lists of tables with aliases,
// qualified columns); never pass user input in them - that goes in `keyValue`.
QVariant BuscaValor(const QString &table, const QString &field, const QString &keyField,
                    const QVariant &keyValue, const QString &condition = {});
// The SQL text BuscaValor runs (its lines), for callers and tests that need to see it.
QStringList BuscaValorSql(const QString &table, const QString &field, const QString &keyField,
                          const QString &condition);
// The company's corporate name in upper case; "<Todas>" for zero or negative codes (no query).
QString NomeEmpresa(qint64 codigoEmpresa);
// The current company's logo, or a null image when there is none or anything fails.
QImage LogotipoEmpresa();
// The database user of the session.
QString UsuarioBanco();
// The session package's current company (an integer variant).
QVariant EmpresaCorrente();
// Whether the data set's current row was changed: false without a data set, when closed or
// without a current row; else true at the first changed field - a binary field when it was
// assigned, any other field in edit state when the text of its new value differs from the
// text of its old value, in insert state when it is not null. Calculated fields do not count.
bool RegistroAlterado(data::DataSet *query);
// The system's temporary folder (no trailing separator).
QString PastaTemporaria();
// `value`, or today at 00:00 when `value` is zero (null/invalid) or before the zero date
// 30/12/1899.
QDateTime DataOuHoje(const QDateTime &value);
// The value matching the condition read as a Boolean (null and "" are false; numbers are true
// when not zero; "true"/"false" texts; any other text raises an error).
QVariant SeVariant(const QVariant &condition, const QVariant &valueIfTrue, const QVariant &valueIfFalse);
// "Janeiro" ... "Dezembro".
const QStringList &NomesMeses();
// Reads the host's "*BDE*" rows of pelix.pelix_session in n_value order as "NAME=value" lines
// (the marker removed from the names), deletes them, and answers the lines joined by '\n'.
QString LeParametrosSessao();

} // namespace reinf::library
