// R-4040.
#include "reinf/engine/TEvento4040.h"

#include "platform/core/Error.h"

#include <algorithm>
#include <map>

namespace reinf::engine {

namespace {

using E = xml::EvtBenefNId;
using data::Field;

// Layout 2.01.02: ideNat 1..3, infoPgto 1..31 per nature (one entry per day).
constexpr int kMaxNaturezas = 3;
// Checked per nature after same-day payments are merged, so several payments on one date count as
// one day.
constexpr int kMaxDias = 31;

// No beneficiary block here. ideEvtAdic belongs to the establishment, filled with the company code
// by the header select.
const Coluna<E> kCabecalho[] = {
    {"tp_InscEstab", [](E &e, const Field &f) { e.ideEstab.tpInscEstab = static_cast<xml::TtpInsc>(conv::inteiro(f)); }},
    {"nr_InscEstab", [](E &e, const Field &f) { e.ideEstab.nrInscEstab = conv::digitos(f); }},
    {"ideEvtAdic", [](E &e, const Field &f) { e.ideEstab.ideEvtAdic = conv::texto(f).left(8); }},
};

using I = xml::InfoPgto4040Item;
// Keyed by the raw column names of the detail select, apart from the dtEscrCont alias.
const Coluna<I> kPagamentos[] = {
    {"data_fato_gerador", [](I &i, const Field &f) { i.dtFG = conv::data(f); }},
    {"valor_liquido", [](I &i, const Field &f) { i.vlrLiq = conv::dinheiro(f); }},
    {"valor_base_ir", [](I &i, const Field &f) { i.vlrBaseIR = conv::dinheiro(f); }},
    {"valor_ir", [](I &i, const Field &f) { i.vlrIR = conv::dinheiro(f); }},
    {"dtEscrCont", [](I &i, const Field &f) { i.dtEscrCont = conv::data(f); }},
    {"descricao_pagamento", [](I &i, const Field &f) { i.descr = conv::texto(f); }},
};

// Adds a payment of the same nature and day; the descriptions are kept once each.
void somar(I &dia, const I &p)
{
    // Net, base and tax add up, and dtEscrCont keeps the first valid date. A description is
    // appended only if it is not already one of the "; "-separated parts. For example, "A", "A",
    // "B" end as "A; B".
    dia.vlrLiq += p.vlrLiq;
    dia.vlrBaseIR += p.vlrBaseIR;
    dia.vlrIR += p.vlrIR;
    if (!dia.dtEscrCont.isValid())
        dia.dtEscrCont = p.dtEscrCont;
    if (!p.descr.isEmpty() && !dia.descr.split(QStringLiteral("; ")).contains(p.descr))
        dia.descr = dia.descr.isEmpty() ? p.descr : dia.descr + QStringLiteral("; ") + p.descr;
}

} // namespace

// Ties this handler to teR4040 for the given assessment.
TEvento4040::TEvento4040(const data::Database &db, qint64 pIdApuracaoReinf)
    : TEventoReinf(db, pIdApuracaoReinf, teR4040)
{
}

// Unlike R-4010 and R-4020, no parameter name is passed with the procedure name.
void TEvento4040::ApurarEvento() { executarApuracao(QStringLiteral("GERAREVENTOR4040")); }

void TEvento4040::Enviar()
{
    // One row per company and pending event. group by collapses the many reinf_4040 rows of an
    // event.
    const std::vector<Registro> linhas = pendentes(
        QStringLiteral("select s.codigo_empresa, e.id_reinf_evento"
                       "  from pelix_fis.reinf_evento e"
                       "  join pelix_fis.reinf_4040 s on s.id_reinf_evento = e.id_reinf_evento"
                       " where e.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and e.tipo_evento = 'R4040'"
                       "   and e.situacao_rfb = 'NE'"
                       " group by s.codigo_empresa, e.id_reinf_evento"
                       " order by s.codigo_empresa, e.id_reinf_evento"),
        {{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao}});
    // The company comes from the row and the event id from FIdEvento.
    enviarRegistros(linhas, [this](const Registro &r) {
        carregarDados(r.field(QStringLiteral("codigo_empresa")).asInt64(), FIdEvento);
    });
}

void TEvento4040::carregarDados(qint64 pCodigoEmpresa, qint64 pIdEvento)
{
    // Const: unlike R-4010 and R-4020, nothing is added per nature.
    const QVariantMap params{{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao},
                             {QStringLiteral("codigo_empresa"), pCodigoEmpresa},
                             {QStringLiteral("id_evento"), pIdEvento}};
    // tp_InscEstab is fixed at 0 in the select. The exists clause requires the company to have
    // rows in this event.
    const Registro cab = registroDoEvento(
        QStringLiteral("select e.id_reinf_evento id, 0 tp_InscEstab, SO_NUMERO(em_4040.cgc) nr_InscEstab,"
                       "       em_4040.codigo_empresa ideEvtAdic"
                       "  from pelix_fis.reinf_evento e"
                       "  join pelix_fis.empresa em_4040 on em_4040.codigo_empresa = :codigo_empresa"
                       " where e.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and e.id_reinf_evento = :id_evento"
                       "   and e.situacao_rfb = 'NE'"
                       "   and exists (select 1 from pelix_fis.reinf_4040 r"
                       "                where r.id_reinf_evento = e.id_reinf_evento"
                       "                  and r.codigo_empresa = em_4040.codigo_empresa)"),
        params, pIdEvento);
    // Ordered by date, so natures end up in the order of their first payment date.
    const std::vector<Registro> detalhes = lerRegistros(
        db(),
        QStringLiteral("select r.codigo_natureza_rendimento, r.data_fato_gerador, r.valor_liquido, r.valor_base_ir,"
                       "       r.valor_ir, r.descricao_pagamento,"
                       "       case when r.codigo_natureza_rendimento = 12052 then r.data_encerramento end dtEscrCont"
                       "  from pelix_fis.reinf_4040 r"
                       "  join pelix_fis.reinf_evento e on e.id_reinf_evento = r.id_reinf_evento"
                       " where r.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and r.codigo_empresa = :codigo_empresa"
                       "   and e.id_reinf_evento = :id_evento"
                       "   and e.situacao_rfb = 'NE'"
                       " order by r.data_fato_gerador, r.codigo_empresa, r.id_reinf_4040"),
        params);

    // One ideNat per nature (first-seen order), one infoPgto per day, same-day payments summed:
    // one entry per row would break the layout's 3 natures and the rule of one entry per day.
    std::vector<std::pair<QString, std::map<QDate, I>>> naturezas;
    for (const Registro &d : detalhes) {
        const QString natureza = conv::digitos(d.field(QStringLiteral("codigo_natureza_rendimento")));
        // Raised before the collection is touched, so nothing partial is left behind.
        if (natureza.isEmpty())
            throw Error(QStringLiteral("Há pagamentos sem natureza de rendimento no evento R-4040 %1 (empresa %2). "
                                       "Informe a natureza antes de transmitir. Verifique!")
                            .arg(pIdEvento)
                            .arg(pCodigoEmpresa));
        I p;
        aplicarMapeamento(d, p, kPagamentos);
        // Linear search over the natures seen so far. The limit is enforced only after the loop,
        // so the message can list every code found.
        auto it = std::find_if(naturezas.begin(), naturezas.end(), [&](const auto &n) { return n.first == natureza; });
        if (it == naturezas.end()) {
            naturezas.emplace_back(natureza, std::map<QDate, I>{});
            it = std::prev(naturezas.end());
        }
        // The first payment of a date is stored as is, and later ones on that date are merged by
        // somar. The std::map keeps the days in ascending date order.
        if (auto dia = it->second.find(p.dtFG); dia == it->second.end())
            it->second.emplace(p.dtFG, p);
        else
            somar(dia->second, p);
    }
    // For example, four natures raise this error listing all four codes, and the event is not
    // built.
    if (static_cast<int>(naturezas.size()) > kMaxNaturezas) {
        QStringList codigos;
        for (const auto &n : naturezas)
            codigos << n.first;
        throw Error(QStringLiteral("Os pagamentos a beneficiários não identificados da empresa %1 têm %2 naturezas de "
                                   "rendimento (%3); o evento R-4040 admite no máximo %4 por período. Ajuste os "
                                   "pagamentos antes de transmitir. Verifique!")
                        .arg(pCodigoEmpresa)
                        .arg(naturezas.size())
                        .arg(codigos.join(QStringLiteral(", ")))
                        .arg(kMaxNaturezas));
    }
    // Counts distinct dates per nature after merging. The first nature over 31 stops the load.
    for (const auto &n : naturezas)
        if (static_cast<int>(n.second.size()) > kMaxDias)
            throw Error(QStringLiteral("A natureza de rendimento %1 da empresa %2 tem pagamentos em %3 dias; o evento "
                                       "R-4040 admite no máximo %4. Verifique!")
                            .arg(n.first)
                            .arg(pCodigoEmpresa)
                            .arg(n.second.size())
                            .arg(kMaxDias));

    // Emptied only after every check has passed, so a failed check leaves the collection as it
    // was.
    colecoes().R4040.Clear();
    E &e = colecoes().R4040.New().evtBenefNId;
    preencherIdentificacao(pIdEvento, e.Sequencial, e.ideEvento, e.ideContri);
    aplicarMapeamento(cab, e, kCabecalho);
    e.ideEstab.ideNat.Clear();
    // Natures are emitted in first-seen order and days in ascending date order.
    for (const auto &[natureza, dias] : naturezas) {
        xml::IdeNatItem &nat = e.ideEstab.ideNat.New();
        nat.natRend = natureza;
        for (const auto &[dia, pagamento] : dias) {
            I &i = nat.infoPgto.New();
            // The whole merged entry is copied, and the description is cut to 200 characters only
            // afterwards, since joining can make it longer.
            i = pagamento;
            i.descr = i.descr.left(200);
        }
    }
}

} // namespace reinf::engine
