// The generating, reopening, exclusion and release procedures of the package, and the
// registration of everything under its qualified names.
#include "database/HostCode.h"
#include "database/HostFunctions.h"
#include "database/Installer.h"
#include "database/package/AssessmentPackage.h"
#include "database/package/PackageSupport.h"
#include "platform/core/Error.h"
#include "platform/data/Field.h"

#include <QStringList>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace reinf::package {

namespace detail {

namespace {

using data::Database;
using data::ProcParams;

// Builds the bind map holding A, the placeholder every query here uses for the assessment id.
QVariantMap comA(qint64 idApuracao) { return {{"A", idApuracao}}; }

// Reports whether A has an event of kind `tipo` in one of the given statuses. `situacoes` is
// placed as text inside the IN list rather than bound, so callers pass it already quoted, e.g.
// "'NE', 'P'".
bool existeEvento(Database &db, qint64 idApuracao, const QString &tipo, const QString &situacoes)
{
    return !linhas(db,
                   QStringLiteral("SELECT 1 FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_APURACAO = :A "
                                  "AND TIPO_EVENTO = :T AND SITUACAO_RFB IN (%1)")
                       .arg(situacoes),
                   {{"A", idApuracao}, {"T", tipo}})
                .empty();
}

// Validity compared as the layout sends it, "yyyy-mm" (an empty end only equals an empty end).
QString periodo(const QVariant &v)
{
    // Only year and month survive, so two dates in the same month compare equal. A null or
    // unreadable value becomes the empty string.
    const QDate d = data::Dialect::dateFromDb(v);
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM")) : QString();
}

// No R1000 is made while A already has one in 'NE' or 'P'. Otherwise one is made in three cases:
// the root has no authorised R1000; A changed after the root's latest authorised transmission; or
// A's validity differs, month by month, from the last authorised validity.
void gerarEventoR1000(Database &db, qint64 idApuracao)
{
    const Apuracao a = carregarApuracao(db, idApuracao);
    if (existeEvento(db, idApuracao, QStringLiteral("R1000"), QStringLiteral("'NE', 'P'")))
        return;
    QVariantMap p;
    // `raiz` finishes the predicate begun by "AP.CODIGO_EMPRESA" in each query below, and its bind
    // values are written into `p`. That is why the same map is passed with it.
    const QString raiz = inEstabelecimentos(a, p);
    // Sorted newest transmission first, with the id breaking ties, so `autorizados[0]` is the
    // root's latest authorised R1000.
    const auto autorizados =
        linhas(db,
               QStringLiteral("SELECT E.ID_REINF_EVENTO, E.DATA_TRANSMISSAO FROM PELIX_FIS.REINF_EVENTO E "
                              "JOIN PELIX_FIS.REINF_APURACAO AP ON AP.ID_REINF_APURACAO = E.ID_REINF_APURACAO "
                              "WHERE E.TIPO_EVENTO = 'R1000' AND E.SITUACAO_RFB = 'A' AND AP.CODIGO_EMPRESA") +
                   raiz + QStringLiteral(" ORDER BY E.DATA_TRANSMISSAO DESC, E.ID_REINF_EVENTO DESC"),
               p);
    bool gerar = autorizados.empty();
    if (!gerar) {
        // Column 0 is A's change date, 1 its initial validity and 2 its final validity.
        const auto dados = linhas(db,
                                  QStringLiteral("SELECT DATA_ALTERACAO, VALIDADE_INICIAL_CONTRIBUINTE, "
                                                 "VALIDADE_FINAL_CONTRIBUINTE FROM PELIX_FIS.REINF_APURACAO "
                                                 "WHERE ID_REINF_APURACAO = :A"),
                                  comA(idApuracao));
        const QDateTime alteracao = data::Dialect::dateTimeFromDb(dados[0].value(0));
        const QDateTime transmissao = data::Dialect::dateTimeFromDb(autorizados[0].value(1));
        // A missing change date never forces a new event by itself. A missing transmission date
        // together with a known change date always does.
        if (alteracao.isValid() && (!transmissao.isValid() || alteracao > transmissao))
            gerar = true;
        // Takes the root's most recent assessment, by highest id, that holds an authorised
        // validity and an authorised R1000. The authorised validity is read from there.
        const auto validade =
            linhas(db,
                   QStringLiteral("SELECT AP.VALIDADE_INICIAL_AUTORIZADA, AP.VALIDADE_FINAL_AUTORIZADA "
                                  "FROM PELIX_FIS.REINF_APURACAO AP WHERE AP.VALIDADE_INICIAL_AUTORIZADA IS NOT NULL "
                                  "AND EXISTS (SELECT 1 FROM PELIX_FIS.REINF_EVENTO E WHERE E.ID_REINF_APURACAO = "
                                  "AP.ID_REINF_APURACAO AND E.TIPO_EVENTO = 'R1000' AND E.SITUACAO_RFB = 'A') "
                                  "AND AP.CODIGO_EMPRESA") +
                       raiz + QStringLiteral(" ORDER BY AP.ID_REINF_APURACAO DESC"),
                   p);
        // Compared as "yyyy-MM" strings. An authorised end left empty against an end that A now
        // fills in counts as a change. If no assessment of the root has an authorised validity,
        // this test adds nothing.
        if (!validade.empty()
            && (periodo(validade[0].value(0)) != periodo(dados[0].value(1))
                || periodo(validade[0].value(1)) != periodo(dados[0].value(2))))
            gerar = true;
    }
    if (gerar)
        novoEvento(db, idApuracao, QStringLiteral("R1000"));
}

// The authority keys its process table by the process, and a periodic event may cite only a
// suspension code the table holds. So a process goes in one R1070 carrying every entry A uses:
// an inclusion when the root has no current R1070 of it; an alteration carrying every entry the
// root has authorised plus the new ones when an authorised R1070 lacks some (an alteration replaces
// the process's list). While the root has one pending elsewhere, nothing is sent for the process.
// A's unsent R1070 events are rebuilt, like the other kinds' rows.
void apurarProcessosJudiciais(Database &db, qint64 idApuracao)
{
    const Apuracao a = carregarApuracao(db, idApuracao);
    QVariantMap p;
    const QString raiz = inEstabelecimentos(a, p);
    // A's own R1070 events that pass both the `naoEnviado` and the `corrente` filters. They are
    // removed and rebuilt on every run.
    const QString naoEnviados = QStringLiteral("SELECT E.ID_REINF_EVENTO FROM PELIX_FIS.REINF_EVENTO E "
                                               "WHERE E.ID_REINF_APURACAO = :A AND E.TIPO_EVENTO = 'R1070' AND ") +
                                naoEnviado(QStringLiteral("E")) + QStringLiteral(" AND ") + corrente(QStringLiteral("E"));
    // The entry rows go first. Once the events are deleted, this subquery matches nothing, and the
    // entry rows would be left pointing at missing events.
    executar(db, QStringLiteral("DELETE FROM PELIX_FIS.REINF_APURACAO_PROCESSO WHERE ID_REINF_EVENTO IN (%1)").arg(naoEnviados),
             comA(idApuracao));
    // The subquery reads REINF_EVENTO, the same table this statement deletes from. It is wrapped
    // in the derived table X so the SQL engine accepts it.
    executar(db,
             QStringLiteral("DELETE FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_EVENTO IN (SELECT X.ID_REINF_EVENTO FROM (%1) X)")
                 .arg(naoEnviados),
             comA(idApuracao));
    // Collects every suspension entry that A cites through its R2050 sales, R2055 acquisitions,
    // R2060 activities and taken-service items. UNION drops duplicates, and the join then pairs
    // each entry with its process.
    const auto usadas = linhas(
        db,
        QStringLiteral(
            "SELECT PS.ID_REINF_PROCESSO, U.ID_SUSP FROM ("
            "SELECT P.ID_REINF_PROCESSO_SUSPENSAO AS ID_SUSP FROM PELIX_FIS.REINF_2050_PROCESSO P "
            "JOIN PELIX_FIS.REINF_2050_COMERCIALIZACAO C ON C.ID_REINF_2050_COMERCIALIZACAO = P.ID_REINF_2050_COMERCIALIZACAO "
            "JOIN PELIX_FIS.REINF_2050 R ON R.ID_REINF_2050 = C.ID_REINF_2050 WHERE R.ID_REINF_APURACAO = :A "
            "UNION SELECT P.ID_REINF_PROCESSO_SUSPENSAO FROM PELIX_FIS.REINF_2055_PROCESSO P "
            "JOIN PELIX_FIS.REINF_2055_AQUISICAO Q ON Q.ID_REINF_2055_AQUISICAO = P.ID_REINF_2055_AQUISICAO "
            "JOIN PELIX_FIS.REINF_2055 R ON R.ID_REINF_2055 = Q.ID_REINF_2055 WHERE R.ID_REINF_APURACAO = :A "
            "UNION SELECT P.ID_REINF_PROCESSO_SUSPENSAO FROM PELIX_FIS.REINF_2060_PROCESSO P "
            "JOIN PELIX_FIS.REINF_2060_ATIVIDADE T ON T.ID_REINF_2060_ATIVIDADE = P.ID_REINF_2060_ATIVIDADE "
            "JOIN PELIX_FIS.REINF_2060 R ON R.ID_REINF_2060 = T.ID_REINF_2060 WHERE R.ID_REINF_APURACAO = :A "
            "UNION SELECT IEP.ID_REINF_PROCESSO_SUSPENSAO FROM PELIX_MAT.ITEM_ENTRADA_PROCESSO IEP "
            "JOIN PELIX_FIS.REINF_SERVICOS_TOMADOS ST ON ST.SEQUENCIAL_ITEM_ENTRADA = IEP.SEQUENCIAL_ITEM_ENTRADA "
            "WHERE ST.ID_REINF_APURACAO = :A) U "
            "JOIN PELIX_FIS.REINF_PROCESSO_SUSPENSAO PS ON PS.ID_REINF_PROCESSO_SUSPENSAO = U.ID_SUSP "
            "ORDER BY PS.ID_REINF_PROCESSO, U.ID_SUSP"),
        comA(idApuracao));
    // When A cites no entry, nothing more is done. The deletion above still stands, so A keeps no
    // unsent R1070.
    if (usadas.empty())
        return;
    // The root's current R1070 entries, per process. An R1070 that an R9000 references no longer
    // counts, whatever became of the exclusion.
    const auto daRaiz = linhas(
        db,
        QStringLiteral("SELECT PS.ID_REINF_PROCESSO, RAP.ID_REINF_PROCESSO_SUSPENSAO, E.SITUACAO_RFB "
                       "FROM PELIX_FIS.REINF_APURACAO_PROCESSO RAP "
                       "JOIN PELIX_FIS.REINF_EVENTO E ON E.ID_REINF_EVENTO = RAP.ID_REINF_EVENTO "
                       "JOIN PELIX_FIS.REINF_PROCESSO_SUSPENSAO PS ON PS.ID_REINF_PROCESSO_SUSPENSAO = RAP.ID_REINF_PROCESSO_SUSPENSAO "
                       "JOIN PELIX_FIS.REINF_APURACAO AP ON AP.ID_REINF_APURACAO = E.ID_REINF_APURACAO "
                       "WHERE E.TIPO_EVENTO = 'R1070' AND E.SITUACAO_RFB IN ('NE', 'P', 'A') AND ") +
            corrente(QStringLiteral("E")) + QStringLiteral(" AND AP.CODIGO_EMPRESA") + raiz +
            QStringLiteral(" ORDER BY E.ID_REINF_EVENTO, RAP.ID_REINF_PROCESSO_SUSPENSAO"),
        p);
    // Per process: the entries held in the root's authorised R1070s, and whether any of its R1070s
    // is still in 'NE' or 'P'.
    struct NaRaiz {
        std::set<qint64> autorizadas;
        bool pendente = false;
    };
    std::map<qint64, NaRaiz> raizPorProcesso;
    for (const QVariantList &r : daRaiz) {
        // `operator[]` creates the process's record the first time it is seen.
        NaRaiz &n = raizPorProcesso[data::variantToInt64(r.value(0))];
        if (r.value(2).toString() == QLatin1String("A"))
            n.autorizadas.insert(data::variantToInt64(r.value(1)));
        else
            n.pendente = true;
    }
    // std::set sorts and deduplicates the entries, which std::includes below needs.
    std::map<qint64, std::set<qint64>> usadasPorProcesso;
    for (const QVariantList &r : usadas)
        usadasPorProcesso[data::variantToInt64(r.value(0))].insert(data::variantToInt64(r.value(1)));

    for (const auto &[processo, entradas] : usadasPorProcesso) {
        // A process the root has never sent gets a default record here: nothing authorised and
        // nothing pending. That leads to an inclusion.
        const NaRaiz &n = raizPorProcesso[processo];
        // Example: with authorised {10, 11}, a process using {11} is skipped. One using {11, 12}
        // gets an alteration listing {10, 11, 12}.
        const bool registradas =
            !n.autorizadas.empty() && std::includes(n.autorizadas.begin(), n.autorizadas.end(), entradas.begin(), entradas.end());
        if (n.pendente || registradas)
            continue;
        // Every row of the new event carries the same operation: "I" for the process's first list,
        // "A" for a list that replaces one already authorised.
        const QString operacao = n.autorizadas.empty() ? QStringLiteral("I") : QStringLiteral("A");
        std::set<qint64> lista = n.autorizadas;
        lista.insert(entradas.begin(), entradas.end());
        // Each process that needs sending gets exactly one new event of its own.
        const qint64 evento = novoEvento(db, idApuracao, QStringLiteral("R1070"));
        for (qint64 s : lista)
            db.execute(QStringLiteral("INSERT INTO PELIX_FIS.REINF_APURACAO_PROCESSO (ID_REINF_EVENTO, "
                                      "ID_REINF_PROCESSO_SUSPENSAO, TIPO_OPERACAO) VALUES (:E, :S, :O)"),
                       {{"E", evento}, {"S", s}, {"O", operacao}});
    }
}

// R-2050 / R-2060: one event per row that has none, or whose event is gone or excluded.
void gerarEventoPorLinha(Database &db, qint64 idApuracao, const QString &tabela, const QString &tipo)
{
    carregarApuracao(db, idApuracao);
    // The key column is "ID_" plus the table name, e.g. REINF_2050 gives ID_REINF_2050.
    const QString chave = QStringLiteral("ID_") + tabela;
    // Matches A's rows whose ID_REINF_EVENTO is null, or points to an event that is missing or
    // fails `corrente`.
    const auto semEvento = linhas(db,
                                  QStringLiteral("SELECT R.%1 FROM PELIX_FIS.%2 R WHERE R.ID_REINF_APURACAO = :A "
                                                 "AND NOT EXISTS (SELECT 1 FROM PELIX_FIS.REINF_EVENTO E "
                                                 "WHERE E.ID_REINF_EVENTO = R.ID_REINF_EVENTO AND %3) ORDER BY R.%1")
                                      .arg(chave, tabela, corrente(QStringLiteral("E"))),
                                  comA(idApuracao));
    for (const QVariantList &r : semEvento) {
        // novoEvento is called once per row, so each row gets a fresh event. Any old link the row
        // held is overwritten.
        db.execute(QStringLiteral("UPDATE PELIX_FIS.%1 SET ID_REINF_EVENTO = :E WHERE %2 = :ID").arg(tabela, chave),
                   {{"E", novoEvento(db, idApuracao, tipo)}, {"ID", r.value(0)}});
    }
}

// R-4040 / R-4080: the rows without a locked event, one event per value of the `grupo` columns,
// reusing the group's 'NE' event. 'NE' events of the kind left without rows are deleted.
void gerarEventoPorGrupo(Database &db, qint64 idApuracao, const QString &tabela, const QString &tipo,
                         const QStringList &grupo)
{
    carregarApuracao(db, idApuracao);
    // Only A's rows with no event, or with an event outside `eventosTravadosDeA(tipo)`, are
    // regrouped. Rows tied to a locked event keep their link.
    const QString livres = QStringLiteral("ID_REINF_APURACAO = :A AND (ID_REINF_EVENTO IS NULL OR ID_REINF_EVENTO NOT IN (%1))")
                               .arg(eventosTravadosDeA(tipo));
    // COALESCE(col, -1) makes null group values compare equal and form one group. A plain NULL =
    // NULL is never true in SQL.
    QStringList colunas;
    for (const QString &c : grupo)
        colunas << QStringLiteral("COALESCE(%1, -1)").arg(c);
    // "the row is of the group bound as :G0, :G1, ..." for rows under `prefixo` ("R." or none).
    const auto doGrupo = [&](const QString &prefixo) {
        QStringList c;
        for (qsizetype i = 0; i < grupo.size(); ++i)
            c << QStringLiteral("COALESCE(%1%2, -1) = :G%3").arg(prefixo, grupo[i]).arg(i);
        return c.join(QStringLiteral(" AND "));
    };
    const QString g = colunas.join(QStringLiteral(", "));
    // One row per distinct group among the free rows. Its column i is bound as :Gi in the queries
    // below.
    const auto grupos = linhas(db,
                               QStringLiteral("SELECT %1 FROM PELIX_FIS.%2 WHERE %3 GROUP BY %1 ORDER BY %1").arg(g, tabela, livres),
                               comA(idApuracao));
    for (const QVariantList &r : grupos) {
        QVariantMap pg{{"A", idApuracao}, {"T", tipo}};
        for (qsizetype i = 0; i < r.size(); ++i)
            pg.insert(QStringLiteral("G%1").arg(i), r.value(i));
        // An event that also carries rows of another group (linked before the grouping gained a
        // column) is not reused: it is left empty and deleted below.
        const QVariant reuso =
            db.scalar(QStringLiteral("SELECT MIN(E.ID_REINF_EVENTO) FROM PELIX_FIS.REINF_EVENTO E "
                                     "WHERE E.ID_REINF_APURACAO = :A AND E.TIPO_EVENTO = :T AND %4 "
                                     "AND E.ID_REINF_EVENTO IN (SELECT R.ID_REINF_EVENTO FROM PELIX_FIS.%1 R "
                                     "WHERE R.ID_REINF_APURACAO = :A AND %2) "
                                     "AND NOT EXISTS (SELECT 1 FROM PELIX_FIS.%1 O WHERE O.ID_REINF_EVENTO = E.ID_REINF_EVENTO "
                                     "AND NOT (%3))")
                          .arg(tabela, doGrupo(QStringLiteral("R.")), doGrupo(QStringLiteral("O.")),
                               naoEnviado(QStringLiteral("E"))),
                      pg);
        // T is dropped and E added so that the map matches the placeholders of the UPDATE below:
        // A, E and G0 onward.
        pg.remove(QStringLiteral("T"));
        // A new event is created only when there is nothing to reuse.
        pg.insert(QStringLiteral("E"), reuso.isNull() ? novoEvento(db, idApuracao, tipo) : data::variantToInt64(reuso));
        executar(db,
                 QStringLiteral("UPDATE PELIX_FIS.%1 SET ID_REINF_EVENTO = :E WHERE %2 AND %3")
                     .arg(tabela, livres, doGrupo(QString())),
                 pg);
    }
    // Deletes unsent events of the kind that no row of A points to any more. These include events
    // skipped above and events whose rows moved. The IS NOT NULL matters: a single null in a NOT
    // IN list makes the test unknown for every event, so nothing would be deleted.
    executar(db,
             QStringLiteral("DELETE FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_APURACAO = :A AND TIPO_EVENTO = :T "
                            "AND %2 AND ID_REINF_EVENTO NOT IN (SELECT R.ID_REINF_EVENTO "
                            "FROM PELIX_FIS.%1 R WHERE R.ID_REINF_APURACAO = :A AND R.ID_REINF_EVENTO IS NOT NULL)")
                 .arg(tabela, naoEnviado(QStringLiteral("REINF_EVENTO"))),
             {{"A", idApuracao}, {"T", tipo}});
}

// At most one unsent event per kind: a new one is added only when A has none in 'NE'. An event
// already in 'P' or 'A' does not prevent a new one.
void gerarEventoUnico(Database &db, qint64 idApuracao, const QString &tipo)
{
    carregarApuracao(db, idApuracao);
    if (!existeEvento(db, idApuracao, tipo, QStringLiteral("'NE'")))
        novoEvento(db, idApuracao, tipo);
}

// The authority takes an R-4099 only for a period with events of the 4000 series.
void gerarEventoR4099(Database &db, qint64 idApuracao)
{
    carregarApuracao(db, idApuracao);
    // Any current R4010, R4020, R4040 or R4080 of A counts, whatever its status.
    const bool serie4000 =
        !linhas(db,
                QStringLiteral("SELECT 1 FROM PELIX_FIS.REINF_EVENTO E WHERE E.ID_REINF_APURACAO = :A "
                               "AND E.TIPO_EVENTO IN ('R4010', 'R4020', 'R4040', 'R4080') AND %1")
                    .arg(corrente(QStringLiteral("E"))),
                comA(idApuracao))
             .empty();
    if (serie4000 && !existeEvento(db, idApuracao, QStringLiteral("R4099"), QStringLiteral("'NE'")))
        novoEvento(db, idApuracao, QStringLiteral("R4099"));
}

void reabrirApuracao(Database &db, qint64 idApuracao)
{
    carregarApuracao(db, idApuracao);
    // A's unsent events of the kinds this package generates. The R2010, R2055, R4010, R4020, R2098
    // and R9000 events are left in place.
    const QString ne = QStringLiteral("SELECT E.ID_REINF_EVENTO FROM PELIX_FIS.REINF_EVENTO E WHERE E.ID_REINF_APURACAO = :A "
                                      "AND %1 AND E.TIPO_EVENTO IN ('R1000', 'R1070', 'R2050', "
                                      "'R2060', 'R4040', 'R4080', 'R2099', 'R4099')")
                           .arg(naoEnviado(QStringLiteral("E")));
    const QVariantMap p = comA(idApuracao);
    // Entry rows are deleted first, then the four tables are unlinked, then the events are
    // deleted. Deleting the events earlier would empty `ne` and leave the other steps with nothing
    // to match.
    executar(db, QStringLiteral("DELETE FROM PELIX_FIS.REINF_APURACAO_PROCESSO WHERE ID_REINF_EVENTO IN (%1)").arg(ne), p);
    for (const char *t : {"REINF_2050", "REINF_2060", "REINF_4040", "REINF_4080"}) {
        executar(db,
                 QStringLiteral("UPDATE PELIX_FIS.%1 SET ID_REINF_EVENTO = NULL WHERE ID_REINF_EVENTO IN (%2)")
                     .arg(QLatin1String(t), ne),
                 p);
    }
    executar(db,
             QStringLiteral("DELETE FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_EVENTO IN (SELECT X.ID_REINF_EVENTO FROM (%1) X)")
                 .arg(ne),
             p);
}

// --- exclusions --------------------------------------------------------------------------------

const QStringList kExcluiveis = {"R2010", "R2050", "R2055", "R2060", "R4010", "R4020", "R4040", "R4080"};

// For example, " r-2010" becomes "R2010".
QString tipoNormalizado(const QString &tipo)
{
    QString t = tipo.trimmed().toUpper();
    t.remove(u'-');
    return t;
}

// One R9000 referencing `evento`, after checking that it is an authorised current event of kind
// `tipo` of the assessment.
void excluirEvento(Database &db, qint64 idApuracao, qint64 evento, const QString &tipo)
{
    // Column 3 is 1 when the event passes `corrente`. A failing event is reported as already
    // having an R-9000.
    const auto r = linhas(db,
                          QStringLiteral("SELECT E.ID_REINF_APURACAO, E.TIPO_EVENTO, E.SITUACAO_RFB, "
                                         "CASE WHEN %1 THEN 1 ELSE 0 END FROM PELIX_FIS.REINF_EVENTO E "
                                         "WHERE E.ID_REINF_EVENTO = :E")
                              .arg(corrente(QStringLiteral("E"))),
                          {{"E", evento}});
    // The checks run in this order: exists, belongs to A, has kind `tipo`, is current, is
    // authorised. The first check that fails raises its own message.
    if (r.empty())
        throw Error(QStringLiteral("O evento %1 não foi encontrado e não pode ser excluído.").arg(evento));
    if (data::variantToInt64(r[0].value(0)) != idApuracao)
        throw Error(QStringLiteral("O evento %1 não pertence à apuração %2 e não pode ser excluído.").arg(evento).arg(idApuracao));
    if (r[0].value(1).toString() != tipo)
        throw Error(QStringLiteral("O evento %1 é do tipo %2, e não %3; não pode ser excluído por este procedimento.")
                        .arg(evento)
                        .arg(r[0].value(1).toString(), tipo));
    if (r[0].value(3).toInt() != 1)
        throw Error(QStringLiteral("O evento %1 já possui um evento de exclusão (R-9000).").arg(evento));
    if (r[0].value(2).toString() != QLatin1String("A"))
        throw Error(QStringLiteral("O evento %1 não está autorizado pela Receita e não pode ser excluído.").arg(evento));
    // The fourth argument is the event that the new R9000 references.
    novoEvento(db, idApuracao, QStringLiteral("R9000"), evento);
}

// Makes one R9000 for each of A's current authorised events of the kind, in id order. If there is
// none, nothing happens and no error is raised.
void excluirTodos(Database &db, qint64 idApuracao, const QString &tipo)
{
    carregarApuracao(db, idApuracao);
    const auto eventos = linhas(db,
                                QStringLiteral("SELECT E.ID_REINF_EVENTO FROM PELIX_FIS.REINF_EVENTO E "
                                               "WHERE E.ID_REINF_APURACAO = :A AND E.TIPO_EVENTO = :T "
                                               "AND E.SITUACAO_RFB = 'A' AND %1 ORDER BY E.ID_REINF_EVENTO")
                                    .arg(corrente(QStringLiteral("E"))),
                                {{"A", idApuracao}, {"T", tipo}});
    for (const QVariantList &r : eventos)
        novoEvento(db, idApuracao, QStringLiteral("R9000"), r.value(0));
}

void gerarExclusaoPorTipo(Database &db, qint64 idApuracao, const QString &tipoInformado)
{
    const QString tipo = tipoNormalizado(tipoInformado);
    // Only kinds in `kExcluiveis` are accepted. The error repeats the text as the caller typed it,
    // before normalising.
    if (!kExcluiveis.contains(tipo))
        throw Error(QStringLiteral("Eventos do tipo \"%1\" não podem ser excluídos por um R-9000.").arg(tipoInformado));
    excluirTodos(db, idApuracao, tipo);
}

// --- releases ----------------------------------------------------------------------------------

enum class Liberacao { ApagarLinhas, Desvincular };

void liberarExcluido(Database &db, qint64 idExclusao, const QString &tipo, const QStringList &tabelas, Liberacao modo)
{
    // The LEFT JOIN keeps the R9000 row even when its referenced event is gone. This lets
    // "exclusion not found" be told apart from "excluded event not found".
    const auto r = linhas(db,
                          QStringLiteral("SELECT R.TIPO_EVENTO, R.SITUACAO_RFB, R.ID_REINF_EVENTO_REFERENCIA, EX.TIPO_EVENTO "
                                         "FROM PELIX_FIS.REINF_EVENTO R LEFT JOIN PELIX_FIS.REINF_EVENTO EX "
                                         "ON EX.ID_REINF_EVENTO = R.ID_REINF_EVENTO_REFERENCIA WHERE R.ID_REINF_EVENTO = :R"),
                          {{"R", idExclusao}});
    if (r.empty())
        throw Error(QStringLiteral("O evento de exclusão %1 não foi encontrado.").arg(idExclusao));
    if (r[0].value(0).toString() != QLatin1String("R9000"))
        throw Error(QStringLiteral("O evento %1 não é um evento de exclusão (R-9000).").arg(idExclusao));
    // The excluded event's data stays locked until the authority has accepted the R9000.
    if (r[0].value(1).toString() != QLatin1String("A"))
        throw Error(QStringLiteral("A exclusão %1 ainda não foi aceita pela Receita; os dados do evento excluído "
                                   "continuam bloqueados.")
                        .arg(idExclusao));
    if (r[0].value(2).isNull() || r[0].value(3).isNull())
        throw Error(QStringLiteral("O evento excluído pela exclusão %1 não foi encontrado.").arg(idExclusao));
    const qint64 excluido = data::variantToInt64(r[0].value(2));
    if (r[0].value(3).toString() != tipo)
        throw Error(QStringLiteral("A exclusão %1 se refere ao evento %2 do tipo %3, e não %4.")
                        .arg(idExclusao)
                        .arg(excluido)
                        .arg(r[0].value(3).toString(), tipo));
    const QVariantMap p{{"E", excluido}};
    // The rows are kept and only their link is cleared. gerarEventoPorLinha and
    // gerarEventoPorGrupo both treat a null link as free and will assign the rows to new events.
    if (modo == Liberacao::Desvincular) {
        for (const QString &t : tabelas)
            executar(db, QStringLiteral("UPDATE PELIX_FIS.%1 SET ID_REINF_EVENTO = NULL WHERE ID_REINF_EVENTO = :E").arg(t), p);
        return;
    }
    // R2055 rows are removed from the bottom up: process rows, then acquisitions, then the R2055
    // rows. Each level is found through the level above it, so that level must still exist.
    if (tipo == QLatin1String("R2055")) {
        const QString linhas2055 = QStringLiteral("SELECT R.ID_REINF_2055 FROM PELIX_FIS.REINF_2055 R WHERE R.ID_REINF_EVENTO = :E");
        executar(db,
                 QStringLiteral("DELETE FROM PELIX_FIS.REINF_2055_PROCESSO WHERE ID_REINF_2055_AQUISICAO IN "
                                "(SELECT AQ.ID_REINF_2055_AQUISICAO FROM PELIX_FIS.REINF_2055_AQUISICAO AQ "
                                "WHERE AQ.ID_REINF_2055 IN (%1))")
                     .arg(linhas2055),
                 p);
        executar(db, QStringLiteral("DELETE FROM PELIX_FIS.REINF_2055_AQUISICAO WHERE ID_REINF_2055 IN (%1)").arg(linhas2055), p);
    }
    for (const QString &t : tabelas)
        executar(db, QStringLiteral("DELETE FROM PELIX_FIS.%1 WHERE ID_REINF_EVENTO = :E").arg(t), p);
}

// --- registration ------------------------------------------------------------------------------

struct Procedimento {
    QString nome;
    data::ProcedureFunction funcao;
};

// Turns a (db, assessment id) function into a procedure that reads the id from
// P_ID_REINF_APURACAO.
data::ProcedureFunction porApuracao(std::function<void(Database &, qint64)> f)
{
    return [f](Database &db, const ProcParams &p) { f(db, paramId(p, QStringLiteral("P_ID_REINF_APURACAO"))); };
}

// Builds a fresh list on every call. Both procedureNames and registerAssessmentPackage call it.
std::vector<Procedimento> procedimentos()
{
    std::vector<Procedimento> out = {
        {"APURARSERVICOSTOMADOS", porApuracao(apurarServicosTomados)},
        {"APURARPRODUCAORURAL", porApuracao(apurarProducaoRural)},
        {"APURARCREDITOPESSOAFISICA", porApuracao(apurarCreditoPessoaFisica)},
        {"APURARCREDITOPESSOAJURIDICA", porApuracao(apurarCreditoPessoaJuridica)},
        {"GERAREVENTOR1000", porApuracao(gerarEventoR1000)},
        {"APURARPROCESSOSJUDICIAIS", porApuracao(apurarProcessosJudiciais)},
        {"GERAREVENTOR2050", porApuracao([](Database &db, qint64 a) { gerarEventoPorLinha(db, a, "REINF_2050", "R2050"); })},
        {"GERAREVENTOR2060", porApuracao([](Database &db, qint64 a) { gerarEventoPorLinha(db, a, "REINF_2060", "R2060"); })},
        {"GERAREVENTOR4040",
         porApuracao([](Database &db, qint64 a) { gerarEventoPorGrupo(db, a, "REINF_4040", "R4040", {"CODIGO_EMPRESA"}); })},
        {"GERAREVENTOR4080", porApuracao([](Database &db, qint64 a) {
             // One establishment per event, as the layout's ideEstab wants.
             gerarEventoPorGrupo(db, a, "REINF_4080", "R4080", {"ID_ENTIDADE_FONTE_PAGADORA", "CODIGO_EMPRESA"});
         })},
        {"GERAREVENTOR2098", porApuracao([](Database &db, qint64 a) { gerarEventoUnico(db, a, "R2098"); })},
        {"GERAREVENTOR2099", porApuracao([](Database &db, qint64 a) { gerarEventoUnico(db, a, "R2099"); })},
        {"GERAREVENTOR4099", porApuracao(gerarEventoR4099)},
        {"REABRIRAPURACAO", porApuracao(reabrirApuracao)},
        {"GERAREVENTOEXCLUSAOR2010", porApuracao([](Database &db, qint64 a) { excluirTodos(db, a, "R2010"); })},
        {"GERAREVENTOEXCLUSAO", [](Database &db, const ProcParams &p) {
             const QVariant tipo = paramValue(p, QStringLiteral("P_TIPO_EVENTO"), 1);
             if (tipo.isNull() || tipo.toString().trimmed().isEmpty())
                 throw Error(QStringLiteral("Parâmetro P_TIPO_EVENTO não informado."));
             gerarExclusaoPorTipo(db, paramId(p, QStringLiteral("P_ID_REINF_APURACAO")), tipo.toString());
         }},
    };
    // These procedures exclude the single event given in P_ID_REINF_EVENTO.
    // GERAREVENTOEXCLUSAOR2010, defined above, instead excludes every authorised R2010 of the
    // assessment.
    for (const char *k : {"R2050", "R2055", "R2060", "R4010", "R4020"}) {
        const QString tipo = QLatin1String(k);
        out.push_back({QStringLiteral("GERAREVENTOEXCLUSAO") + tipo, [tipo](Database &db, const ProcParams &p) {
                           const qint64 a = paramId(p, QStringLiteral("P_ID_REINF_APURACAO"));
                           carregarApuracao(db, a);
                           excluirEvento(db, a, paramId(p, QStringLiteral("P_ID_REINF_EVENTO"), 1), tipo);
                       }});
    }
    // The release mode for each kind. For example, LIBERARR2050EXCLUIDO unlinks the REINF_2050
    // rows, while LIBERARR2010EXCLUIDO deletes the REINF_SERVICOS_TOMADOS rows.
    const struct {
        const char *tipo;
        QStringList tabelas;
        Liberacao modo;
    } liberacoes[] = {
        {"R2010", {"REINF_SERVICOS_TOMADOS"}, Liberacao::ApagarLinhas},
        {"R2050", {"REINF_2050"}, Liberacao::Desvincular},
        {"R2055", {"REINF_2055"}, Liberacao::ApagarLinhas},
        {"R2060", {"REINF_2060"}, Liberacao::Desvincular},
        {"R4010", {"REINF_4010"}, Liberacao::ApagarLinhas},
        {"R4020", {"REINF_4020"}, Liberacao::ApagarLinhas},
        {"R4040", {"REINF_4040"}, Liberacao::Desvincular},
        {"R4080", {"REINF_4080"}, Liberacao::Desvincular},
    };
    for (const auto &l : liberacoes) {
        const QString tipo = QLatin1String(l.tipo);
        // The values are copied into locals and captured by value. The table `l` refers to lives
        // only until procedimentos returns, and the procedure can run later.
        const QStringList tabelas = l.tabelas;
        const Liberacao modo = l.modo;
        out.push_back({QStringLiteral("LIBERAR%1EXCLUIDO").arg(tipo), [tipo, tabelas, modo](Database &db, const ProcParams &p) {
                           liberarExcluido(db, paramId(p, QStringLiteral("P_ID_REINF_EVENTO")), tipo, tabelas, modo);
                       }});
    }
    return out;
}

} // namespace

} // namespace detail

