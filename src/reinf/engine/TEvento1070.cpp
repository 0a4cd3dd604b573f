// R-1070.
#include "reinf/engine/TEvento1070.h"

#include "platform/core/Error.h"

namespace reinf::engine {

namespace {

using E = xml::EvtTabProcesso;
using data::Field;

// Shortcut to the process identification inside the event, which every mapping lambda in kProcesso
// and the suspension loop write into.
xml::IdeProcesso &ide(E &e) { return e.infoProcesso.ideProcesso; }

// Query column -> evtTabProcesso field: the process from the event's first row, one infoSusp per
// row (the authority keeps one table entry per process, with all its suspensions).
const Coluna<E> kProcesso[] = {
    {"Modo_Lancamento", [](E &e, const Field &f) { e.ModoLancamento = conv::inteiro(f) == 1 ? xml::toAlteracao : xml::toInclusao; }},
    {"tp_Proc", [](E &e, const Field &f) { ide(e).tpProc = conv::inteiro(f) == 1 ? xml::tpJudicial : xml::tpAdministrativo; }},
    {"nr_Proc", [](E &e, const Field &f) { ide(e).nrProc = conv::texto(f); }},
    {"Ini_Valid", [](E &e, const Field &f) { ide(e).iniValid = conv::periodo(f); }},
    {"Fim_Valid", [](E &e, const Field &f) { ide(e).fimValid = conv::periodo(f); }},
    {"ind_Autoria", [](E &e, const Field &f) { ide(e).indAutoria = conv::inteiro(f) == 1 ? xml::taOutraEntidade : xml::taContribuinte; }},
    // Court data: the writer sends them for judicial processes only (the layout forbids them
    // for administrative ones).
    {"Uf_Vara", [](E &e, const Field &f) { ide(e).dadosProcJud.ufVara = conv::texto(f); }},
    {"cod_Munic", [](E &e, const Field &f) { ide(e).dadosProcJud.codMunic = conv::texto(f); }},
    {"id_Vara", [](E &e, const Field &f) { ide(e).dadosProcJud.idVara = conv::texto(f); }},
};

// Column mapping for one infoSusp entry, applied to every row of the query, so a process with
// three suspensions yields three entries. The query turns deposit code 'S' into 0, which maps to
// tpSim; any other code, null included, becomes 1 and maps to tpNao.
const Coluna<xml::InfoSuspItem> kSuspensao[] = {
    {"cod_Susp", [](xml::InfoSuspItem &s, const Field &f) { s.codSusp = conv::texto(f); }},
    {"ind_Susp", [](xml::InfoSuspItem &s, const Field &f) { s.indSusp = TTransmissor::indicativoDeSuspencao(conv::inteiro(f)); }},
    {"dt_Decisao", [](xml::InfoSuspItem &s, const Field &f) { s.dtDecisao = conv::data(f); }},
    {"ind_Deposito", [](xml::InfoSuspItem &s, const Field &f) { s.indDeposito = conv::inteiro(f) == 0 ? xml::tpSim : xml::tpNao; }},
};

} // namespace

// The base class receives teR1070 as this component's event type.
TEvento1070::TEvento1070(const data::Database &db, qint64 pIdApuracaoReinf)
    : TEventoReinf(db, pIdApuracaoReinf, teR1070)
{
}

// Generation runs wholly in the package procedure named here, through executarApuracao, for the
// assessment given at construction.
void TEvento1070::apurarEvento() { executarApuracao(QStringLiteral("APURARPROCESSOSJUDICIAIS")); }

void TEvento1070::enviar()
{
    // The row of each pending event is not read: the callback loads FIdEvento, the member id,
    // rather than a value taken from the row.
    enviarRegistros(eventosPendentes(), [this](const Registro &) { carregarDados(FIdEvento); });
}

void TEvento1070::carregarDados(qint64 pIdEvento)
{
    // One row per suspension of the event's process, ordered by suspension id so infoSusp keeps a
    // stable order between loads. Process type 2 becomes 1 (judicial) and authorship 2 becomes 1
    // (another entity); every other code becomes 0. The left join on the city keeps a process
    // without a municipality, with cod_Munic left empty.
    const std::vector<Registro> linhas = lerRegistros(
        db(),
        QStringLiteral(
            "select e.id_reinf_evento id,"
            "       case rap.tipo_operacao when 'A' then 1 else 0 end Modo_Lancamento,"
            "       case pr.codigo_tipo_processo when 2 then 1 else 0 end tp_Proc,"
            "       pr.numero_processo nr_Proc,"
            "       pr.inicio_validade Ini_Valid, pr.fim_validade Fim_Valid,"
            "       case pr.codigo_autoria_da_acao when 2 then 1 else 0 end ind_Autoria,"
            "       ps.codigo_suspensao cod_Susp,"
            "       ps.codigo_indicativo_suspensao ind_Susp,"
            "       ps.data_decisao dt_Decisao,"
            "       case ps.codigo_indicativo_deposito when 'S' then 0 else 1 end ind_Deposito,"
            "       pr.uf_vara Uf_Vara, ci.codigo_municipio_ibge cod_Munic, pr.id_vara id_Vara"
            "  from pelix_fis.reinf_evento e"
            "  join pelix_fis.reinf_apuracao_processo rap on rap.id_reinf_evento = e.id_reinf_evento"
            "  join pelix_fis.reinf_processo_suspensao ps on ps.id_reinf_processo_suspensao = rap.id_reinf_processo_suspensao"
            "  join pelix_fis.reinf_processo pr on pr.id_reinf_processo = ps.id_reinf_processo"
            "  left join pelix_fin.cidade ci on pr.codigo_municipio = ci.id_cidade"
            " where e.id_reinf_evento = :id_reinf_evento"
            "   and e.tipo_evento = 'R1070'"
            "   and e.situacao_rfb = 'NE'"
            " order by ps.id_reinf_processo_suspensao"),
        {{QStringLiteral("id_reinf_evento"), pIdEvento}});
    // No rows means the event is not an R1070, is no longer in 'NE', or has no suspension linked,
    // since the other three joins are inner.
    if (linhas.empty())
        throw Error(QStringLiteral("Evento %1 (R1070) não encontrado entre os eventos a enviar.").arg(pIdEvento));

    // Appends a new entry to the R-1070 collection; the collection is not cleared here.
    E &e = colecoes().R1070.New().evtTabProcesso;
    preencherIdentificacao(pIdEvento, e.Sequencial, e.ideEvento, e.ideContri, false);
    // Process-level fields repeat on every row, so only the first row is mapped into the process
    // data.
    aplicarMapeamento(linhas.front(), e, kProcesso);
    // Cleared before the loop so the entry holds exactly one infoSusp per query row.
    ide(e).infoSusp.Clear();
    for (const Registro &r : linhas)
        aplicarMapeamento(r, ide(e).infoSusp.New(), kSuspensao);
}

} // namespace reinf::engine
