// R-2060.
#include "reinf/engine/TEvento2060.h"

#include "platform/core/Error.h"

namespace reinf::engine {

namespace {

using E = xml::EvtCPRB;
using data::Field;

xml::IdeEstab2060 &estab(E &e) { return e.infoCPRB.ideEstab; }

// Header values for the establishment. The three totals are sums the header query computes over
// the event's activities and processes.
const Coluna<E> kCabecalho[] = {
    // The SQL maps the stored type (1 CNPJ, 4 CNO) to the component's value.
    {"tp_InscEstab", [](E &e, const Field &f) { estab(e).tpInscEstab = static_cast<xml::TtpInsc>(conv::inteiro(f)); }},
    {"nr_InscEstab", [](E &e, const Field &f) { estab(e).nrInscEstab = conv::digitos(f); }},
    {"vlr_RecBrutaTotal", [](E &e, const Field &f) { estab(e).vlrRecBrutaTotal = conv::dinheiro(f); }},
    {"vlr_CPApurTotal", [](E &e, const Field &f) { estab(e).vlrCPApurTotal = conv::dinheiro(f); }},
    {"vlr_CPRBSuspTotal", [](E &e, const Field &f) { estab(e).vlrCPRBSuspTotal = conv::dinheiro(f); }},
};

using T = xml::TipoCodItem;
// vlr_ExcRecBruta and vlr_AdicRecBruta are not stored columns. The activity query sums the
// adjustments of type 0 and type 1 into them.
const Coluna<T> kAtividades[] = {
    {"cod_AtivEcon", [](T &t, const Field &f) { t.codAtivEcon = conv::digitos(f); }},
    {"vlr_RecBrutaAtiv", [](T &t, const Field &f) { t.vlrRecBrutaAtiv = conv::dinheiro(f); }},
    {"vlr_ExcRecBruta", [](T &t, const Field &f) { t.vlrExcRecBruta = conv::dinheiro(f); }},
    {"vlr_AdicRecBruta", [](T &t, const Field &f) { t.vlrAdicRecBruta = conv::dinheiro(f); }},
    {"vlr_CPRBapur", [](T &t, const Field &f) { t.vlrCPRBapur = conv::dinheiro(f); }},
};

using J = xml::TipoAjusteItem;
// A stored tipo_ajuste of 1 becomes an addition, and any other value, including 0, becomes a
// reduction. This matches the activity query, which sums type 1 as additions and type 0 as
// exclusions.
const Coluna<J> kAjustes[] = {
    {"tp_Ajuste", [](J &j, const Field &f) { j.tpAjuste = conv::inteiro(f) == 1 ? xml::taAcrescimo : xml::taReducao; }},
    // The stored code counts from 1, the component's values from 0.
    {"cod_Ajuste", [](J &j, const Field &f) {
         // For example, a stored 11 maps to ordinal 10, while 0 or 12 throws and shows the field's
         // raw text.
         const int v = conv::inteiro(f);
         if (v < 1 || v > 11)
             throw Error(QStringLiteral("Código de ajuste %1 não é aceito no R-2060 (use de 1 a 11). Verifique!").arg(conv::texto(f)));
         j.codAjuste = static_cast<xml::TCodigoAjuste>(v - 1);
     }},
    {"vlr_Ajuste", [](J &j, const Field &f) { j.vlrAjuste = conv::dinheiro(f); }},
    {"desc_Ajuste", [](J &j, const Field &f) { j.descAjuste = conv::texto(f); }},
    {"dt_Ajuste", [](J &j, const Field &f) { j.dtAjuste = conv::periodo(f); }},
};

using P = xml::InfoProc2060Item;
const Coluna<P> kProcessos[] = {
    {"tp_Proc", [](P &p, const Field &f) { p.tpProc = conv::inteiro(f) == 1 ? xml::tpJudicial : xml::tpAdministrativo; }},
    {"nr_Proc", [](P &p, const Field &f) { p.nrProc = conv::texto(f); }},
    {"cod_Susp", [](P &p, const Field &f) { p.codSusp = conv::texto(f); }},
    {"vlr_CPRBSusp", [](P &p, const Field &f) { p.vlrCPRBSusp = conv::dinheiro(f); }},
};

} // namespace

// Registers this object as the R-2060 kind with the base class.
TEvento2060::TEvento2060(const data::Database &db, qint64 pIdApuracaoReinf)
    : TEventoReinf(db, pIdApuracaoReinf, teR2060)
{
}

// The base class runs the package routine that generates the R-2060 events.
void TEvento2060::apurarEvento() { executarApuracao(QStringLiteral("GERAREVENTOR2060")); }

void TEvento2060::gerarEventoExclusao(qint64 pIdReinfEvento)
{
    // Hands the authorised event id to the package routine that builds its exclusion.
    executarExclusao(QStringLiteral("GERAREVENTOEXCLUSAOR2060"), pIdReinfEvento);
}

void TEvento2060::enviar()
{
    // Selects this assessment's R-2060 events in 'NE' that have a REINF_2060 row, oldest event
    // first.
    const std::vector<Registro> linhas = pendentes(
        QStringLiteral("select s.id_reinf_2060, e.id_reinf_evento"
                       "  from pelix_fis.reinf_evento e"
                       "  join pelix_fis.reinf_2060 s on e.id_reinf_evento = s.id_reinf_evento"
                       " where e.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and e.tipo_evento = 'R2060'"
                       "   and e.situacao_rfb = 'NE'"
                       " order by e.id_reinf_evento"),
        {{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao}});
    // Loads each pending row by its REINF_2060 id.
    enviarRegistros(linhas, [this](const Registro &r) { carregarDados(r.field(QStringLiteral("id_reinf_2060")).asInt64()); });
}

void TEvento2060::carregarDados(qint64 pIdReinf2060)
{
    // Bound into the header and activity queries. In the header, a row is used only when its event
    // is 'NE'. Stored tipo_inscricao 4 becomes 2, and any other value becomes 0. Each total is 0
    // when there are no rows, because of coalesce. The suspended total skips suspensions whose
    // codigo_indicativo_suspensao is 92.
    const QVariantMap params{{QStringLiteral("id_reinf_2060"), pIdReinf2060}};
    // A CNO establishment (type 4) is identified by the construction's own number, not by the
    // company's CNPJ.
    const Registro cab = registroDoEvento(
        QStringLiteral("select e.id_reinf_evento id,"
                       "       case r.tipo_inscricao when 4 then 2 else 0 end tp_InscEstab,"
                       "       case when r.tipo_inscricao = 4 then SO_NUMERO(r.numero_inscricao)"
                       "            else SO_NUMERO(em_2060.cgc) end nr_InscEstab,"
                       "       (select coalesce(sum(t.valor_receita_atividade), 0) from pelix_fis.reinf_2060_atividade t"
                       "         where t.id_reinf_2060 = r.id_reinf_2060) vlr_RecBrutaTotal,"
                       "       (select coalesce(sum(t.valor_contrib_receita_bruta), 0) from pelix_fis.reinf_2060_atividade t"
                       "         where t.id_reinf_2060 = r.id_reinf_2060) vlr_CPApurTotal,"
                       "       (select coalesce(sum(p.valor_contribuicao_suspensa), 0)"
                       "          from pelix_fis.reinf_2060_processo p"
                       "          join pelix_fis.reinf_2060_atividade t on t.id_reinf_2060_atividade = p.id_reinf_2060_atividade"
                       "          join pelix_fis.reinf_processo_suspensao ps on ps.id_reinf_processo_suspensao = p.id_reinf_processo_suspensao"
                       "         where t.id_reinf_2060 = r.id_reinf_2060"
                       "           and ps.codigo_indicativo_suspensao <> 92) vlr_CPRBSuspTotal"
                       "  from pelix_fis.reinf_2060 r"
                       "  join pelix_fis.empresa em_2060 on em_2060.codigo_empresa = r.codigo_empresa"
                       "  left join pelix_fis.reinf_evento e on e.id_reinf_evento = r.id_reinf_evento"
                       "   and e.id_reinf_apuracao = r.id_reinf_apuracao"
                       " where r.id_reinf_2060 = :id_reinf_2060"
                       "   and e.situacao_rfb = 'NE'"),
        params, FIdEvento);

    // Clearing first leaves only this one R-2060 in the collection.
    colecoes().R2060.Clear();
    E &e = colecoes().R2060.New().evtCPRB;
    preencherIdentificacao(cab.field(QStringLiteral("id")).asInt64(), e.Sequencial, e.ideEvento, e.ideContri);
    // Runs after preencherIdentificacao, so the establishment block is filled into an event that
    // already carries its identification.
    aplicarMapeamento(cab, e, kCabecalho);

    // The list is cleared before the activity rows are appended, so it holds only this load's
    // activities.
    estab(e).tipoCod.Clear();
    // Each activity carries its adjustment sums as separate columns. For example, adjustments of
    // 200.00 with type 0 and 50.00 with type 1 give an exclusion of 200.00 and an addition of
    // 50.00.
    const std::vector<Registro> atividades = lerRegistros(
        db(),
        QStringLiteral("select t.id_reinf_2060_atividade, t.codigo_atividade_economica cod_AtivEcon,"
                       "       t.valor_receita_atividade vlr_RecBrutaAtiv,"
                       "       (select coalesce(sum(j.valor_ajuste), 0) from pelix_fis.reinf_2060_ajuste j"
                       "         where j.id_reinf_2060_atividade = t.id_reinf_2060_atividade and j.tipo_ajuste = 0) vlr_ExcRecBruta,"
                       "       (select coalesce(sum(j.valor_ajuste), 0) from pelix_fis.reinf_2060_ajuste j"
                       "         where j.id_reinf_2060_atividade = t.id_reinf_2060_atividade and j.tipo_ajuste = 1) vlr_AdicRecBruta,"
                       "       t.valor_contrib_receita_bruta vlr_CPRBapur"
                       "  from pelix_fis.reinf_2060_atividade t"
                       " where t.id_reinf_2060 = :id_reinf_2060"
                       " order by t.id_reinf_2060_atividade"),
        params);
    for (const Registro &a : atividades) {
        T &t = estab(e).tipoCod.New();
        // Mapping must run first, because the base below reads the three mapped amounts. For
        // example, 1000.00 + 50.00 - 200.00 gives 850.00.
        aplicarMapeamento(a, t, kAtividades);
        // Exact: revenue plus additions minus exclusions.
        t.vlrBcCPRB = t.vlrRecBrutaAtiv + t.vlrAdicRecBruta - t.vlrExcRecBruta;
        // The activity id is bound into both child queries below, the adjustments and the
        // processes.
        const QVariantMap pa{{QStringLiteral("id"), a.field(QStringLiteral("id_reinf_2060_atividade")).asInt64()}};

        t.tipoAjuste.Clear();
        // Adjustments are appended in the order of their own ids.
        for (const Registro &j : lerRegistros(db(),
                                              QStringLiteral("select j.tipo_ajuste tp_Ajuste, j.codigo_ajuste cod_Ajuste,"
                                                             "       j.valor_ajuste vlr_Ajuste, j.descricao_ajuste desc_Ajuste,"
                                                             "       j.data_ajuste dt_Ajuste"
                                                             "  from pelix_fis.reinf_2060_ajuste j"
                                                             " where j.id_reinf_2060_atividade = :id"
                                                             " order by j.id_reinf_2060_ajuste"),
                                              pa))
            aplicarMapeamento(j, t.tipoAjuste.New(), kAjustes);

        t.infoProc.Clear();
        // The processes of this activity are appended in the order of their process-link ids.
        for (const Registro &p : lerRegistros(
                 db(),
                 QStringLiteral("select case pr.codigo_tipo_processo when 2 then 1 else 0 end tp_Proc,"
                                "       pr.numero_processo nr_Proc, ps.codigo_suspensao cod_Susp,"
                                "       p.valor_contribuicao_suspensa vlr_CPRBSusp"
                                "  from pelix_fis.reinf_2060_processo p"
                                "  join pelix_fis.reinf_processo_suspensao ps on ps.id_reinf_processo_suspensao = p.id_reinf_processo_suspensao"
                                "  join pelix_fis.reinf_processo pr on pr.id_reinf_processo = ps.id_reinf_processo"
                                " where p.id_reinf_2060_atividade = :id"
                                " order by p.id_reinf_2060_processo"),
                 pa))
            aplicarMapeamento(p, t.infoProc.New(), kProcessos);
    }
}

} // namespace reinf::engine
