// The package functions. Each is one portable query, run three ways: by the ProcedureRegistry
// on the caller's connection, by a SQLite SQL function on the connection that calls it, and as
// the body of a PostgreSQL SQL function. One text, so the three cannot drift apart.
#include "database/HostFunctions.h"
#include "database/package/AssessmentPackage.h"
#include "database/package/PackageSupport.h"
#include "platform/core/Error.h"
#include "platform/data/StoredProc.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <sqlite3.h>

namespace reinf::package {

namespace detail {

namespace {

using data::Database;

// How an argument is converted before binding: Id to a 64-bit whole number, Data to a date-time.
// It also picks the PostgreSQL parameter type (numeric or timestamp) and the SQLite binding (int64
// or text).
enum class Arg { Data, Id };

// One package function. `params` and `tipos` are matched by position: argument i of every call
// path binds :params[i] and is converted by tipos[i], so both lists must keep the same length.
// `sqlUtf8` starts empty in the table and is filled once by criarFuncoes.
struct Funcao {
    QString nome;          // as the host spells it
    QStringList params;    // bound as :NAME in `sql`
    std::vector<Arg> tipos;
    QString retornoPg;     // PostgreSQL result type
    QString sql;
    QByteArray sqlUtf8;    // for the SQLite path
};

// The CNPJ root of the company bound as :P_CODIGO_EMPRESA.
const QString kRaizEmpresa = QStringLiteral(
    "(SELECT SUBSTR(SO_NUMERO(C.CGC), 1, 8) FROM PELIX_FIS.EMPRESA C WHERE C.CODIGO_EMPRESA = :P_CODIGO_EMPRESA)");

// The condition is true when any company sharing the CNPJ root of :P_CODIGO_EMPRESA has an R1000
// event with SITUACAO_RFB equal to `situacao`. `situacao` is pasted into the text, so only the
// package's constant codes go there.
QString r1000DaRaiz(const QString &situacao)
{
    return QStringLiteral("EXISTS (SELECT 1 FROM PELIX_FIS.REINF_EVENTO E "
                          "JOIN PELIX_FIS.REINF_APURACAO AP ON AP.ID_REINF_APURACAO = E.ID_REINF_APURACAO "
                          "JOIN PELIX_FIS.EMPRESA EM ON EM.CODIGO_EMPRESA = AP.CODIGO_EMPRESA "
                          "WHERE E.TIPO_EVENTO = 'R1000' AND E.SITUACAO_RFB = '%1' "
                          "AND SUBSTR(SO_NUMERO(EM.CGC), 1, 8) = %2)")
        .arg(situacao, kRaizEmpresa);
}

// The condition is true when the assessment :P_ID_REINF_APURACAO is open ('AB') and no R1000 of
// the company's root is in situation 'P'.
const QString kDadosHabilitados =
    QStringLiteral("EXISTS (SELECT 1 FROM PELIX_FIS.REINF_APURACAO A WHERE A.ID_REINF_APURACAO = :P_ID_REINF_APURACAO "
                   "AND A.SITUACAO = 'AB') AND NOT ") +
    r1000DaRaiz(QStringLiteral("P"));

// An earlier assessment X closed without movement: an authorised R2099 and no authorised event
// of the seven kinds that make movement (R2010/R2050/R2060 only while current).
QString semMovimento(const QString &x)
{
    // %1 is the alias of an outer REINF_APURACAO row. The subqueries use aliases F, M and R, so
    // the outer alias must not be one of those.
    return QStringLiteral(
               "EXISTS (SELECT 1 FROM PELIX_FIS.REINF_EVENTO F WHERE F.ID_REINF_APURACAO = %1.ID_REINF_APURACAO "
               "AND F.TIPO_EVENTO = 'R2099' AND F.SITUACAO_RFB = 'A') "
               "AND NOT EXISTS (SELECT 1 FROM PELIX_FIS.REINF_EVENTO M WHERE M.ID_REINF_APURACAO = %1.ID_REINF_APURACAO "
               "AND M.SITUACAO_RFB = 'A' AND (M.TIPO_EVENTO IN ('R2020', 'R2030', 'R2040', 'R2070') "
               "OR (M.TIPO_EVENTO IN ('R2010', 'R2050', 'R2060') AND NOT EXISTS (SELECT 1 FROM PELIX_FIS.REINF_EVENTO R "
               "WHERE R.ID_REINF_EVENTO_REFERENCIA = M.ID_REINF_EVENTO AND R.TIPO_EVENTO = 'R9000'))))")
        .arg(x);
}

// Month number of a date column: dates read as ISO text on both backends.
QString mes(const QString &col)
{
    // Year Y and month M give Y*12+M, so subtracting two results counts whole months. For example,
    // December of one year to March of the next gives 3. The day is ignored, and the text must
    // start with YYYY-MM.
    return QStringLiteral("(CAST(SUBSTR(CAST(%1 AS TEXT), 1, 4) AS INTEGER) * 12 + "
                          "CAST(SUBSTR(CAST(%1 AS TEXT), 6, 2) AS INTEGER))")
        .arg(col);
}

// In primeiraApuracaoSemMovto, X qualifies when the count of movement-free assessments from X up
// to A equals the month gap. Example: A is in month 10 and months 7, 8 and 9 are free, so X=7
// gives count 3 against gap 3, and the answer is X's month. If month 8 had movement, X=7 gives
// count 2 against gap 3 and fails, while X=9 gives 1 against 1, so the answer is month 9. With no
// candidate, the answer is A's own month, as 'YYYY-MM' text.
std::vector<Funcao> criarFuncoes()
{
    // Picks the layout row with the latest DATA_INICIO not after :P_DATA, and %1 names the column
    // returned. When no version starts by that date there is no row.
    const QString versao = QStringLiteral("SELECT V.%1 FROM PELIX_FIS.REINF_VERSAO_LEIAUTE V "
                                          "WHERE V.DATA_INICIO <= :P_DATA ORDER BY V.DATA_INICIO DESC LIMIT 1");
    // Shared by the three functions that take the company and the assessment, in that order.
    const QStringList empresaApuracao = {QStringLiteral("P_CODIGO_EMPRESA"), QStringLiteral("P_ID_REINF_APURACAO")};
    const std::vector<Arg> ids = {Arg::Id, Arg::Id};
    // The run of earlier assessments without movement that ends right before A is unbroken when
    // it has as many months as lie between its first month and A's (one assessment per month).
    const QString primeira =
        QStringLiteral("SELECT COALESCE((SELECT MIN(SUBSTR(CAST(X.DATA_INICIAL AS TEXT), 1, 7)) "
                       "FROM PELIX_FIS.REINF_APURACAO X WHERE X.CODIGO_EMPRESA = A.CODIGO_EMPRESA "
                       "AND X.DATA_INICIAL < A.DATA_INICIAL AND %1 "
                       "AND (SELECT COUNT(*) FROM PELIX_FIS.REINF_APURACAO Y WHERE Y.CODIGO_EMPRESA = A.CODIGO_EMPRESA "
                       "AND Y.DATA_INICIAL >= X.DATA_INICIAL AND Y.DATA_INICIAL < A.DATA_INICIAL AND %2) = %3 - %4), "
                       "SUBSTR(CAST(A.DATA_INICIAL AS TEXT), 1, 7)) "
                       "FROM PELIX_FIS.REINF_APURACAO A WHERE A.ID_REINF_APURACAO = :P_ID_REINF_APURACAO")
            .arg(semMovimento(QStringLiteral("X")), semMovimento(QStringLiteral("Y")),
                 mes(QStringLiteral("A.DATA_INICIAL")), mes(QStringLiteral("X.DATA_INICIAL")));

    // primeiraTransmissaoR1000 answers 0 once the root has an authorised ('A') R1000 and 1
    // otherwise. habilitarValidadeContribuinte also requires that this assessment has no
    // authorised R1000 of its own.
    std::vector<Funcao> f = {
        {QStringLiteral("BuscaCodigoVersaoREINF"), {QStringLiteral("P_DATA")}, {Arg::Data}, QStringLiteral("integer"),
         versao.arg(QStringLiteral("CODIGO")), {}},
        {QStringLiteral("BuscaVersaoREINF"), {QStringLiteral("P_DATA")}, {Arg::Data}, QStringLiteral("text"),
         versao.arg(QStringLiteral("DESCRICAO")), {}},
        {QStringLiteral("primeiraTransmissaoR1000"), empresaApuracao, ids, QStringLiteral("integer"),
         QStringLiteral("SELECT CASE WHEN ") + r1000DaRaiz(QStringLiteral("A")) + QStringLiteral(" THEN 0 ELSE 1 END"), {}},
        {QStringLiteral("habilitarDadosContribuinte"), empresaApuracao, ids, QStringLiteral("integer"),
         QStringLiteral("SELECT CASE WHEN ") + kDadosHabilitados + QStringLiteral(" THEN 1 ELSE 0 END"), {}},
        {QStringLiteral("habilitarValidadeContribuinte"), empresaApuracao, ids, QStringLiteral("integer"),
         QStringLiteral("SELECT CASE WHEN ") + kDadosHabilitados +
             QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM PELIX_FIS.REINF_EVENTO E1 "
                            "WHERE E1.ID_REINF_APURACAO = :P_ID_REINF_APURACAO AND E1.TIPO_EVENTO = 'R1000' "
                            "AND E1.SITUACAO_RFB = 'A') THEN 1 ELSE 0 END"),
         {}},
        {QStringLiteral("primeiraApuracaoSemMovto"), {QStringLiteral("P_ID_REINF_APURACAO")}, {Arg::Id},
         QStringLiteral("text"), primeira, {}},
    };
    // Encoded once here, so the SQLite path does not re-encode the text on each call.
    for (Funcao &x : f)
        x.sqlUtf8 = x.sql.toUtf8();
    return f;
}

const std::vector<Funcao> &funcoes()
{
    // Built on first use. The addresses of its elements are handed to SQLite as user data and
    // captured by the registry lambdas, so the vector must never change after creation.
    static const std::vector<Funcao> f = criarFuncoes();
    return f;
}

// The match ignores case, so "buscaversaoreinf" finds BuscaVersaoREINF. An unknown name raises
// reinf::Error.
const Funcao &funcao(const QString &nome)
{
    for (const Funcao &f : funcoes()) {
        if (f.nome.compare(nome, Qt::CaseInsensitive) == 0)
            return f;
    }
    throw Error(QStringLiteral("Função %1 não existe no pacote.").arg(nome));
}

// An argument as the statements bind it: ids as whole numbers, dates as date-times.
QVariant argumento(Arg tipo, const QVariant &v)
{
    // A missing or null argument comes back invalid, and the callers bind that as NULL.
    if (!v.isValid() || v.isNull())
        return {};
    if (tipo == Arg::Id)
        return data::variantToInt64(v);
    // A QDate becomes the start of that day. Other types are parsed as a database value, and a
    // result that is not a valid date-time becomes NULL.
    QDateTime dt = v.typeId() == QMetaType::QDateTime ? v.toDateTime()
                   : v.typeId() == QMetaType::QDate   ? v.toDate().startOfDay()
                                                      : data::Dialect::dateTimeFromDb(v);
    return dt.isValid() ? QVariant(dt) : QVariant();
}

QVariant chamar(Database &db, const Funcao &f, const QVariantList &args)
{
    QVariantMap params;
    for (int i = 0; i < f.params.size(); ++i) {
        // Only names that the text uses are bound.
        if (!f.sql.contains(u':' + f.params[i]))
            continue;
        // `args.value(i)` is invalid past the end of the list, so a caller passing fewer values
        // gets NULLs for the rest.
        const QVariant a = argumento(f.tipos[i], args.value(i));
        params.insert(f.params[i], a.isValid() ? a : QVariant(QMetaType::fromType<QString>()));
    }
    return db.scalar(f.sql, params);
}

// --- SQLite ------------------------------------------------------------------------------------

QVariant lerSqlite(sqlite3_value *v)
{
    // BLOB and NULL become an invalid QVariant, which argumento then treats as NULL.
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return static_cast<qint64>(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_TEXT:
        // sqlite3_value_text is called before sqlite3_value_bytes, so the byte count is that of
        // the UTF-8 text.
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
    default:
        return {};
    }
}

void chamarSqlite(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // The user data is the Funcao pointer given in instalarSqlite, which points into the static
    // table.
    const auto *f = static_cast<const Funcao *>(sqlite3_user_data(ctx));
    // The query runs on the connection that called the function, so it sees that connection's
    // transaction and temp tables.
    sqlite3 *s = sqlite3_context_db_handle(ctx);
    sqlite3_stmt *st = nullptr;
    // The statement is prepared on each call and finalized on every path; finalizing a null
    // statement does nothing.
    if (sqlite3_prepare_v2(s, f->sqlUtf8.constData(), static_cast<int>(f->sqlUtf8.size()), &st, nullptr) != SQLITE_OK) {
        sqlite3_result_error(ctx, sqlite3_errmsg(s), -1);
        sqlite3_finalize(st);
        return;
    }
    // The function is registered with arity params.size(), so argc normally equals that count and
    // arguments match by position.
    for (int i = 0; i < f->params.size() && i < argc; ++i) {
        const int idx = sqlite3_bind_parameter_index(st, (u':' + f->params[i]).toUtf8().constData());
        // sqlite3_bind_parameter_index gives 0 for a name the statement does not use.
        if (idx <= 0)
            continue;
        const QVariant a = argumento(f->tipos[i], lerSqlite(argv[i]));
        if (!a.isValid()) {
            sqlite3_bind_null(st, idx);
        } else if (f->tipos[i] == Arg::Id) {
            sqlite3_bind_int64(st, idx, a.toLongLong());
        } else {
            // Dates are bound as 'yyyy-MM-dd HH:mm:ss' text so they compare as text with the ISO
            // date columns. SQLITE_TRANSIENT makes SQLite copy `t` before `t` goes out of scope.
            const QByteArray t = a.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
            sqlite3_bind_text(st, idx, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        }
    }
    // Only the first column of the first row is used. No row gives NULL, and an error reports the
    // connection's message.
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        sqlite3_result_value(ctx, sqlite3_column_value(st, 0));
    else if (rc == SQLITE_DONE)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_error(ctx, sqlite3_errmsg(s), -1);
    sqlite3_finalize(st);
}

void instalarSqlite(sqlite3 *s)
{
    // The arity is fixed, so calling with another argument count is rejected by SQLite. The
    // const_cast only satisfies the void* parameter; chamarSqlite reads the pointer back as const.
    for (const Funcao &f : funcoes()) {
        // Not deterministic: the answer depends on the tables.
        sqlite3_create_function_v2(s, f.nome.toUtf8().constData(), static_cast<int>(f.params.size()), SQLITE_UTF8,
                                   const_cast<Funcao *>(&f), &chamarSqlite, nullptr, nullptr, nullptr);
    }
}

// Has the signature of an SQLite auto-extension entry point, so every connection opened later gets
// the functions.
int autoExtensao(sqlite3 *s, const char **, const sqlite3_api_routines *)
{
    instalarSqlite(s);
    return SQLITE_OK;
}

// Returns the raw handle only when the Qt driver reports a "sqlite3*" handle. Closed connections
// and other drivers give nullptr, and callers skip them.
sqlite3 *sqliteDe(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The variant stores the sqlite3* itself, so constData points at that pointer.
    return *static_cast<sqlite3 *const *>(h.constData());
}

} // namespace

// Table order, each name passed through `qualified`.
QStringList nomesFuncoes()
{
    QStringList out;
    for (const Funcao &f : funcoes())
        out << qualified(f.nome);
    return out;
}

void registrarFuncoes()
{
    for (const Funcao &f : funcoes()) {
        const Funcao *p = &f;
        // Each entry captures a pointer into the static table and reads argument i by name, or by
        // position when the name is absent.
        data::ProcedureRegistry::registerFunction(qualified(f.nome), [p](Database &db, const data::ProcParams &params) {
            QVariantList args;
            for (int i = 0; i < p->params.size(); ++i)
                args << paramValue(params, p->params[i], i);
            return chamar(db, *p, args);
        });
    }
    // Connections opened from now on get the functions from SQLite itself; the ones open already
    // (the host's, adopted or not) get them here.
    static const bool automatica = [] {
        // The static initialiser makes this run once per process even when registrarFuncoes is
        // called again.
        sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(&autoExtensao));
        return true;
    }();
    (void)automatica;
    // `database(name, false)` does not open a closed connection, and sqliteDe then skips it.
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (sqlite3 *s = sqliteDe(QSqlDatabase::database(name, false)))
            instalarSqlite(s);
    }
}

