// Shared pieces of the assessment package.
#include "database/package/PackageSupport.h"

#include "database/HostFunctions.h"
#include "platform/core/Error.h"
#include "platform/data/Query.h"

namespace reinf::package::detail {

using data::Database;
using data::Query;

namespace {

// Keys are parameter names as the SQL uses them without the colon, e.g. "A" for :A.
void bindAll(Query &q, const QVariantMap &params)
{
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.setParam(it.key(), it.value());
}

} // namespace

// Goes through Query rather than Database::execute so that rowsAffected can be read after execSql.
int executar(Database &db, const QString &sql, const QVariantMap &params)
{
    Query q(db);
    q.setSql(sql);
    bindAll(q, params);
    q.execSql();
    return q.rowsAffected();
}

// Every row is read into memory, in result order, with values in SELECT-list order. The query is
// closed before returning.
std::vector<QVariantList> linhas(Database &db, const QString &sql, const QVariantMap &params)
{
    Query q(db);
    q.setSql(sql);
    bindAll(q, params);
    q.open();
    std::vector<QVariantList> out;
    while (!q.eof()) {
        QVariantList row;
        row.reserve(q.fieldCount());
        for (int i = 0; i < q.fieldCount(); ++i)
            row.append(q.value(i));
        out.push_back(std::move(row));
        q.next();
    }
    q.close();
    return out;
}

QString raizCnpj(const QVariant &cgc)
{
    // left(8) keeps at most eight characters, so a shorter value comes back whole.
    return database::soNumero(cgc).toString().left(8);
}

// An empty root matches nothing, so a company without a CNPJ never gathers others. The roots are
// compared here, over every company, after the same raizCnpj reduction.
std::vector<qint64> empresasDaRaiz(Database &db, const QString &raiz)
{
    std::vector<qint64> out;
    if (raiz.isEmpty())
        return out;
    for (const QVariantList &r :
         linhas(db, QStringLiteral("SELECT CODIGO_EMPRESA, CGC FROM PELIX_FIS.EMPRESA ORDER BY CODIGO_EMPRESA"))) {
        if (raizCnpj(r.value(1)) == raiz)
            out.push_back(data::variantToInt64(r.value(0)));
    }
    return out;
}

// The LEFT JOIN still loads an assessment whose company row is missing; its CGC is null and its
// root empty.
Apuracao carregarApuracao(Database &db, qint64 idApuracao)
{
    const auto rows = linhas(db,
                             QStringLiteral("SELECT A.CODIGO_EMPRESA, A.DATA_INICIAL, A.SITUACAO, EM.CGC "
                                            "FROM PELIX_FIS.REINF_APURACAO A "
                                            "LEFT JOIN PELIX_FIS.EMPRESA EM ON EM.CODIGO_EMPRESA = A.CODIGO_EMPRESA "
                                            "WHERE A.ID_REINF_APURACAO = :A"),
                             {{"A", idApuracao}});
    if (rows.empty())
        throw Error(QStringLiteral("Apuração EFD-Reinf %1 não encontrada.").arg(idApuracao));
    Apuracao a;
    a.id = idApuracao;
    a.empresa = data::variantToInt64(rows[0].value(0));
    // An invalid or null competence date is refused with reinf::Error rather than leaving empty
    // month bounds.
    const QDate d = data::Dialect::dateFromDb(rows[0].value(1));
    if (!d.isValid())
        throw Error(QStringLiteral("A apuração EFD-Reinf %1 não tem competência.").arg(idApuracao));
    // Any day of the month is moved to the 1st, and monthBounds derives inicio and fim from it.
    a.dataInicial = QDate(d.year(), d.month(), 1);
    std::tie(a.inicio, a.fim) = data::Dialect::monthBounds(a.dataInicial);
    a.situacao = rows[0].value(2).toString();
    a.raiz = raizCnpj(rows[0].value(3));
    // Never left empty after the fallback below, which inEstabelecimentos relies on to build a
    // non-empty IN list.
    a.estabelecimentos = empresasDaRaiz(db, a.raiz);
    if (a.estabelecimentos.empty())
        a.estabelecimentos.push_back(a.empresa); // a company without CNPJ still assesses itself
    return a;
}

// A lookup by name wins. Otherwise the value is the position-th name in the params' own order; out
// of range gives an invalid QVariant.
QVariant paramValue(const data::ProcParams &params, const QString &name, int position)
{
    if (params.contains(name))
        return params.value(name);
    const QStringList names = params.names();
    if (position >= 0 && position < names.size())
        return params.value(names.at(position));
    return {};
}

qint64 paramId(const data::ProcParams &params, const QString &name, int position)
{
    const QVariant v = paramValue(params, name, position);
    // Text that is blank after trimming is refused too, so "  " never reaches the number
    // conversion.
    if (!v.isValid() || v.isNull() || v.toString().trimmed().isEmpty())
        throw Error(QStringLiteral("Parâmetro %1 não informado.").arg(name));
    return data::variantToInt64(v);
}

qint64 novoEvento(Database &db, qint64 idApuracao, const QString &tipoEvento, const QVariant &idEventoReferencia)
{
    // The id is taken from the sequence before the insert so that it can be returned to the
    // caller.
    const qint64 id = db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_EVENTO"));
    db.execute(QStringLiteral("INSERT INTO PELIX_FIS.REINF_EVENTO "
                              "(ID_REINF_EVENTO, ID_REINF_APURACAO, TIPO_EVENTO, SITUACAO_EVENTO, SITUACAO_RFB, "
                              "ID_REINF_EVENTO_REFERENCIA) VALUES (:ID, :A, :T, 'N', 'NE', :R)"),
               {{"ID", id},
                {"A", idApuracao},
                {"T", tipoEvento},
                {"R", idEventoReferencia.isValid() ? idEventoReferencia : QVariant(QMetaType::fromType<qlonglong>())}});
    return id;
}

QString corrente(const QString &e)
{
    // Uses alias X9, so the caller's event alias must be a different one.
    return QStringLiteral("NOT EXISTS (SELECT 1 FROM PELIX_FIS.REINF_EVENTO X9 "
                          "WHERE X9.ID_REINF_EVENTO_REFERENCIA = %1.ID_REINF_EVENTO AND X9.TIPO_EVENTO = 'R9000')")
        .arg(e);
}

QString travado(const QString &e)
{
    // The OR is parenthesised so that the `corrente` condition applies to both states.
    return QStringLiteral("(%1.SITUACAO_RFB IN ('P', 'A') OR %1.ID_XML_PENDENTE IS NOT NULL) AND %2").arg(e, corrente(e));
}

QString naoEnviado(const QString &e)
{
    return QStringLiteral("%1.SITUACAO_RFB = 'NE' AND %1.ID_XML_PENDENTE IS NULL").arg(e);
}

QString eventosTravadosDeA(const QString &tipo)
{
    return QStringLiteral("SELECT ET.ID_REINF_EVENTO FROM PELIX_FIS.REINF_EVENTO ET "
                          "WHERE ET.ID_REINF_APURACAO = :A AND ET.TIPO_EVENTO = '%1' AND %2")
        .arg(tipo, travado(QStringLiteral("ET")));
}

// With two establishments and prefix "E", this binds E0 and E1 and returns " IN (:E0, :E1)". Two
// calls on the same params need different prefixes.
QString inEstabelecimentos(const Apuracao &a, QVariantMap &params, const QString &prefix)
{
    QStringList names;
    for (size_t i = 0; i < a.estabelecimentos.size(); ++i) {
        const QString n = prefix + QString::number(i);
        params.insert(n, a.estabelecimentos[i]);
        names << u':' + n;
    }
    return QStringLiteral(" IN (") + names.join(QStringLiteral(", ")) + u')';
}

void tabelaTrabalho(Database &db, const QString &name, const QString &columns)
{
    // PostgreSQL answers IF NOT EXISTS on an existing table with a NOTICE on the client's
    // stderr; asking first keeps the host's console quiet.
    const bool existe =
        db.dialect().isPostgres()
            ? !db.scalar(QStringLiteral("SELECT to_regclass(:T)"), {{"T", QStringLiteral("pg_temp.") + name.toLower()}}).isNull()
            : db.scalar(QStringLiteral("SELECT COUNT(*) FROM temp.sqlite_master WHERE type = 'table' AND upper(name) = :T"),
                        {{"T", name.toUpper()}})
                      .toLongLong() > 0;
    // Created once per session; later calls find it and only empty it.
    if (!existe)
        db.execute(QStringLiteral("CREATE TEMP TABLE %1 (%2)").arg(name, columns));
    // Emptied on every call, so rows left by an earlier call never reach the next one.
    db.execute(QStringLiteral("DELETE FROM %1").arg(name));
}

QString chavesNovas(Database &db, const QString &sequence, qint64 rows, const QString &orderBy, QVariantMap &params)
{
    // PostgreSQL draws each row's key from nextval, and `rows` is unused.
    if (db.dialect().isPostgres())
        return QStringLiteral("nextval('%1')").arg(sequence.toLower());
    const auto [schema, name] = data::Dialect::splitQualified(sequence);
    // Reserves the whole block in one UPDATE. If VALUE is 100 and `rows` is 5, the update returns
    // 105, SEQ_BASE becomes 100, and the rows get 101 to 105 in `orderBy` order.
    const QVariant last = db.scalar(QStringLiteral("UPDATE %1 SET VALUE = VALUE + :N WHERE NAME = :SEQ_NAME "
                                                   "RETURNING VALUE")
                                        .arg(data::Dialect::sqliteSequenceTable(schema)),
                                    {{"N", rows}, {"SEQ_NAME", name.toUpper()}});
    // No sequence row of that name leaves RETURNING empty, and this is reported as an error.
    if (last.isNull())
        throw Error(QStringLiteral("Sequence ") + sequence + QStringLiteral(" não existe!"));
    params.insert(QStringLiteral("SEQ_BASE"), data::variantToInt64(last) - rows);
    return QStringLiteral(":SEQ_BASE + ROW_NUMBER() OVER (ORDER BY %1)").arg(orderBy);
}

} // namespace reinf::package::detail