QString packageName() { return QStringLiteral("PELIX_FIS.PKG_REINF_APURACAO"); }

// For example, "GERAREVENTOR1000" becomes "PELIX_FIS.PKG_REINF_APURACAO.GERAREVENTOR1000".
QString qualified(const QString &name) { return packageName() + u'.' + name; }

QStringList procedureNames()
{
    QStringList out;
    for (const auto &p : detail::procedimentos())
        out << qualified(p.nome);
    return out;
}

QStringList functionNames() { return detail::nomesFuncoes(); }

void registerAssessmentPackage()
{
    database::registerSqliteHostFunctions();
    // Moving each function out is fine because the vector is a temporary built just for this loop.
    for (auto &p : detail::procedimentos())
        data::ProcedureRegistry::registerProcedure(qualified(p.nome), std::move(p.funcao));
    detail::registrarFuncoes();
    // Every fresh database gets the package's SQL functions with the schema (PostgreSQL).
    database::registerInstallStep(packageName(), [](data::Database &db) { detail::instalarFuncoes(db); });
}

// Registers everything, then installs the SQL functions on `db` straight away rather than waiting
// for the install step.
void installAssessmentPackage(data::Database &db)
{
    registerAssessmentPackage();
    detail::instalarFuncoes(db);
}

} // namespace reinf::package