QStringList postgresFunctionStatements()
{
    QStringList out;
    for (const Funcao &f : funcoes()) {
        QString body = f.sql;
        QStringList decl;
        for (int i = 0; i < f.params.size(); ++i) {
            // With parameters P_CODIGO_EMPRESA and P_ID_REINF_APURACAO, ":P_CODIGO_EMPRESA"
            // becomes "$1" and ":P_ID_REINF_APURACAO" becomes "$2". The \b stops a name from
            // matching inside a longer one, because underscore counts as a word character.
            body.replace(QRegularExpression(QStringLiteral(":%1\\b").arg(f.params[i])), QStringLiteral("$%1").arg(i + 1));
            decl << QStringLiteral("%1 %2").arg(f.params[i].toLower(),
                                                f.tipos[i] == Arg::Id ? QStringLiteral("numeric") : QStringLiteral("timestamp"));
        }
        // STABLE because the result depends on table data. The datestyle setting makes CAST(date
        // AS TEXT) yield the YYYY-MM-DD text that the SUBSTR arithmetic reads. Dollar quoting lets
        // the body keep its single quotes.
        out << QStringLiteral("CREATE OR REPLACE FUNCTION public.%1(%2) RETURNS %3 LANGUAGE sql STABLE "
                              "SET search_path = public SET datestyle = 'ISO, YMD' AS $body$ %4 $body$")
                   .arg(f.nome.toLower(), decl.join(QStringLiteral(", ")), f.retornoPg, body);
    }
    return out;
}

