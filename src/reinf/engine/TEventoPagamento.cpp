/*
 * Builds the queries and reads the rows that sending an R-4010 or R-4020 event needs, with `tipo`
 * filling the table name pelix_fis.reinf_<tipo>. sqlPendentes lists the kind's pending (event,
 * supplier) pairs. For each pair, lerBeneficiario reads its one header row, lerNaturezas its
 * distinct income natures, natureza rejects a missing one, and lerPagamentos reads the payment
 * rows of one nature. The readers share the from clause of de() and the where clause of kOnde, so
 * `params` must bind id_reinf_apuracao, codigo_fornecedor and id_evento, plus
 * codigo_natureza_rendimento for lerPagamentos. Only events whose situacao_rfb is still 'NE' are
 * read.
 */
#include "reinf/engine/TEventoPagamento.h"

#include "platform/core/Error.h"

namespace reinf::engine::pagamento {

namespace {

// The event's rows of the supplier (aliases r, and nr for the nature): from ... where.
QString de(const QString &tipo)
{
    // The nature is a left join, so kind rows with no nature code still come through; lerNaturezas
    // then yields a null code, which natureza() turns into an error. For example, "4010" selects
    // from pelix_fis.reinf_4010.
    return QStringLiteral(
               "  from pelix_fis.reinf_%1 r"
               "  join pelix_fis.reinf_evento e on e.id_reinf_evento = r.id_reinf_evento"
               "  left join pelix_fis.natureza_rendimentos nr on nr.codigo_natureza_rendimento = r.codigo_natureza_rendimento")
        .arg(tipo);
}

// Starts with " where" and leaves the trailing conditions open, so callers append further "and"
// clauses, as lerPagamentos does for the nature.
const QString kOnde = QStringLiteral(
    " where r.id_reinf_apuracao = :id_reinf_apuracao"
    "   and r.codigo_fornecedor = :codigo_fornecedor"
    "   and e.id_reinf_evento = :id_evento"
    "   and e.situacao_rfb = 'NE'");

} // namespace

QString sqlPendentes(const QString &tipo)
{
    // %1 fills both the table name and the event type 'R%1'. The group by yields one row per
    // distinct (event, supplier) pair, so an event holding two suppliers appears twice with the
    // same id_reinf_evento.
    return QStringLiteral("select e.id_reinf_evento, s.codigo_fornecedor"
                          "  from pelix_fis.reinf_evento e"
                          "  join pelix_fis.reinf_%1 s on s.id_reinf_evento = e.id_reinf_evento"
                          " where e.id_reinf_apuracao = :id_reinf_apuracao"
                          "   and e.tipo_evento = 'R%1'"
                          "   and e.situacao_rfb = 'NE'"
                          " group by e.id_reinf_evento, s.codigo_fornecedor"
                          " order by e.id_reinf_evento, s.codigo_fornecedor")
        .arg(tipo);
}

Registro lerBeneficiario(const data::Database &db, const QString &tipo, const QVariantMap &params,
                         qint64 pIdEvento)
{
    // Grouping by the establishment's cgc gives one row per establishment joined to the event.
    // ideEvtAdic takes the highest company code among them, tp_InscEstab is always 0, and
    // paisResidExt is filled only when the entity's uf is null or 'EX'.
    const std::vector<Registro> cabecalhos = lerRegistros(
        db,
        QStringLiteral("select e.id_reinf_evento id, 0 tp_InscEstab, SO_NUMERO(em_%1.cgc) nr_InscEstab,"
                       "       SO_NUMERO(coalesce(ent.cpf_cnpj, '0')) nr_InscProd, ent.nome nm_Benef,"
                       "       max(r.codigo_empresa) ideEvtAdic,"
                       "       case when coalesce(ent.uf, 'EX') = 'EX' then pa.codigo_siscomex end paisResidExt"
                       "  from pelix_fis.reinf_%1 r"
                       "  join pelix_fis.reinf_evento e on e.id_reinf_evento = r.id_reinf_evento"
                       "  join pelix_fis.empresa em_%1 on em_%1.codigo_empresa = r.codigo_empresa"
                       "  join pelix_mat.fornecedor f on f.codigo_fornecedor = r.codigo_fornecedor"
                       "  left join pelix_ven.entidade ent on ent.id_entidade = f.id_entidade"
                       "  left join pelix_fis.pais pa on pa.id_pais = ent.id_pais"
                       " where r.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and r.codigo_fornecedor = :codigo_fornecedor"
                       "   and e.id_reinf_evento = :id_evento"
                       "   and e.situacao_rfb = 'NE'"
                       " group by e.id_reinf_evento, em_%1.cgc, ent.cpf_cnpj, ent.nome, ent.uf, pa.codigo_siscomex")
            .arg(tipo),
        params);
    // Nothing matches when the event has already left 'NE', or when the supplier or apuração bound
    // in `params` does not belong to it.
    if (cabecalhos.empty())
        throw Error(QStringLiteral("Evento %1 (R%2) não encontrado entre os eventos a enviar.").arg(pIdEvento).arg(tipo));
    // The layout identifies one establishment per event; rows assessed before the package split
    // the events by establishment may still join two.
    if (cabecalhos.size() > 1)
        throw Error(QStringLiteral("O evento R-%1 %2 reúne pagamentos de %3 estabelecimentos ao mesmo beneficiário; "
                                   "o leiaute admite um estabelecimento por evento. Refaça a apuração. Verifique!")
                        .arg(tipo)
                        .arg(pIdEvento)
                        .arg(cabecalhos.size()));
    return cabecalhos.front();
}

std::vector<Registro> lerNaturezas(const data::Database &db, const QString &tipo, const QVariantMap &params)
{
    // distinct keeps a null nature as one row of its own, so a payment lacking a nature becomes
    // visible to natureza() instead of being dropped.
    return lerRegistros(db,
                        QStringLiteral("select distinct r.codigo_natureza_rendimento, nr.observacao obsNatureza") + de(tipo) +
                            kOnde + QStringLiteral(" order by r.codigo_natureza_rendimento"),
                        params);
}

data::Field natureza(const Registro &n, const QString &tipo, qint64 pIdEvento, qint64 pCodigoFornecedor)
{
    const data::Field f = n.field(QStringLiteral("codigo_natureza_rendimento"));
    // A null code cannot be matched by lerPagamentos' equality filter, so the nature is rejected
    // here before any payment is read.
    if (f.isNull())
        throw Error(QStringLiteral("Há pagamentos sem natureza de rendimento no evento R-%1 %2 (fornecedor %3). "
                                   "Informe a natureza antes de transmitir. Verifique!")
                        .arg(tipo)
                        .arg(pIdEvento)
                        .arg(pCodigoFornecedor));
    return f;
}

std::vector<Registro> lerPagamentos(const data::Database &db, const QString &tipo, const QString &colunas,
                                    const QVariantMap &params)
{
    // `colunas` is appended straight after "r.sequencial_nota_entrada, ", so it must not start
    // with a comma. The order by keeps an invoice's rows in a fixed order across sends, which
    // decides which row porNota turns into the entry.
    return lerRegistros(
        db,
        QStringLiteral("select r.sequencial_nota_entrada, ") + colunas + de(tipo) +
            QStringLiteral("  join pelix_mat.nota_entrada ne on ne.sequencial_nota_entrada = r.sequencial_nota_entrada") +
            kOnde +
            QStringLiteral("   and r.codigo_natureza_rendimento = :codigo_natureza_rendimento"
                           " order by r.data, r.codigo_empresa, r.codigo_fornecedor, ne.nota_entrada, r.codigo_tipo_imposto"),
        params);
}

} // namespace reinf::engine::pagamento
