// R-4080.
#include "reinf/engine/TEvento4080.h"

#include "platform/core/Error.h"

namespace reinf::engine {

namespace {

using E = xml::EvtRetRec;
using data::Field;

// nr_InscProd, the paying source's document, goes to cnpjFont. carregarDados has already required
// it to be 14 characters.
const Coluna<E> kCabecalho[] = {
    {"tp_InscEstab", [](E &e, const Field &f) { e.ideEstab.tpInscEstab = static_cast<xml::TtpInsc>(conv::inteiro(f)); }},
    {"nr_InscEstab", [](E &e, const Field &f) { e.ideEstab.nrInscEstab = conv::digitos(f); }},
    {"nr_InscProd", [](E &e, const Field &f) { e.ideEstab.ideFont.cnpjFont = conv::digitos(f); }},
};

using R = xml::IdeRendItem;
// Applied only when a nature first appears, so its observation comes from that nature's earliest
// row.
const Coluna<R> kRendimentos[] = {
    {"codigo_natureza_rendimento", [](R &r, const Field &f) { r.natRend = conv::digitos(f); }},
    {"obsNatureza", [](R &r, const Field &f) { r.observ = conv::texto(f).left(200); }},
};

using I = xml::InfoRecItem;
// Every detail row becomes its own receipt. Unlike R-4040, same-day rows are not merged.
const Coluna<I> kRecebimentos[] = {
    {"data_recebimento", [](I &i, const Field &f) { i.dtFG = conv::data(f); }},
    {"valor_bruto", [](I &i, const Field &f) { i.vlrBruto = conv::dinheiro(f); }},
    {"valor_base_ir", [](I &i, const Field &f) { i.vlrBaseIR = conv::dinheiro(f); }},
    {"valor_ir", [](I &i, const Field &f) { i.vlrIR = conv::dinheiro(f); }},
    {"observacao4080", [](I &i, const Field &f) { i.observ = conv::texto(f).left(200); }},
};

} // namespace

// Ties this handler to teR4080 for the given assessment.
TEvento4080::TEvento4080(const data::Database &db, qint64 pIdApuracaoReinf)
    : TEventoReinf(db, pIdApuracaoReinf, teR4080)
{
}

// Only the procedure name is passed, as in R-4040.
void TEvento4080::ApurarEvento() { executarApuracao(QStringLiteral("GERAREVENTOR4080")); }

void TEvento4080::Enviar()
{
    // One row per paying source and pending event. The source column can be null, and the callback
    // checks for that.
    const std::vector<Registro> linhas = pendentes(
        QStringLiteral("select s.id_entidade_fonte_pagadora, e.id_reinf_evento"
                       "  from pelix_fis.reinf_evento e"
                       "  join pelix_fis.reinf_4080 s on s.id_reinf_evento = e.id_reinf_evento"
                       " where e.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and e.tipo_evento = 'R4080'"
                       "   and e.situacao_rfb = 'NE'"
                       " group by s.id_entidade_fonte_pagadora, e.id_reinf_evento"
                       " order by s.id_entidade_fonte_pagadora, e.id_reinf_evento"),
        {{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao}});
    enviarRegistros(linhas, [this](const Registro &r) {
        const Field fonte = r.field(QStringLiteral("id_entidade_fonte_pagadora"));
        // Checked before loading, because the queries in carregarDados compare with :id_entidade
        // by equality, and a null source would match nothing.
        if (fonte.isNull())
            throw Error(QStringLiteral("Há recebimentos sem fonte pagadora no evento R-4080 %1. Informe a fonte "
                                       "pagadora antes de transmitir. Verifique!")
                            .arg(FIdEvento));
        carregarDados(fonte.asInt64(), FIdEvento);
    });
}

void TEvento4080::carregarDados(qint64 pIdEntidade, qint64 pIdEvento)
{
    // Const: the details are read in one query, not per nature.
    const QVariantMap params{{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao},
                             {QStringLiteral("id_entidade"), pIdEntidade},
                             {QStringLiteral("id_evento"), pIdEvento}};
    // One row per event, establishment and source document. More than one row means the event
    // mixes establishments.
    const std::vector<Registro> cabecalhos = lerRegistros(
        db(),
        QStringLiteral("select e.id_reinf_evento id, 0 tp_InscEstab, SO_NUMERO(em_4080.cgc) nr_InscEstab,"
                       "       SO_NUMERO(ent.cpf_cnpj) nr_InscProd"
                       "  from pelix_fis.reinf_4080 r"
                       "  join pelix_fis.reinf_evento e on e.id_reinf_evento = r.id_reinf_evento"
                       "  join pelix_fis.empresa em_4080 on em_4080.codigo_empresa = r.codigo_empresa"
                       "  left join pelix_ven.entidade ent on ent.id_entidade = r.id_entidade_fonte_pagadora"
                       " where r.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and r.id_entidade_fonte_pagadora = :id_entidade"
                       "   and e.id_reinf_evento = :id_evento"
                       "   and e.situacao_rfb = 'NE'"
                       " group by e.id_reinf_evento, em_4080.cgc, ent.cpf_cnpj"),
        params);
    // No pending row for this source and event, for example when the event is no longer 'NE'.
    if (cabecalhos.empty())
        throw Error(QStringLiteral("Evento %1 (R4080) não encontrado entre os eventos a enviar.").arg(pIdEvento));
    // The layout identifies one establishment per event; rows linked before the package split the
    // events by establishment may still join two.
    if (cabecalhos.size() > 1)
        throw Error(QStringLiteral("O evento R-4080 %1 reúne recebimentos de %2 estabelecimentos da mesma fonte "
                                   "pagadora; o leiaute admite um estabelecimento por evento. Verifique!")
                        .arg(pIdEvento)
                        .arg(cabecalhos.size()));
    // The single header row, used both for the CNPJ check and for the header mapping.
    const Registro &cab = cabecalhos.front();
    // An 11-character CPF fails here. So does a source with no matching entity, whose left join
    // gives a null document.
    if (conv::digitos(cab.field(QStringLiteral("nr_InscProd"))).size() != 14)
        throw Error(QStringLiteral("A fonte pagadora %1 do evento R-4080 não tem um CNPJ válido. Verifique!").arg(pIdEntidade));

    // Emptied only once every header check has passed.
    colecoes().R4080.Clear();
    E &e = colecoes().R4080.New().evtRetRec;
    preencherIdentificacao(pIdEvento, e.Sequencial, e.ideEvento, e.ideContri);
    aplicarMapeamento(cab, e, kCabecalho);

    // One ideRend per nature with its receipts (the layout allows 100 natures of 999 receipts;
    // one ideRend per row would stop at 100 receipts).
    xml::IdeFont &font = e.ideEstab.ideFont;
    // Emptied so that natures from an earlier load do not remain.
    font.ideRend.Clear();
    // The left join keeps rows whose nature has no registry entry, and their obsNatureza comes
    // back null. Rows are ordered by receipt date.
    const std::vector<Registro> detalhes = lerRegistros(
        db(),
        QStringLiteral("select r.codigo_natureza_rendimento, nr.observacao obsNatureza, r.data_recebimento,"
                       "       r.valor_bruto, r.valor_base_ir, r.valor_ir, r.observacao observacao4080") +
            QStringLiteral("  from pelix_fis.reinf_4080 r"
                           "  join pelix_fis.reinf_evento e on e.id_reinf_evento = r.id_reinf_evento"
                           "  left join pelix_fis.natureza_rendimentos nr on nr.codigo_natureza_rendimento = r.codigo_natureza_rendimento"
                           " where r.id_reinf_apuracao = :id_reinf_apuracao"
                           "   and r.id_entidade_fonte_pagadora = :id_entidade"
                           "   and e.id_reinf_evento = :id_evento"
                           "   and e.situacao_rfb = 'NE'"
                           " order by r.data_recebimento, r.codigo_empresa, r.id_reinf_4080"),
        params);
    for (const Registro &d : detalhes) {
        const QString natureza = conv::digitos(d.field(QStringLiteral("codigo_natureza_rendimento")));
        // Raised mid-loop, after the collection was already rebuilt, so the event is left partly
        // filled.
        if (natureza.isEmpty())
            throw Error(QStringLiteral("Há recebimentos sem natureza de rendimento no evento R-4080 %1. Informe a "
                                       "natureza antes de transmitir. Verifique!")
                            .arg(pIdEvento));
        // Looks for this nature's entry. New is called only on a miss, so each nature appears
        // once.
        R *rend = nullptr;
        for (R &r : font.ideRend)
            if (r.natRend == natureza)
                rend = &r;
        if (!rend) {
            rend = &font.ideRend.New();
            aplicarMapeamento(d, *rend, kRendimentos);
        }
        // Adds one receipt per row to its nature's entry, in receipt-date order.
        aplicarMapeamento(d, rend->infoRec.New(), kRecebimentos);
    }
}

} // namespace reinf::engine
