// What R-4010 and R-4020 share: both are assessed into pelix_fis.reinf_<kind> rows, sent one event
// per supplier and establishment, and loaded per income nature with one payment entry per invoice. Only the
// beneficiary's document and the payment columns differ, and those stay in each event class.
#pragma once

#include "reinf/engine/TEventoReinf.h"

#include <map>
#include <type_traits>

namespace reinf::engine::pagamento {

// The kind's pending (event, supplier) rows of :id_reinf_apuracao; `tipo` is "4010" or "4020".
QString sqlPendentes(const QString &tipo);

// The beneficiary and establishment of pending event `pIdEvento` (columns id, tp_InscEstab,
// nr_InscEstab, nr_InscProd, nm_Benef, ideEvtAdic, paisResidExt). `params` binds
// id_reinf_apuracao, codigo_fornecedor and id_evento. No row, or rows of more than one
// establishment, raise reinf::Error.
Registro lerBeneficiario(const data::Database &db, const QString &tipo, const QVariantMap &params,
                         qint64 pIdEvento);

// The event's income natures (codigo_natureza_rendimento, obsNatureza), in code order.
std::vector<Registro> lerNaturezas(const data::Database &db, const QString &tipo, const QVariantMap &params);

// The nature of row `n`; a payment without one raises reinf::Error (it cannot be reported).
data::Field natureza(const Registro &n, const QString &tipo, qint64 pIdEvento, qint64 pCodigoFornecedor);

// The event's payments of nature :codigo_natureza_rendimento, one row per invoice and tax type,
// with sequencial_nota_entrada and the `colunas` (aliases r for the kind's row, nr for the
// nature, ne for the invoice).
std::vector<Registro> lerPagamentos(const data::Database &db, const QString &tipo, const QString &colunas,
                                    const QVariantMap &params);

// One payment entry per invoice: the first row of an invoice makes the entry (`novo`), each further
// row of it (another tax type, carrying the same gross value) is merged into it (`somar`).
template <typename Lista, typename Novo, typename Somar>
void porNota(const std::vector<Registro> &pagamentos, Lista &lista, Novo novo, Somar somar)
{
    using Item = std::remove_reference_t<decltype(lista.New())>;
    std::map<qint64, Item *> entradas;
    for (const Registro &p : pagamentos) {
        const qint64 nota = p.field(QStringLiteral("sequencial_nota_entrada")).asInt64();
        if (auto it = entradas.find(nota); it != entradas.end()) {
            somar(*it->second, p);
            continue;
        }
        Item &i = lista.New();
        novo(i, p);
        entradas.emplace(nota, &i);
    }
}

} // namespace reinf::engine::pagamento
