// Shared session routines. The statements are the portable forms of the host's Oracle ones:
// no DUAL, the server clock, current date and user from the dialect, the session package
// through the registry of stored code.
#include "library/SessionRoutines.h"

#include "library/DataModuleLibrary.h"
#include "platform/core/Error.h"
#include "platform/core/FontePastaTemporaria.h"
#include "platform/data/DataSet.h"
#include "platform/data/Query.h"
#include "platform/data/StoredProc.h"

#include <QDir>

namespace reinf::library {

using data::Query;

namespace {
// Each routine fetches the connection through dataModule() when it runs, so it uses whatever
// Data_Base the data module holds at that moment.
data::Database &db() { return dataModule().Data_Base(); }

// The session package function is called through the stored-code registry under this qualified
// name, not inside SQL.
const QString kGetEmpresa = QStringLiteral("PELIX.PKG_PELIX.GET_EMPRESA");
} // namespace

QDateTime DataHoraServidor()
{
    Query q(db());
    // Oracle: SELECT SYSDATE "Data" FROM DUAL
    q.sql() << QStringLiteral("SELECT ") + q.database().dialect().serverClockExpr() + QStringLiteral(" \"Data\"");
    q.open();
    return q.field(QStringLiteral("Data")).asDateTime();
}

QDateTime DataCorrenteBanco()
{
    std::unique_ptr<Query> q;
    // Oracle: select current_date from dual (the session's date and time)
    AbreConsulta(q, QStringLiteral("select ") + db().dialect().serverClockExpr() + QStringLiteral(" \"CURRENT_DATE\""));
    // The value is read by column position, so it does not depend on the alias.
    return q->field(0).asDateTime();
}

Query &AbreConsulta(std::unique_ptr<Query> &query, const QString &sql)
{
    // Any query the caller held in `query` is destroyed when the new one replaces it. If open
    // throws, `query` still owns the new, unopened query.
    query = std::make_unique<Query>(db());
    query->sql().clear();
    query->sql().add(sql);
    query->open();
    return *query;
}

qint64 ProximoSequencial(const QString &sequence)
{
    // Oracle: SELECT <name>.NEXTVAL SEQUENCIAL FROM DUAL; the data layer runs the backend's form.
    try {
        // Any standard exception from the data layer, whatever its cause, is reported as a missing
        // sequence. The name is trimmed only in the message.
        return db().nextSequence(sequence);
    } catch (const std::exception &) {
        throw Error(QStringLiteral("Sequence ") + sequence.trimmed() + QStringLiteral(" não existe!"));
    }
}

QStringList BuscaValorSql(const QString &table, const QString &field, const QString &keyField,
                          const QString &condition)
{
    // For example, ("EMPRESA E", "E.NOME", "E.CODIGO", "E.ATIVO = 1") gives "SELECT E.NOME FROM
    // EMPRESA E WHERE E.CODIGO = :1" plus "AND (E.ATIVO = 1)". The parentheses keep an OR inside
    // the condition from bypassing the key test.
    QStringList lines{QStringLiteral("SELECT ") + field + QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE ")
                      + keyField + QStringLiteral(" = :1")};
    if (!condition.isEmpty())
        lines << QStringLiteral("AND (") + condition + u')';
    return lines;
}

QVariant BuscaValor(const QString &table, const QString &field, const QString &keyField,
                    const QVariant &keyValue, const QString &condition)
{
    Query q(db());
    q.sql().setLines(BuscaValorSql(table, field, keyField, condition));
    // The key goes as its text form; dates keep their type, since their text depends on a
    // display format that the database does not share.
    const int type = keyValue.typeId();
    // A null key binds SQL NULL. Because "= :1" then matches no row, the result is a null variant.
    if (keyValue.isNull())
        q.setNullParam(QStringLiteral("1"));
    else if (type == QMetaType::QDate || type == QMetaType::QDateTime)
        q.setParam(QStringLiteral("1"), keyValue);
    else
        q.setParam(QStringLiteral("1"), keyValue.toString());
    q.open();
    // Only the first column of the first row is read; any further rows are ignored.
    return q.eof() ? QVariant() : q.value(0);
}

QString NomeEmpresa(qint64 codigoEmpresa)
{
    // A code of 0 or -5 answers "<Todas>" without touching the database.
    if (codigoEmpresa <= 0)
        return QStringLiteral("<Todas>");
    Query q(db());
    q.sql() << QStringLiteral("select RAZAO_SOCIAL NOME from PELIX_FIS.EMPRESA WHERE Codigo_Empresa=:empresa");
    q.setParam(QStringLiteral("empresa"), codigoEmpresa);
    q.open();
    // An unknown positive code gives an empty string, not "<Todas>".
    return q.eof() ? QString() : q.field(QStringLiteral("NOME")).asString().toUpper();
}

QImage LogotipoEmpresa()
{
    // A failure in the connection, the package call or the query ends in a null image. So does a
    // blob that is not a readable image, because loadFromData leaves the image null.
    try {
        data::Database &d = db();
        Query q(d);
        // Oracle: ... WHERE CODIGO_EMPRESA = PELIX.PKG_PELIX.GET_EMPRESA; the package function is
        // C++ here, so its value is bound.
        q.sql() << QStringLiteral("SELECT LOGOTIPO FROM PELIX_FIS.EMPRESA")
                << QStringLiteral(" WHERE CODIGO_EMPRESA = :GET_EMPRESA");
        // The package function runs before the query, and its result is bound as :GET_EMPRESA.
        q.setParam(QStringLiteral("GET_EMPRESA"), data::ProcedureRegistry::callFunction(d, kGetEmpresa, {}));
        q.open();
        if (q.eof() || q.field(QStringLiteral("LOGOTIPO")).isNull())
            return {};
        QImage image;
        image.loadFromData(q.field(QStringLiteral("LOGOTIPO")).asBytes());
        return image;
    } catch (...) {
        return {};
    }
}

QString UsuarioBanco()
{
    Query q(db());
    // Oracle: select user "USER" from dual
    q.sql() << QStringLiteral("select ") + q.database().dialect().currentUserExpr() + QStringLiteral(" \"USER\"");
    q.open();
    return q.field(QStringLiteral("USER")).asString();
}

QVariant EmpresaCorrente()
{
    // Oracle: select PELIX.PKG_PELIX.Get_Empresa EMPRESA from dual
    const QVariant v = data::ProcedureRegistry::callFunction(db(), kGetEmpresa, {});
    // A null package value still comes back as a null variant of type long long. Any other value
    // is converted to a 64-bit integer by variantToInt64.
    return v.isNull() ? QVariant(QMetaType(QMetaType::LongLong)) : QVariant(data::variantToInt64(v));
}

bool RegistroAlterado(data::DataSet *query)
{
    using data::DataSetState;
    if (!query || !query->isActive())
        return false;
    const DataSetState state = query->state();
    // A data set positioned on no row counts as unchanged, unless it is inserting.
    if (query->currentRow() < 0 && state != DataSetState::Insert)
        return false;
    if (state != DataSetState::Edit && state != DataSetState::Insert)
        return false;
    for (int i = 0; i < query->fieldCount(); ++i) {
        const data::DataField f = query->field(i);
        if (f.isCalculated())
            continue;
        // Binary fields are tested before the state, so they count by isModified in both edit and
        // insert state.
        if (f.isBlob()) {
            // Comparing large binary values by text says nothing; the assignment does.
            if (f.isModified())
                return true;
        } else if (state == DataSetState::Edit) {
            // The comparison uses the text forms from variantToString, so only a difference in
            // that text counts as a change.
            if (data::variantToString(f.value()) != data::variantToString(f.oldValue()))
                return true;
        } else if (!f.isNull()) {
            return true;
        }
    }
    return false;
}

QString PastaTemporaria()
{
    // The folder comes from FontePastaTemporaria, with its separators converted to the platform's
    // native form.
    return QDir::toNativeSeparators(FontePastaTemporaria::pasta());
}

QDateTime DataOuHoje(const QDateTime &value)
{
    // The zero date and anything earlier, or an invalid value, become today at 00:00. A value one
    // second after the zero date is kept.
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
    if (!value.isValid() || value <= zero)
        return QDateTime(QDate::currentDate(), QTime(0, 0));
    return value;
}

QVariant SeVariant(const QVariant &condition, const QVariant &valueIfTrue, const QVariant &valueIfFalse)
{
    bool flag = false;
    // Null and invalid conditions count as false.
    if (condition.isNull() || !condition.isValid()) {
        flag = false;
    } else if (condition.typeId() == QMetaType::QString) {
        const QString t = condition.toString().trimmed();
        bool numeric = false;
        // For example, " 0 " is numeric zero and gives false, "2.5" gives true, "TRUE" gives true,
        // and "sim" raises the error below.
        const double n = t.toDouble(&numeric);
        if (t.isEmpty())
            flag = false;
        else if (numeric)
            flag = n != 0;
        else if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            flag = true;
        else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            flag = false;
        else
            throw Error(QStringLiteral("Não foi possível converter \"%1\" em um valor lógico.").arg(t));
    } else {
        // Values that are not text follow QVariant::toBool, so a number is true when it is not
        // zero.
        flag = condition.toBool();
    }
    return flag ? valueIfTrue : valueIfFalse;
}

const QStringList &NomesMeses()
{
    static const QStringList names{
        QStringLiteral("Janeiro"), QStringLiteral("Fevereiro"), QStringLiteral("Março"),
        QStringLiteral("Abril"),   QStringLiteral("Maio"),      QStringLiteral("Junho"),
        QStringLiteral("Julho"),   QStringLiteral("Agosto"),    QStringLiteral("Setembro"),
        QStringLiteral("Outubro"), QStringLiteral("Novembro"),  QStringLiteral("Dezembro")};
    return names;
}

QString LeParametrosSessao()
{
    static const QString marker = QStringLiteral("*BDE*");
    Query q(db());
    // Only rows whose name begins with "*BDE*" are read. The n_value ordering fixes the order of
    // the returned lines.
    q.sql() << QStringLiteral("select * from pelix.pelix_session where name like '*BDE*%' order by n_value");
    q.open();
    QStringList lines;
    for (; !q.eof(); q.next()) {
        QString name = q.field(QStringLiteral("name")).asString();
        // The marker is removed wherever it appears in the name, not only at its start. For
        // example, "*BDE*USER NAME" becomes the line "USER NAME=" followed by c_value.
        name.remove(marker, Qt::CaseSensitive);
        lines << name + u'=' + q.field(QStringLiteral("c_value")).asString();
    }
    q.close();
    // Oracle: delete pelix.pelix_session where ... (the FROM is required elsewhere)
    q.sql().clear();
    q.sql() << QStringLiteral("delete from pelix.pelix_session where name like '*BDE*%'");
    // The delete runs only after a successful read, so a read that throws deletes nothing. A
    // second call finds no rows and answers an empty string.
    q.execSql();
    // With no rows the answer is an empty string, which synchronise turns into an empty parameter
    // list.
    return lines.join(u'\n');
}

} // namespace reinf::library
