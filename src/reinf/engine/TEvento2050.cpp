// R-2050.
#include "reinf/engine/TEvento2050.h"

#include "platform/core/Error.h"

namespace reinf::engine {

namespace {

using E = xml::EvtComProd;
using data::Field;

// Shortcut to the establishment block, which holds the header totals and the commercialisation
// list.
xml::IdeEstab2050 &estab(E &e) { return e.infoComProd.ideEstab; }

// Sum of one suspended contribution of the row's processes, leaving out indicator 92 (a process
// that does not suspend the contribution).
QString suspensoTotal(const char *coluna)
{
    // The subquery refers to alias r, so it only works inside a query where pelix_fis.reinf_2050
    // is aliased r, as in carregarDados. coalesce makes an event without processes report 0 rather
    // than null. %1 receives the column to sum.
    return QStringLiteral("(select coalesce(sum(p.%1), 0)"
                          "   from pelix_fis.reinf_2050_processo p"
                          "   join pelix_fis.reinf_2050_comercializacao c on c.id_reinf_2050_comercializacao = p.id_reinf_2050_comercializacao"
                          "   join pelix_fis.reinf_processo_suspensao ps on ps.id_reinf_processo_suspensao = p.id_reinf_processo_suspensao"
                          "  where c.id_reinf_2050 = r.id_reinf_2050"
                          "    and ps.codigo_indicativo_suspensao <> 92)")
        .arg(QLatin1String(coluna));
}

// Header mapping; tp_InscEstab arrives as the constant 0 from the query and is cast to the layout
// enum.
const Coluna<E> kCabecalho[] = {
    {"tp_InscEstab", [](E &e, const Field &f) { estab(e).tpInscEstab = static_cast<xml::TtpInsc>(conv::inteiro(f)); }},
    {"nr_InscEstab", [](E &e, const Field &f) { estab(e).nrInscEstab = conv::digitos(f); }},
    {"vlr_RecBrutaTotal", [](E &e, const Field &f) { estab(e).vlrRecBrutaTotal = conv::dinheiro(f); }},
    {"vlr_CPApur", [](E &e, const Field &f) { estab(e).vlrCPApur = conv::dinheiro(f); }},
    {"vlr_RatApur", [](E &e, const Field &f) { estab(e).vlrRatApur = conv::dinheiro(f); }},
    {"vlr_SenarApur", [](E &e, const Field &f) { estab(e).vlrSenarApur = conv::dinheiro(f); }},
    {"vlr_CPSuspTotal", [](E &e, const Field &f) { estab(e).vlrCPSuspTotal = conv::dinheiro(f); }},
    {"vlr_RatSuspTotal", [](E &e, const Field &f) { estab(e).vlrRatSuspTotal = conv::dinheiro(f); }},
    {"vlr_SenarSuspTotal", [](E &e, const Field &f) { estab(e).vlrSenarSuspTotal = conv::dinheiro(f); }},
};

using T = xml::TipoComItem;
const Coluna<T> kComercializacoes[] = {
    // The layout codes 1, 8, 9 are the component's values 0, 1, 2 (7 has no component value).
    {"ind_Com", [](T &t, const Field &f) {
         // Any other code, 7 included, throws and aborts the load of the whole event.
         switch (conv::inteiro(f)) {
         case 1: t.indCom = xml::icComProdRuralPJAgroindustria; break;
         case 8: t.indCom = xml::icComProdPAA; break;
         case 9: t.indCom = xml::icComProdMercadoExterno; break;
         default:
             throw Error(QStringLiteral("Indicativo de comercialização %1 não é aceito no R-2050 (use 1, 8 ou 9). Verifique!")
                             .arg(conv::texto(f)));
         }
     }},
    {"vlr_RecBruta", [](T &t, const Field &f) { t.vlrRecBruta = conv::dinheiro(f); }},
};

using P = xml::InfoProc2050Item;
// Only 1 maps to judicial, anything else to administrative; the query turns the stored code 2 into
// 1 and other codes into 0.
const Coluna<P> kProcessos[] = {
    {"tp_Proc", [](P &p, const Field &f) { p.tpProc = conv::inteiro(f) == 1 ? xml::tpJudicial : xml::tpAdministrativo; }},
    {"nr_Proc", [](P &p, const Field &f) { p.nrProc = conv::texto(f); }},
    {"cod_Susp", [](P &p, const Field &f) { p.codSusp = conv::texto(f); }},
    {"vlr_CPSusp", [](P &p, const Field &f) { p.vlrCPSusp = conv::dinheiro(f); }},
    {"vlr_RatSusp", [](P &p, const Field &f) { p.vlrRatSusp = conv::dinheiro(f); }},
    {"vlr_SenarSusp", [](P &p, const Field &f) { p.vlrSenarSusp = conv::dinheiro(f); }},
};

} // namespace

// The base class receives teR2050 as this component's event type.
TEvento2050::TEvento2050(const data::Database &db, qint64 pIdApuracaoReinf)
    : TEventoReinf(db, pIdApuracaoReinf, teR2050)
{
}

void TEvento2050::apurarEvento() { executarApuracao(QStringLiteral("GERAREVENTOR2050")); }

void TEvento2050::gerarEventoExclusao(qint64 pIdReinfEvento)
{
    // Runs the exclusion procedure for the single event pIdReinfEvento, whereas R-2010 generates
    // exclusions for its whole assessment.
    executarExclusao(QStringLiteral("GERAREVENTOEXCLUSAOR2050"), pIdReinfEvento);
}

void TEvento2050::enviar()
{
    // One row per pending R-2050 event of the assessment, ordered by event id, carrying the
    // reinf_2050 id needed to load it.
    const std::vector<Registro> linhas = pendentes(
        QStringLiteral("select s.id_reinf_2050, e.id_reinf_evento"
                       "  from pelix_fis.reinf_evento e"
                       "  join pelix_fis.reinf_2050 s on e.id_reinf_evento = s.id_reinf_evento"
                       " where e.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and e.tipo_evento = 'R2050'"
                       "   and e.situacao_rfb = 'NE'"
                       " order by e.id_reinf_evento"),
        {{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao}});
    // Each pending row is loaded by its reinf_2050 id; carregarDados clears the collection, so
    // each load holds a single event.
    enviarRegistros(linhas, [this](const Registro &r) { carregarDados(r.field(QStringLiteral("id_reinf_2050")).asInt64()); });
}

void TEvento2050::carregarDados(qint64 pIdReinf2050)
{
    const QVariantMap params{{QStringLiteral("id_reinf_2050"), pIdReinf2050}};
    // The header row of the reinf_2050 record, found only while its event is still in 'NE', read
    // through registroDoEvento with FIdEvento. vlr_RecBrutaTotal sums the same comercializacao
    // rows that fill tipoCom below, so it equals the sum of the entries' vlr_RecBruta.
    const Registro cab = registroDoEvento(
        QStringLiteral("select e.id_reinf_evento id, 0 tp_InscEstab, SO_NUMERO(em_2050.cgc) nr_InscEstab,"
                       "       (select coalesce(sum(c.valor_receita_bruta), 0) from pelix_fis.reinf_2050_comercializacao c"
                       "         where c.id_reinf_2050 = r.id_reinf_2050) vlr_RecBrutaTotal,"
                       "       r.valor_contribuicao vlr_CPApur, r.valor_contribuicao_gilrat vlr_RatApur,"
                       "       r.valor_contribuicao_senar vlr_SenarApur, ") +
            suspensoTotal("valor_contrib_suspensa") + QStringLiteral(" vlr_CPSuspTotal, ") +
            suspensoTotal("valor_contrib_suspensa_gilrat") + QStringLiteral(" vlr_RatSuspTotal, ") +
            suspensoTotal("valor_contrib_suspensa_senar") + QStringLiteral(" vlr_SenarSuspTotal") +
            QStringLiteral("  from pelix_fis.reinf_2050 r"
                           "  join pelix_fis.reinf_evento e on e.id_reinf_evento = r.id_reinf_evento"
                           "  join pelix_fis.reinf_apuracao a on a.id_reinf_apuracao = e.id_reinf_apuracao"
                           "  join pelix_fis.empresa em_2050 on em_2050.codigo_empresa = r.codigo_empresa"
                           " where r.id_reinf_2050 = :id_reinf_2050"
                           "   and e.situacao_rfb = 'NE'"),
        params, FIdEvento);

    // Cleared so the collection holds only this event.
    colecoes().R2050.Clear();
    E &e = colecoes().R2050.New().evtComProd;
    // The event id comes from the header row, not from pIdReinf2050, which identifies the
    // reinf_2050 record.
    preencherIdentificacao(cab.field(QStringLiteral("id")).asInt64(), e.Sequencial, e.ideEvento, e.ideContri);
    aplicarMapeamento(cab, e, kCabecalho);

    estab(e).tipoCom.Clear();
    // Commercialisations in id order; each becomes one tipoCom entry and keys its own process
    // query.
    const std::vector<Registro> comercializacoes = lerRegistros(
        db(),
        QStringLiteral("select c.id_reinf_2050_comercializacao,"
                       "       c.indicativo_comercializacao ind_Com,"
                       "       c.valor_receita_bruta vlr_RecBruta"
                       "  from pelix_fis.reinf_2050_comercializacao c"
                       " where c.id_reinf_2050 = :id_reinf_2050"
                       " order by c.id_reinf_2050_comercializacao"),
        params);
    for (const Registro &c : comercializacoes) {
        T &t = estab(e).tipoCom.New();
        aplicarMapeamento(c, t, kComercializacoes);
        // Cleared before filling so infoProc holds exactly this commercialisation's processes.
        t.infoProc.Clear();
        // Every process of the commercialisation is listed here, while the header totals from
        // suspensoTotal leave out indicator 92, so a process with that indicator appears in
        // infoProc without adding to the header totals.
        const std::vector<Registro> processos = lerRegistros(
            db(),
            QStringLiteral("select case pr.codigo_tipo_processo when 2 then 1 else 0 end tp_Proc,"
                           "       pr.numero_processo nr_Proc, ps.codigo_suspensao cod_Susp,"
                           "       p.valor_contrib_suspensa vlr_CPSusp, p.valor_contrib_suspensa_gilrat vlr_RatSusp,"
                           "       p.valor_contrib_suspensa_senar vlr_SenarSusp"
                           "  from pelix_fis.reinf_2050_processo p"
                           "  join pelix_fis.reinf_processo_suspensao ps on ps.id_reinf_processo_suspensao = p.id_reinf_processo_suspensao"
                           "  join pelix_fis.reinf_processo pr on pr.id_reinf_processo = ps.id_reinf_processo"
                           " where p.id_reinf_2050_comercializacao = :id"
                           " order by p.id_reinf_2050_processo"),
            {{QStringLiteral("id"), c.field(QStringLiteral("id_reinf_2050_comercializacao")).asInt64()}});
        for (const Registro &p : processos)
            aplicarMapeamento(p, t.infoProc.New(), kProcessos);
    }
}

} // namespace reinf::engine
