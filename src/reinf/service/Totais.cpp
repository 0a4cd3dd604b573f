// The module's totals by revenue code, computed by aggregate queries over the assessment's rows
// with the codes of the one revenue-code table, and compared with the kept returns.
#include "reinf/service/Totais.h"

#include "database/CodigosReceita.h"
#include "platform/data/Query.h"

#include <map>
#include <set>
#include <tuple>

namespace reinf::service {

using database::Parcela;

namespace {

// The amounts of a kind's query: which column holds the base, value and suspended value of
// each revenue code. A suspended column of "" means none.
struct ColunasParcela {
    // Which component of the kind these columns total; it is passed to nomeParcela for the line's
    // label and to codigoReceita to choose the code.
    Parcela parcela;
    // An empty name reads as zero through moneyOf; in the 2000 series it also makes conferencia
    // drop the base, so only the principal withholding of R-2010 carries one.
    const char *base;
    const char *valor;
    const char *suspenso;
};

// One aggregate query per kind, each giving id_reinf_evento, inscricao, natureza and exterior
// (1 for a beneficiary abroad) besides its amounts; rows of the assessment only.
struct ConsultaTipo {
    // Event kind as stored in LinhaTotal::tipoEvento, e.g. "R2010"; codigoReceita also takes it to
    // choose the revenue code.
    const char *tipo;
    // Chooses which amounts make a line worth totalling (base or value here, value or suspension
    // otherwise) and whether a missing base column drops the base.
    bool serie4000;
    // A width of 0 leaves the inscription empty, so every row of that kind merges under an empty
    // inscription.
    int largura;                       // digits of the inscription as the event sends it
    // Each statement binds :id and returns id_reinf_evento, inscricao, natureza and exterior, plus
    // every alias named in its parcelas.
    const char *sql;
    // Each result row gives one line per entry; the R2050 and R2055 entries share one base column
    // across CP, GILRAT and SENAR.
    std::vector<ColunasParcela> parcelas;
};

// Per-item sums of the values a process kept from being withheld ('P' principal, 'A' additional).
#define REINF_PROCESSOS_ITEM(alias, tipo)                                                                   \
    " left join (select x.sequencial_item_entrada, sum(x.valor) valor from pelix_mat.item_entrada_processo x" \
    "             where x.tipo = '" tipo "' group by x.sequencial_item_entrada) " alias                       \
    "   on " alias ".sequencial_item_entrada = ie.sequencial_item_entrada"

// R-4010 and R-4020: the supplier's entity names the beneficiary; abroad as the loader decides.
#define REINF_BENEFICIARIO(tabela)                                                                          \
    "  from pelix_fis." tabela " r"                                                                       \
    "  join pelix_mat.fornecedor f on f.codigo_fornecedor = r.codigo_fornecedor"                            \
    "  left join pelix_ven.entidade ent on ent.id_entidade = f.id_entidade"                                 \
    "  left join pelix_fis.pais pa on pa.id_pais = ent.id_pais"                                             \
    " where r.id_reinf_apuracao = :id"                                                                      \
    " group by r.id_reinf_evento, ent.cpf_cnpj, r.codigo_natureza_rendimento, ent.uf, pa.codigo_siscomex"

// 1 only when the entity's state is null or 'EX' and its country has a SISCOMEX code; a foreign
// state mark with no country code still gives 0.
#define REINF_EXTERIOR " case when coalesce(ent.uf, 'EX') = 'EX' and pa.codigo_siscomex is not null then 1 else 0 end exterior"

// Built on the first call as a function-local static and then shared read-only; conferencia runs
// the entries in this order, which sets the order of its result.
const std::vector<ConsultaTipo> &consultas()
{
    static const std::vector<ConsultaTipo> t = {
        {"R2010", false, 14,
         "select st.id_reinf_evento, SO_NUMERO(f.cgc) inscricao, 0 natureza, 0 exterior,"
         "       sum(ie.prev_base_calculo) base,"
         "       sum(ie.prev_retencao_principal - coalesce(ie.prev_retencao_subcontratado, 0)) principal,"
         "       sum(coalesce(iep.valor, 0)) principal_susp,"
         "       sum(ie.prev_retencao_adicional) adicional, sum(coalesce(iea.valor, 0)) adicional_susp"
         "  from pelix_fis.reinf_servicos_tomados st"
         "  join pelix_mat.item_entrada ie on ie.sequencial_item_entrada = st.sequencial_item_entrada"
         "  join pelix_mat.nota_entrada ne on ne.sequencial_nota_entrada = ie.sequencial_nota_entrada"
         "  join pelix_mat.fornecedor f on f.codigo_fornecedor = ne.codigo_fornecedor" REINF_PROCESSOS_ITEM("iep", "P")
             REINF_PROCESSOS_ITEM("iea", "A") " where st.id_reinf_apuracao = :id"
         " group by st.id_reinf_evento, ne.codigo_empresa, f.cgc",
         {{Parcela::RetencaoPrincipal, "base", "principal", "principal_susp"},
          {Parcela::RetencaoAdicional, "", "adicional", "adicional_susp"}}},
        // Suspended totals leave out indicator 92 (a process that suspends nothing), as the event does.
        {"R2050", false, 0,
         "select r.id_reinf_evento, '' inscricao, 0 natureza, 0 exterior,"
         "       (select coalesce(sum(c.valor_receita_bruta), 0) from pelix_fis.reinf_2050_comercializacao c"
         "         where c.id_reinf_2050 = r.id_reinf_2050) base,"
         "       r.valor_contribuicao cp, r.valor_contribuicao_gilrat gilrat, r.valor_contribuicao_senar senar,"
         "       coalesce(s.cp, 0) cp_susp, coalesce(s.gilrat, 0) gilrat_susp, coalesce(s.senar, 0) senar_susp"
         "  from pelix_fis.reinf_2050 r"
         "  left join (select c.id_reinf_2050, sum(p.valor_contrib_suspensa) cp,"
         "                    sum(p.valor_contrib_suspensa_gilrat) gilrat, sum(p.valor_contrib_suspensa_senar) senar"
         "               from pelix_fis.reinf_2050_processo p"
         "               join pelix_fis.reinf_2050_comercializacao c"
         "                 on c.id_reinf_2050_comercializacao = p.id_reinf_2050_comercializacao"
         "               join pelix_fis.reinf_processo_suspensao ps"
         "                 on ps.id_reinf_processo_suspensao = p.id_reinf_processo_suspensao"
         "              where ps.codigo_indicativo_suspensao <> 92"
         "              group by c.id_reinf_2050) s on s.id_reinf_2050 = r.id_reinf_2050"
         " where r.id_reinf_apuracao = :id",
         {{Parcela::Contribuicao, "base", "cp", "cp_susp"},
          {Parcela::Gilrat, "base", "gilrat", "gilrat_susp"},
          {Parcela::Senar, "base", "senar", "senar_susp"}}},
        {"R2055", false, 0,
         "select r.id_reinf_evento, '' inscricao, 0 natureza, 0 exterior, sum(a.valor_receita_bruta) base,"
         "       sum(a.valor_contribuicao) cp, sum(a.valor_contribuicao_gilrat) gilrat,"
         "       sum(a.valor_contribuicao_senar) senar, sum(coalesce(s.cp, 0)) cp_susp,"
         "       sum(coalesce(s.gilrat, 0)) gilrat_susp, sum(coalesce(s.senar, 0)) senar_susp"
         "  from pelix_fis.reinf_2055 r"
         "  join pelix_fis.reinf_2055_aquisicao a on a.id_reinf_2055 = r.id_reinf_2055"
         "  left join (select p.id_reinf_2055_aquisicao, sum(p.valor_contrib_suspensa) cp,"
         "                    sum(p.valor_contrib_suspensa_gilrat) gilrat, sum(p.valor_contrib_suspensa_senar) senar"
         "               from pelix_fis.reinf_2055_processo p group by p.id_reinf_2055_aquisicao) s"
         "    on s.id_reinf_2055_aquisicao = a.id_reinf_2055_aquisicao"
         " where r.id_reinf_apuracao = :id"
         " group by r.id_reinf_2055, r.id_reinf_evento",
         {{Parcela::Contribuicao, "base", "cp", "cp_susp"},
          {Parcela::Gilrat, "base", "gilrat", "gilrat_susp"},
          {Parcela::Senar, "base", "senar", "senar_susp"}}},
        {"R2060", false, 0,
         "select r.id_reinf_evento, '' inscricao, 0 natureza, 0 exterior, sum(at.valor_receita_atividade) base,"
         "       sum(at.valor_contrib_receita_bruta) cprb, sum(coalesce(s.susp, 0)) cprb_susp"
         "  from pelix_fis.reinf_2060 r"
         "  join pelix_fis.reinf_2060_atividade at on at.id_reinf_2060 = r.id_reinf_2060"
         "  left join (select p.id_reinf_2060_atividade, sum(p.valor_contribuicao_suspensa) susp"
         "               from pelix_fis.reinf_2060_processo p"
         "               join pelix_fis.reinf_processo_suspensao ps"
         "                 on ps.id_reinf_processo_suspensao = p.id_reinf_processo_suspensao"
         "              where ps.codigo_indicativo_suspensao <> 92"
         "              group by p.id_reinf_2060_atividade) s on s.id_reinf_2060_atividade = at.id_reinf_2060_atividade"
         " where r.id_reinf_apuracao = :id"
         " group by r.id_reinf_2060, r.id_reinf_evento",
         {{Parcela::Cprb, "base", "cprb", "cprb_susp"}}},
        {"R4010", true, 11,
         "select r.id_reinf_evento, SO_NUMERO(coalesce(ent.cpf_cnpj, '0')) inscricao,"
         "       r.codigo_natureza_rendimento natureza," REINF_EXTERIOR ","
         "       sum(r.rendimento_tributavel) base_ir, sum(r.valor_ir) valor_ir" REINF_BENEFICIARIO("reinf_4010"),
         {{Parcela::IR, "base_ir", "valor_ir", ""}}},
        {"R4020", true, 14,
         "select r.id_reinf_evento, SO_NUMERO(coalesce(ent.cpf_cnpj, '0')) inscricao,"
         "       r.codigo_natureza_rendimento natureza," REINF_EXTERIOR ","
         "       sum(r.base_ir) base_ir, sum(r.valor_ir) valor_ir,"
         "       sum(r.base_agregado) base_agregado, sum(r.valor_agregado) valor_agregado,"
         "       sum(r.base_csll) base_csll, sum(r.valor_csll) valor_csll,"
         "       sum(r.base_cofins) base_cofins, sum(r.valor_cofins) valor_cofins,"
         "       sum(r.base_pis_pasep) base_pp, sum(r.valor_pis_pasep) valor_pp" REINF_BENEFICIARIO("reinf_4020"),
         {{Parcela::IR, "base_ir", "valor_ir", ""},
          {Parcela::Agregado, "base_agregado", "valor_agregado", ""},
          {Parcela::CSLL, "base_csll", "valor_csll", ""},
          {Parcela::COFINS, "base_cofins", "valor_cofins", ""},
          {Parcela::PP, "base_pp", "valor_pp", ""}}},
        {"R4040", true, 0,
         "select r.id_reinf_evento, '' inscricao, r.codigo_natureza_rendimento natureza, 0 exterior,"
         "       sum(r.valor_base_ir) base_ir, sum(r.valor_ir) valor_ir"
         "  from pelix_fis.reinf_4040 r where r.id_reinf_apuracao = :id"
         " group by r.id_reinf_evento, r.codigo_natureza_rendimento",
         {{Parcela::IR, "base_ir", "valor_ir", ""}}},
        {"R4080", true, 14,
         "select r.id_reinf_evento, SO_NUMERO(coalesce(ent.cpf_cnpj, '0')) inscricao,"
         "       r.codigo_natureza_rendimento natureza, 0 exterior,"
         "       sum(r.valor_base_ir) base_ir, sum(r.valor_ir) valor_ir"
         "  from pelix_fis.reinf_4080 r"
         "  left join pelix_ven.entidade ent on ent.id_entidade = r.id_entidade_fonte_pagadora"
         " where r.id_reinf_apuracao = :id"
         " group by r.id_reinf_evento, ent.cpf_cnpj, r.codigo_natureza_rendimento",
         {{Parcela::IR, "base_ir", "valor_ir", ""}}},
    };
    return t;
}

#undef REINF_PROCESSOS_ITEM
#undef REINF_BENEFICIARIO
#undef REINF_EXTERIOR

// Decided by the kind's name alone, so it also covers R4099 and the kinds read back from
// REINF_TOTAL, which have no ConsultaTipo entry.
bool serie4000(const QString &tipo) { return tipo.startsWith(QLatin1String("R40")); }

// Event, code, nature and provider/beneficiary: what one total is of.
using Chave = std::tuple<qint64, QString, qint64, QString>;

// The first line of a key is stored whole; later ones add value and suspension, and add base only
// when they carry one. E.g. a kept line without a base plus one with base 10 ends with base 10. A
// key that never had a base stays without one. Other fields, such as parcela, keep the first
// line's.
void acumular(std::map<Chave, LinhaTotal> &m, const LinhaTotal &l, const Chave &k)
{
    auto [it, novo] = m.try_emplace(k, l);
    if (novo)
        return;
    LinhaTotal &x = it->second;
    if (l.base)
        x.base = x.base.value_or(Money()) + *l.base;
    x.valor += l.valor;
    x.suspenso += l.suspenso;
}

// The map sorts keys by event, code, nature, then inscription, so each caller also keeps an ordem
// vector to return lines in first-seen order.
Chave chaveDe(const LinhaTotal &l) { return {l.idEvento, l.codigoReceita, l.natureza, l.inscricao}; }

// An empty column name gives a zero Money without reading the query, so a kind with no suspended
// column reads as zero suspension.
Money moneyOf(const data::Query &q, const char *coluna)
{
    return *coluna ? q.field(QString::fromLatin1(coluna)).asMoney() : Money();
}

} // namespace

// Reads the assessment's tax classification once, then runs each kind's query and splits each row
// into one line per parcel. Zero lines are dropped, and so are lines with no revenue code, which
// are reported through avisos when it is given. Lines with equal keys are summed, and the result
// keeps the order in which their keys first appeared.
std::vector<LinhaTotal> Totais::conferencia(qint64 idApuracao, std::vector<AvisoTotal> *avisos)
{
    // Classification 85 changes the code codigoReceita chooses; any other value, spaces aside,
    // counts as false.
    const bool classTrib85 =
        m_db.scalar(QStringLiteral("select classificacao_tributaria from pelix_fis.reinf_apuracao"
                                   " where id_reinf_apuracao = :id"),
                    {{QStringLiteral("id"), idApuracao}})
            .toString()
            .trimmed() == QLatin1String("85");
    std::map<Chave, LinhaTotal> soma;
    std::vector<Chave> ordem;
    for (const ConsultaTipo &c : consultas()) {
        // A fresh query per kind, so each statement binds its own :id.
        data::Query q(m_db);
        q.setSql(QString::fromLatin1(c.sql));
        q.setParam(QStringLiteral("id"), idApuracao);
        for (q.open(); !q.eof(); q.next()) {
            // Fields shared by all parcels of this row; each parcel starts from a copy of them.
            LinhaTotal base;
            base.idEvento = q.field(QStringLiteral("id_reinf_evento")).asInt64();
            base.tipoEvento = QString::fromLatin1(c.tipo);
            base.natureza = q.field(QStringLiteral("natureza")).asInt64();
            // Padded on the left to the kind's width, e.g. "1234567890" under R4010's 11 gives
            // "01234567890". A value that parses as 0 leaves the inscription empty, so such rows
            // merge under one key.
            const QString insc = q.field(QStringLiteral("inscricao")).asString().trimmed();
            // The events leave out a beneficiary without a number (R-4010 "0").
            if (c.largura > 0 && insc.toLongLong() != 0)
                base.inscricao = insc.rightJustified(c.largura, u'0');
            // The abroad flag only steers the choice of code; it is not part of the key.
            const bool exterior = q.field(QStringLiteral("exterior")).asInt64() == 1;
            for (const ColunasParcela &p : c.parcelas) {
                // A copy per parcel lets one row give several lines; e.g. an R4020 row gives up to
                // five (IR, agregado, CSLL, COFINS, PIS/PASEP).
                LinhaTotal l = base;
                l.parcela = database::nomeParcela(p.parcela);
                // The base is always set here, zero when the parcel has no base column, so the
                // zero test that follows can dereference it; 2000-series parcels without a base
                // column drop it further down.
                l.base = moneyOf(q, p.base);
                l.valor = moneyOf(q, p.valor);
                l.suspenso = moneyOf(q, p.suspenso);
                // The authority totals a 2000 code with a value and a 4000 one with a base or a value.
                if (c.serie4000 ? (l.base->isZero() && l.valor.isZero()) : (l.valor.isZero() && l.suspenso.isZero()))
                    continue;
                // Lines skipped by the zero test never reach this lookup, so they raise no
                // warning. The lookup takes kind, parcel, nature, abroad flag and classification
                // 85.
                const auto codigo = database::codigoReceita(l.tipoEvento, p.parcela, l.natureza, exterior, classTrib85);
                // A line without a code is never counted. Its warning names the nature's
                // description, or "desconhecida" when the table has none, together with the value
                // left out.
                if (!codigo) {
                    if (avisos) {
                        // One extra query for each warning, run only when the caller asked for
                        // warnings.
                        const QString nome =
                            m_db.scalar(QStringLiteral("select descricao from pelix_fis.natureza_rendimentos"
                                                       " where codigo_natureza_rendimento = :n"),
                                        {{QStringLiteral("n"), l.natureza}})
                                .toString();
                        avisos->push_back({l.idEvento, l.tipoEvento,
                                           QStringLiteral("A natureza de rendimento %1 (%2) não tem código de receita "
                                                          "para %3 %4 nas tabelas; o valor %5 não foi totalizado.")
                                               .arg(l.natureza)
                                               .arg(nome.isEmpty() ? QStringLiteral("desconhecida") : nome, l.tipoEvento,
                                                    l.parcela, l.valor.toDisplayString())});
                    }
                    continue;
                }
                l.codigoReceita = codigo->codigo;
                // R-2010's base goes with its principal withholding only (the return's RTom).
                if (!c.serie4000 && !*p.base)
                    l.base.reset();
                const Chave k = chaveDe(l);
                // Checked before acumular inserts the key, so ordem holds each key once, in
                // first-seen order.
                if (!soma.count(k))
                    ordem.push_back(k);
                acumular(soma, l, k);
            }
        }
    }
    // Lines come out in the order their keys first appeared, not in the map's sorted order.
    std::vector<LinhaTotal> out;
    for (const Chave &k : ordem)
        out.push_back(soma.at(k));
    return out;
}

// Reads the totals REINF_TOTAL kept for the assessment, ordered by event and then row id, and sums
// rows that share event, code, nature and inscription into one line. Unlike conferencia, parcela
// stays empty and a null base stays absent, which tells conciliar not to compare that base.
std::vector<LinhaTotal> Totais::daReceita(qint64 idApuracao)
{
    data::Query q(m_db);
    q.setSql(QStringLiteral("select t.id_reinf_evento, t.tipo_evento, t.codigo_receita, t.codigo_natureza_rendimento,"
                            "       t.inscricao, t.valor_base, t.valor, t.valor_suspenso"
                            "  from pelix_fis.reinf_total t"
                            " where t.id_reinf_apuracao = :id"
                            " order by t.id_reinf_evento, t.id_reinf_total"));
    q.setParam(QStringLiteral("id"), idApuracao);
    std::map<Chave, LinhaTotal> soma;
    std::vector<Chave> ordem;
    for (q.open(); !q.eof(); q.next()) {
        LinhaTotal l;
        l.idEvento = q.field(QStringLiteral("id_reinf_evento")).asInt64();
        l.tipoEvento = q.field(QStringLiteral("tipo_evento")).asString().trimmed();
        l.codigoReceita = q.field(QStringLiteral("codigo_receita")).asString().trimmed();
        l.natureza = q.field(QStringLiteral("codigo_natureza_rendimento")).asInt64();
        l.inscricao = q.field(QStringLiteral("inscricao")).asString().trimmed();
        // A null base stays absent rather than zero, and acumular then adds only the bases that
        // are present.
        const data::Field base = q.field(QStringLiteral("valor_base"));
        if (!base.isNull())
            l.base = base.asMoney();
        l.valor = q.field(QStringLiteral("valor")).asMoney();
        l.suspenso = q.field(QStringLiteral("valor_suspenso")).asMoney();
        const Chave k = chaveDe(l);
        if (!soma.count(k))
            ordem.push_back(k);
        acumular(soma, l, k);
    }
    std::vector<LinhaTotal> out;
    for (const Chave &k : ordem)
        out.push_back(soma.at(k));
    return out;
}

// Drops event and inscription, and nature outside the 4000 series, then sums lines that share kind
// and code. E.g. two R2010 lines of code X from different providers become one. Kind and code
// share the key's text slot as "R2010|X", so equal codes of different kinds stay apart.
std::vector<LinhaTotal> Totais::porCodigo(const std::vector<LinhaTotal> &linhas)
{
    std::map<Chave, LinhaTotal> soma;
    std::vector<Chave> ordem;
    // Taken by value, so the fields cleared below are cleared on copies only.
    for (LinhaTotal l : linhas) {
        l.idEvento = 0;
        l.inscricao.clear();
        l.natureza = serie4000(l.tipoEvento) ? l.natureza : 0;
        const Chave k{0, l.tipoEvento + u'|' + l.codigoReceita, l.natureza, {}};
        if (!soma.count(k))
            ordem.push_back(k);
        acumular(soma, l, k);
    }
    std::vector<LinhaTotal> out;
    for (const Chave &k : ordem)
        out.push_back(soma.at(k));
    return out;
}

// Builds the conference report with its warnings, reads the kept totals and return headers, then
// compares in two passes. First each event's lines are compared with its own return. Then each
// series' period sums are compared with its latest closing. Keys that differ in the first pass let
// the second pass blame a closing difference on the events that already differ.
Conciliacao Totais::conciliar(qint64 idApuracao)
{
    Conciliacao c;
    c.modulo = conferencia(idApuracao, &c.avisos);
    const std::vector<LinhaTotal> receita = daReceita(idApuracao);

    // The kept returns of the assessment's events: situation and message, by event.
    struct Cabecalho {
        QString tipo, situacao, mensagem;
    };
    // One header per event; a second row for the same event overwrites the first.
    std::map<qint64, Cabecalho> retornos;
    {
        data::Query q(m_db);
        q.setSql(QStringLiteral("select id_reinf_evento, tipo_evento, situacao, mensagem"
                                "  from pelix_fis.reinf_total_retorno where id_reinf_apuracao = :id"));
        q.setParam(QStringLiteral("id"), idApuracao);
        for (q.open(); !q.eof(); q.next())
            retornos[q.field(QStringLiteral("id_reinf_evento")).asInt64()] = {
                q.field(QStringLiteral("tipo_evento")).asString().trimmed(),
                q.field(QStringLiteral("situacao")).asString().trimmed(),
                q.field(QStringLiteral("mensagem")).asString()};
    }
    // R2099 and R4099 are the closings; their totals stay out of the per-event pass and are read
    // by the period pass.
    const auto fechamento = [](const QString &t) { return t == QLatin1String("R2099") || t == QLatin1String("R4099"); };

    // 1. Each event against its own return.
    std::map<Chave, std::pair<LinhaTotal, LinhaTotal>> porEvento;   // module, authority
    // Only returns whose totals were read are compared; the others are named below.
    std::map<qint64, std::set<QString>> semTotais;   // event -> codes the module totalled
    // Only module lines whose event has a kept return take part. Situation "L" enters the line for
    // comparison, "S" only records its code for the note below, and any other situation leaves it
    // out here.
    for (const LinhaTotal &l : c.modulo) {
        const auto r = retornos.find(l.idEvento);
        if (r == retornos.end())
            continue;
        if (r->second.situacao == QLatin1String("L"))
            porEvento[chaveDe(l)].first = l;
        else if (r->second.situacao == QLatin1String("S"))
            semTotais[l.idEvento].insert(l.codigoReceita);
    }
    // One difference per event whose return has no totals, listing the codes the module found, in
    // the set's sorted order.
    for (const auto &[evento, codigos] : semTotais)
        c.diferencas.push_back({QStringLiteral("R-9001/R-9005"), evento, retornos.at(evento).tipo, {}, 0, {},
                                QStringLiteral("retorno"), {}, {},
                                QStringLiteral("O retorno do evento não traz totais, mas o módulo apurou os códigos %1.")
                                    .arg(QStringList(codigos.begin(), codigos.end()).join(QStringLiteral(", "))),
                                {evento}});
    // The authority's line fills the second slot of the same key. A key found on one side only
    // keeps a default line on the other side, whose value and suspension compare as zeros.
    for (const LinhaTotal &l : receita)
        if (!fechamento(l.tipoEvento))
            porEvento[chaveDe(l)].second = l;
    std::set<Chave> divergentes;
    // Compares base, value and suspension of one pair and records one difference per unequal
    // field; the base counts only when the authority gave one. Labels come from the module line
    // unless its kind is empty, as for a code only the authority totalled. Returns whether
    // anything differed.
    const auto comparar = [&](const QString &onde, const LinhaTotal &m, const LinhaTotal &r, qint64 evento,
                              std::vector<qint64> eventos) {
        const LinhaTotal &ref = m.tipoEvento.isEmpty() ? r : m;
        const struct { const char *campo; Money a, b; bool conta; } campos[] = {
            {"base", m.base.value_or(Money()), r.base.value_or(Money()), r.base.has_value()},
            {"valor", m.valor, r.valor, true},
            {"suspenso", m.suspenso, r.suspenso, true},
        };
        bool algum = false;
        for (const auto &f : campos) {
            if (!f.conta || f.a == f.b)
                continue;
            algum = true;
            c.diferencas.push_back({onde, evento, ref.tipoEvento, ref.codigoReceita, ref.natureza, ref.inscricao,
                                    QString::fromLatin1(f.campo), f.a, f.b,
                                    QStringLiteral("%1 do código %2: módulo %3, Receita %4")
                                        .arg(QString::fromLatin1(f.campo), ref.codigoReceita, f.a.toDisplayString(),
                                             f.b.toDisplayString()),
                                    std::move(eventos)});
            // The list was moved into the difference just recorded, so it is copied back and the
            // next unequal field gets the same events.
            eventos = c.diferencas.back().eventos;
        }
        return algum;
    };
    // Each key that differs here is kept in divergentes for the closing pass.
    for (const auto &[k, par] : porEvento) {
        const qint64 evento = std::get<0>(k);
        if (comparar(QStringLiteral("R-9001/R-9005"), par.first, par.second, evento, {evento}))
            divergentes.insert(k);
    }
    // Each return in situation "E" becomes a difference of its own with the stored message, under
    // R-9011 or R-9015 for a closing and R-9001/R-9005 otherwise.
    for (const auto &[evento, cab] : retornos)
        if (cab.situacao == QLatin1String("E"))
            c.diferencas.push_back({fechamento(cab.tipo) ? (cab.tipo == QLatin1String("R2099") ? QStringLiteral("R-9011")
                                                                                                 : QStringLiteral("R-9015"))
                                                         : QStringLiteral("R-9001/R-9005"),
                                    evento, cab.tipo, {}, 0, {}, QStringLiteral("retorno"), {}, {}, cab.mensagem, {evento}});

    // 2. The period against the latest authorised closing of each series.
    const struct { const char *tipo; const char *retorno; bool serie4000; } kFechamentos[] = {
        {"R2099", "R-9011", false}, {"R4099", "R-9015", true}};
    // Each series is reconciled on its own: R2099 against R-9011 for the 2000 kinds, R4099 against
    // R-9015 for the 4000 kinds.
    for (const auto &f : kFechamentos) {
        const QString tipo = QString::fromLatin1(f.tipo), onde = QString::fromLatin1(f.retorno);
        // The closing used is the kept return of that kind with the highest event id, whatever its
        // situation; 0 means there is none.
        qint64 fech = 0;
        for (const auto &[evento, cab] : retornos)
            if (cab.tipo == tipo)
                fech = std::max(fech, evento);
        std::map<Chave, std::pair<LinhaTotal, LinhaTotal>> periodo;
        std::map<Chave, std::set<qint64>> contribuintes;
        // The module lines of this series are summed under a period key. The event becomes the
        // closing, the inscription is kept only for R2010, and the nature is dropped outside the
        // 4000 series.
        for (const LinhaTotal &l : c.modulo) {
            if (serie4000(l.tipoEvento) != f.serie4000)
                continue;
            LinhaTotal x = l;
            x.idEvento = fech;
            x.inscricao = l.tipoEvento == QLatin1String("R2010") ? l.inscricao : QString();
            if (!f.serie4000)
                x.natureza = 0;
            const Chave k = chaveDe(x);
            auto &dest = periodo[k].first;
            // The first line of a key copies its labels and starts from zeros. From then on the
            // base is always present, so the period base is compared whenever the authority gives
            // one.
            if (dest.tipoEvento.isEmpty())
                dest = x, dest.base.reset(), dest.valor = {}, dest.suspenso = {};
            dest.base = dest.base.value_or(Money()) + x.base.value_or(Money());
            dest.valor += x.valor;
            dest.suspenso += x.suspenso;
            // Records which events fed each period key, so a difference can name them.
            contribuintes[k].insert(l.idEvento);
        }
        // With no closing, a note is left only when the series had something to total.
        if (fech == 0) {
            if (!periodo.empty())
                c.observacoes << QStringLiteral("O fechamento %1 não foi autorizado: sem o %2, o período não foi "
                                                "conciliado.")
                                     .arg(tipo, onde);
            continue;
        }
        // Present, since fech was taken from the keys of retornos.
        const Cabecalho &cab = retornos.at(fech);
        if (cab.situacao == QLatin1String("E"))
            continue;   // already listed as an unreadable return
        // A closing return without totals is a single difference that names every event feeding
        // the series, or only a note when the module totalled nothing there.
        if (cab.situacao == QLatin1String("S")) {
            // Said as such, never compared as zeros.
            const QString texto =
                QStringLiteral("O fechamento %1 (evento %2) não traz totais no %3.").arg(tipo).arg(fech).arg(onde);
            if (periodo.empty()) {
                c.observacoes << texto;
                continue;
            }
            std::set<qint64> todos;
            for (const auto &[k, evs] : contribuintes)
                todos.insert(evs.begin(), evs.end());
            c.diferencas.push_back({onde, fech, tipo, {}, 0, {}, QStringLiteral("retorno"), {}, {},
                                    texto + QStringLiteral(" O módulo apurou %1 total(is) por código de receita na série.")
                                                .arg(periodo.size()),
                                    std::vector<qint64>(todos.begin(), todos.end())});
            continue;
        }
        // The authority's side is only the rows kept for the closing event itself; they match
        // module keys because those were built with the closing's id.
        for (const LinhaTotal &l : receita)
            if (l.idEvento == fech)
                periodo[chaveDe(l)].second = l;
        for (const auto &[k, par] : periodo) {
            // The events behind a difference: those whose own return already differs at this
            // code, else every event that makes up the code.
            std::vector<qint64> causa;
            // A divergent key matches when its event and its code text agree, whatever its nature
            // or inscription. E.g. events 7 and 9 feed a code but only 9 differed on its own
            // return, so the closing difference names 9 alone.
            for (qint64 e : contribuintes[k])
                for (const Chave &d : divergentes)
                    if (std::get<0>(d) == e && std::get<1>(d) == std::get<1>(k))
                        causa.push_back(e);
            if (causa.empty())
                causa.assign(contribuintes[k].begin(), contribuintes[k].end());
            // The outer loop walks the events in sorted order, so repeats of one event, from
            // matching several divergent keys, are adjacent, and unique removes them.
            causa.erase(std::unique(causa.begin(), causa.end()), causa.end());
            LinhaTotal modulo = par.first, rfb = par.second;
            if (modulo.tipoEvento.isEmpty())
                modulo.tipoEvento = rfb.tipoEvento;
            // Differences found at the closing are not added to divergentes, since nothing reads
            // them afterwards.
            comparar(onde, modulo, rfb, fech, causa);
        }
    }
    return c;
}

} // namespace reinf::service