void instalarFuncoes(Database &db)
{
    // On PostgreSQL, the host functions' statements run before the package's own. On SQLite, the
    // functions are attached to this connection's handle.
    if (db.dialect().isPostgres()) {
        for (const QString &sql : database::postgresHostFunctionStatements())
            db.execute(sql);
        for (const QString &sql : postgresFunctionStatements())
            db.execute(sql);
        return;
    }
    if (sqlite3 *s = sqliteDe(db.connection()))
        instalarSqlite(s);
}

} // namespace detail

namespace {

// An unknown name raises reinf::Error from `funcao`.
QVariant chamarFuncao(data::Database &db, const QString &nome, const QVariantList &args)
{
    return detail::chamar(db, detail::funcao(nome), args);
}

} // namespace

QVariant buscaCodigoVersaoReinf(data::Database &db, const QDateTime &data)
{
    return chamarFuncao(db, QStringLiteral("BuscaCodigoVersaoREINF"), {data});
}

QVariant buscaVersaoReinf(data::Database &db, const QDateTime &data)
{
    return chamarFuncao(db, QStringLiteral("BuscaVersaoREINF"), {data});
}

int primeiraTransmissaoR1000(data::Database &db, qint64 codigoEmpresa, qint64 idApuracao)
{
    // A null result reads as 0.
    return chamarFuncao(db, QStringLiteral("primeiraTransmissaoR1000"), {codigoEmpresa, idApuracao}).toInt();
}

int habilitarDadosContribuinte(data::Database &db, qint64 codigoEmpresa, qint64 idApuracao)
{
    return chamarFuncao(db, QStringLiteral("habilitarDadosContribuinte"), {codigoEmpresa, idApuracao}).toInt();
}

int habilitarValidadeContribuinte(data::Database &db, qint64 codigoEmpresa, qint64 idApuracao)
{
    return chamarFuncao(db, QStringLiteral("habilitarValidadeContribuinte"), {codigoEmpresa, idApuracao}).toInt();
}

QString primeiraApuracaoSemMovto(data::Database &db, qint64 idApuracao)
{
    // A null result reads as an empty string.
    return chamarFuncao(db, QStringLiteral("primeiraApuracaoSemMovto"), {idApuracao}).toString();
}

} // namespace reinf::package
