// R-2010.
#include "reinf/engine/TEvento2010.h"

#include "platform/core/Error.h"

namespace reinf::engine {

namespace {

using E = xml::EvtServTom;
using data::Field;

// Shortcut to the provider block, where the header totals and the invoice and process lists of the
// event are written.
xml::IdePrestServ &prest(E &e) { return e.infoServTom.ideEstabObra.idePrestServ; }

// Only 1 maps to judicial, anything else to administrative; sqlProcessos already turns the stored
// code 2 into 1 and every other code into 0.
xml::TTipoProcesso tipoProcesso(const Field &f) { return conv::inteiro(f) == 1 ? xml::tpJudicial : xml::tpAdministrativo; }

// Per-item sums of the values a process kept from being withheld, by kind ('P' principal,
// 'A' additional). Joined per item so that an item with both kinds is not counted twice.
QString processosDoItem(const char *alias, const char *tipo)
{
    // Aggregating inside the derived table gives one row per item before the join. For example, an
    // item with two 'P' rows of 10.00 and 5.00 joins as one row with 15.00, so its own values such
    // as valor_total are not repeated in the outer sums. The join is left, so an item without
    // processes of that kind gets null, which the header query turns into 0 with coalesce. The two
    // joins of one query need different aliases, such as "iep" and "iea".
    return QStringLiteral(" left join (select x.sequencial_item_entrada, sum(x.valor) valor"
                          "              from pelix_mat.item_entrada_processo x"
                          "             where x.tipo = '%2'"
                          "             group by x.sequencial_item_entrada) %1"
                          "   on %1.sequencial_item_entrada = ie.sequencial_item_entrada")
        .arg(QLatin1String(alias), QLatin1String(tipo));
}

// The items of the event: REINF_SERVICOS_TOMADOS of the assessment and event, their invoice
// items and invoices of the supplier at the establishment.
const QString kItensDoEvento = QStringLiteral(
    "  from pelix_fis.reinf_servicos_tomados st"
    "  join pelix_mat.item_entrada ie on ie.sequencial_item_entrada = st.sequencial_item_entrada"
    "  join pelix_mat.nota_entrada ne on ne.sequencial_nota_entrada = ie.sequencial_nota_entrada");
// The filter uses four named parameters, so any query built with it must be given
// id_reinf_apuracao, id_reinf_evento, codigo_fornecedor and codigo_empresa.
const QString kFiltroDoEvento = QStringLiteral(
    " where st.id_reinf_apuracao = :id_reinf_apuracao"
    "   and st.id_reinf_evento = :id_reinf_evento"
    "   and ne.codigo_fornecedor = :codigo_fornecedor"
    "   and ne.codigo_empresa = :codigo_empresa");

// Header query column -> evtServTom field.
const Coluna<E> kCabecalho[] = {
    {"tp_InscEstab", [](E &e, const Field &f) { e.infoServTom.ideEstabObra.tpInscEstab = static_cast<xml::TtpInsc>(conv::inteiro(f)); }},
    {"nr_InscEstab", [](E &e, const Field &f) { e.infoServTom.ideEstabObra.nrInscEstab = conv::digitos(f); }},
    {"ind_Obra", [](E &e, const Field &f) { e.infoServTom.ideEstabObra.indObra = static_cast<xml::TIndObra>(conv::inteiro(f)); }},
    {"cnpj_Prestador", [](E &e, const Field &f) { prest(e).cnpjPrestador = conv::digitos(f).rightJustified(14, u'0'); }},
    {"vlr_TotalBruto", [](E &e, const Field &f) { prest(e).vlrTotalBruto = conv::dinheiro(f); }},
    {"vlr_TotalBaseRet", [](E &e, const Field &f) { prest(e).vlrTotalBaseRet = conv::dinheiro(f); }},
    {"vlr_TotalRetPrinc", [](E &e, const Field &f) { prest(e).vlrTotalRetPrinc = conv::dinheiro(f); }},
    {"vlr_TotalRetAdic", [](E &e, const Field &f) { prest(e).vlrTotalRetAdic = conv::dinheiro(f); }},
    {"vlr_TotalNRetPrinc", [](E &e, const Field &f) { prest(e).vlrTotalNRetPrinc = conv::dinheiro(f); }},
    {"vlr_TotalNRetAdic", [](E &e, const Field &f) { prest(e).vlrTotalNRetAdic = conv::dinheiro(f); }},
    {"ind_CPRB", [](E &e, const Field &f) {
         // Only value 1 marks the supplier as a contributor on gross revenue; zero or any other
         // value maps to non-contributor.
         prest(e).indCPRB = conv::inteiro(f) == 1 ? xml::icContribuintePrevRecBruta : xml::icNaoContribuintePrevRecBruta;
     }},
};

// Column mapping for one invoice; the invoice query groups by invoice, so each row becomes one nfs
// entry.
const Coluna<xml::NfsItem> kNotas[] = {
    // An invoice without series goes as "0" (layout rule).
    {"serie", [](xml::NfsItem &n, const Field &f) { n.serie = conv::texto(f).isEmpty() ? QStringLiteral("0") : conv::texto(f); }},
    {"num_Docto", [](xml::NfsItem &n, const Field &f) { n.numDocto = conv::texto(f); }},
    {"dt_EmissaoNF", [](xml::NfsItem &n, const Field &f) { n.dtEmissaoNF = conv::data(f); }},
    {"vlr_Bruto", [](xml::NfsItem &n, const Field &f) { n.vlrBruto = conv::dinheiro(f); }},
    {"obs", [](xml::NfsItem &n, const Field &f) { n.obs = conv::texto(f); }},
};

using S = xml::InfoTpServItem;
// Column mapping for one service type of an invoice; vlrAdicional is absent because carregarDados
// computes it item by item.
const Coluna<S> kTiposServico[] = {
    {"tp_Servico", [](S &s, const Field &f) { s.tpServico = conv::digitos(f); }},
    {"vlr_BaseRet", [](S &s, const Field &f) { s.vlrBaseRet = conv::dinheiro(f); }},
    {"vlr_Retencao", [](S &s, const Field &f) { s.vlrRetencao = conv::dinheiro(f); }},
    {"vlr_RetSub", [](S &s, const Field &f) { s.vlrRetSub = conv::dinheiro(f); }},
    {"vlr_NRetPrinc", [](S &s, const Field &f) { s.vlrNRetPrinc = conv::dinheiro(f); }},
    {"vlr_Servicos15", [](S &s, const Field &f) { s.vlrServicos15 = conv::dinheiro(f); }},
    {"vlr_Servicos20", [](S &s, const Field &f) { s.vlrServicos20 = conv::dinheiro(f); }},
    {"vlr_Servicos25", [](S &s, const Field &f) { s.vlrServicos25 = conv::dinheiro(f); }},
    {"vlr_NRetAdic", [](S &s, const Field &f) { s.vlrNRetAdic = conv::dinheiro(f); }},
};

using P = xml::InfoProcRetPrItem;
// Column names carry the "Princ" suffix that sqlProcessos produces for kind 'P'.
const Coluna<P> kProcessosPrincipal[] = {
    {"tp_ProcRetPrinc", [](P &p, const Field &f) { p.tpProcRetPrinc = tipoProcesso(f); }},
    {"nr_ProcRetPrinc", [](P &p, const Field &f) { p.nrProcRetPrinc = conv::texto(f); }},
    {"cod_SuspPrinc", [](P &p, const Field &f) { p.codSuspPrinc = conv::texto(f); }},
    {"valor_Princ", [](P &p, const Field &f) { p.valorPrinc = conv::dinheiro(f); }},
};

using A = xml::InfoProcRetAdItem;
// Column names carry the "Adic" suffix that sqlProcessos produces for kind 'A'.
const Coluna<A> kProcessosAdicional[] = {
    {"tp_ProcRetAdic", [](A &p, const Field &f) { p.tpProcRetAdic = tipoProcesso(f); }},
    {"nr_ProcRetAdic", [](A &p, const Field &f) { p.nrProcRetAdic = conv::texto(f); }},
    {"cod_SuspAdic", [](A &p, const Field &f) { p.codSuspAdic = conv::texto(f); }},
    {"valor_Adic", [](A &p, const Field &f) { p.valorAdic = conv::dinheiro(f); }},
};

// The processes of one kind ('P' / 'A', column suffix "Princ" / "Adic") of the event's items,
// grouped by process and suspension code.
QString sqlProcessos(const char *tipo, const char *sufixo)
{
    // Each .arg fills only the literal it is called on, before concatenation, so the %1 of the
    // select list gets the suffix and the %1 of the trailing filter gets the kind. For ("P",
    // "Princ") the columns come out as tp_ProcRetPrinc, nr_ProcRetPrinc, cod_SuspPrinc and
    // valor_Princ, the names kProcessosPrincipal expects.
    return QStringLiteral("select case pr.codigo_tipo_processo when 2 then 1 else 0 end tp_ProcRet%1,"
                          "       pr.numero_processo nr_ProcRet%1, ps.codigo_suspensao cod_Susp%1,"
                          "       sum(iep.valor) valor_%1")
               .arg(QLatin1String(sufixo)) +
           kItensDoEvento +
           QStringLiteral("  join pelix_mat.item_entrada_processo iep on iep.sequencial_item_entrada = ie.sequencial_item_entrada"
                          "  join pelix_fis.reinf_processo_suspensao ps on ps.id_reinf_processo_suspensao = iep.id_reinf_processo_suspensao"
                          "  join pelix_fis.reinf_processo pr on pr.id_reinf_processo = ps.id_reinf_processo") +
           kFiltroDoEvento +
           QStringLiteral("   and iep.tipo = '%1'"
                          " group by pr.codigo_tipo_processo, pr.numero_processo, ps.codigo_suspensao"
                          " order by pr.numero_processo, ps.codigo_suspensao")
               .arg(QLatin1String(tipo));
}

// vlrAdicional: per item round(b15*a15/100 + b20*a20/100 + b25*a25/100, 2), summed. Worked in
// cents times rate hundredths so that nothing passes through a double.
Money adicionalDoItem(const Registro &r)
{
    // Accumulates base cents times rate cents over the three bands of 15, 20 and 25 years.
    qint64 soma = 0;
    for (const char *anos : {"15", "20", "25"}) {
        const Money base = conv::dinheiro(r.field(QStringLiteral("prev_base_%1_anos").arg(QLatin1String(anos))));
        const Money aliquota = conv::dinheiro(r.field(QStringLiteral("prev_aliquota_%1_anos").arg(QLatin1String(anos))));
        // Example: base 1000.00 (100000 cents) at rate 2.00 (200 hundredths) adds 20000000.
        soma += base.cents() * aliquota.cents();
    }
    // Dividing by 10000 turns cents times hundredths back into cents: 20000000 becomes 2000 cents,
    // matching 1000.00 * 2 / 100 = 20.00. The division runs once over the three bands of one item.
    return Money::fromCents(soma).mulDiv(1, 10000);
}

} // namespace

// The base class receives teR2010 as this component's event type.
TEvento2010::TEvento2010(const data::Database &db, qint64 pIdApuracaoReinf)
    : TEventoReinf(db, pIdApuracaoReinf, teR2010)
{
}

void TEvento2010::apurarEvento() { executarApuracao(QStringLiteral("APURARSERVICOSTOMADOS")); }

// Runs the package procedure that generates the exclusions for the assessment given at
// construction.
void TEvento2010::gerarEventoExclusao() { executarApuracao(QStringLiteral("GERAREVENTOEXCLUSAOR2010")); }

// True when the generic helper counts at least one authorised R-2010 for the assessment; a count
// of zero or less gives false.
bool TEvento2010::EventoAutorizado() { return generic().eventoAutorizadoNaReceita(FIdReinfApuracao, teR2010) > 0; }

void TEvento2010::enviar()
{
    // Groups pending events by supplier and invoice company, so each pair is sent once even when
    // it has several pending events; the ordering fixes the sending order.
    const std::vector<Registro> linhas = pendentes(
        QStringLiteral("select ne.codigo_fornecedor, max(e.id_reinf_evento) id_reinf_evento, ne.codigo_empresa"
                       "  from pelix_fis.reinf_evento e"
                       "  join pelix_fis.reinf_servicos_tomados st on st.id_reinf_evento = e.id_reinf_evento"
                       "  join pelix_mat.item_entrada ie on ie.sequencial_item_entrada = st.sequencial_item_entrada"
                       "  join pelix_mat.nota_entrada ne on ne.sequencial_nota_entrada = ie.sequencial_nota_entrada"
                       " where e.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and e.tipo_evento = 'R2010'"
                       "   and e.situacao_rfb = 'NE'"
                       " group by ne.codigo_fornecedor, ne.codigo_empresa"
                       " order by ne.codigo_fornecedor, ne.codigo_empresa"),
        {{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao}});
    // Each pending pair is loaded through carregarDados, which replaces the whole R-2010
    // collection with that pair's events.
    enviarRegistros(linhas, [this](const Registro &r) {
        carregarDados(r.field(QStringLiteral("codigo_fornecedor")).asInt64(), FIdReinfApuracao,
                      r.field(QStringLiteral("codigo_empresa")).asInt64());
    });
}

void TEvento2010::carregarDados(qint64 pCodigoFornecedor, qint64 pIdApuracao, qint64 pCodigoEmpresa)
{
    // Built without id_reinf_evento: the header query does not use it, and the loop adds it per
    // event before the child queries, which need it through kFiltroDoEvento.
    QVariantMap params{{QStringLiteral("id_reinf_apuracao"), pIdApuracao},
                       {QStringLiteral("codigo_fornecedor"), pCodigoFornecedor},
                       {QStringLiteral("codigo_empresa"), pCodigoEmpresa}};
    // One header row per pending R-2010 event of the pair. tp_InscEstab and ind_Obra are the
    // constant 0, cast to the layout enums by kCabecalho. vlr_TotalRetPrinc is principal minus
    // subcontracted withholding: 110.00 and 10.00 give 100.00. The process sums come from the
    // per-item derived tables, with coalesce so an item without processes adds 0.
    const std::vector<Registro> cabecalhos = lerRegistros(
        db(),
        QStringLiteral("select e.id_reinf_evento id, 0 tp_InscEstab, SO_NUMERO(em_nt.cgc) nr_InscEstab, 0 ind_Obra,"
                       "       SO_NUMERO(f.cgc) cnpj_Prestador,"
                       "       sum(ie.valor_total) vlr_TotalBruto,"
                       "       sum(coalesce(ie.prev_base_calculo, 0)) vlr_TotalBaseRet,"
                       "       sum(coalesce(ie.prev_retencao_principal, 0) - coalesce(ie.prev_retencao_subcontratado, 0)) vlr_TotalRetPrinc,"
                       "       sum(coalesce(ie.prev_retencao_adicional, 0)) vlr_TotalRetAdic,"
                       "       sum(coalesce(iep.valor, 0)) vlr_TotalNRetPrinc,"
                       "       sum(coalesce(iea.valor, 0)) vlr_TotalNRetAdic,"
                       "       f.previdencia_sobre_receita_bru ind_CPRB"
                       "  from pelix_fis.reinf_apuracao a"
                       "  join pelix_fis.reinf_evento e on e.id_reinf_apuracao = a.id_reinf_apuracao"
                       "  join pelix_fis.reinf_servicos_tomados st on st.id_reinf_apuracao = a.id_reinf_apuracao"
                       "   and st.id_reinf_evento = e.id_reinf_evento"
                       "  join pelix_mat.item_entrada ie on ie.sequencial_item_entrada = st.sequencial_item_entrada"
                       "  join pelix_mat.nota_entrada ne on ne.sequencial_nota_entrada = ie.sequencial_nota_entrada"
                       "  join pelix_mat.fornecedor f on f.codigo_fornecedor = ne.codigo_fornecedor"
                       "  join pelix_fis.empresa em_nt on em_nt.codigo_empresa = ne.codigo_empresa") +
            processosDoItem("iep", "P") + processosDoItem("iea", "A") +
            QStringLiteral(" where a.id_reinf_apuracao = :id_reinf_apuracao"
                           "   and e.tipo_evento = 'R2010'"
                           "   and e.situacao_rfb = 'NE'"
                           "   and ne.codigo_fornecedor = :codigo_fornecedor"
                           "   and ne.codigo_empresa = :codigo_empresa"
                           " group by e.id_reinf_evento, em_nt.cgc, f.cgc, f.previdencia_sobre_receita_bru"
                           " order by e.id_reinf_evento"),
        params);
    // No header means the pair has no event in 'NE' for this assessment, or none with items
    // reached through the inner joins; the load aborts.
    if (cabecalhos.empty())
        throw Error(QStringLiteral("Nenhum evento R-2010 pendente do fornecedor %1 no estabelecimento %2.")
                        .arg(pCodigoFornecedor)
                        .arg(pCodigoEmpresa));

    // Cleared so the collection holds only this pair's events when it is sent.
    colecoes().R2010.Clear();
    for (const Registro &cab : cabecalhos) {
        const qint64 idEvento = cab.field(QStringLiteral("id")).asInt64();
        E &e = colecoes().R2010.New().evtServTom;
        preencherIdentificacao(idEvento, e.Sequencial, e.ideEvento, e.ideContri);
        aplicarMapeamento(cab, e, kCabecalho);

        // The children are the items this very event carries (a locked event of the same supplier
        // and establishment keeps its own).
        params.insert(QStringLiteral("id_reinf_evento"), idEvento);
        // Reference to the provider block of the event just created; its invoice and process lists
        // are rebuilt below.
        xml::IdePrestServ &ps = prest(e);
        ps.nfs.Clear();
        // One row per invoice among the event's items; vlr_Bruto sums those items only, not the
        // whole invoice, and obs is always empty. sequencial_nota_entrada is selected to key the
        // queries for the invoice's service types and items.
        const std::vector<Registro> notas = lerRegistros(
            db(),
            QStringLiteral("select ne.serie, ne.nota_entrada num_Docto, ne.data_emissao dt_EmissaoNF,"
                           "       sum(ie.valor_total) vlr_Bruto, '' obs, ne.sequencial_nota_entrada") +
                kItensDoEvento + kFiltroDoEvento +
                QStringLiteral(" group by ne.serie, ne.nota_entrada, ne.data_emissao, ne.sequencial_nota_entrada"
                               " order by ne.nota_entrada"),
            params);
        for (const Registro &n : notas) {
            xml::NfsItem &nf = ps.nfs.New();
            aplicarMapeamento(n, nf, kNotas);
            // Narrows the child queries to this invoice and this event, so items of the same
            // invoice carried by another event are left out.
            const QVariantMap pNota{{QStringLiteral("sequencial_nota_entrada"), n.field(QStringLiteral("sequencial_nota_entrada")).asInt64()},
                                    {QStringLiteral("id_reinf_evento"), idEvento}};
            nf.infoTpServ.Clear();
            // Service types of the invoice, summed over items with prev_possui_contribuicao = 1;
            // items without contribution appear neither here nor in the additional calculation.
            const std::vector<Registro> tipos = lerRegistros(
                db(),
                QStringLiteral("select cs.codigo tp_Servico,"
                               "       sum(ie.prev_base_calculo) vlr_BaseRet,"
                               "       sum(ie.prev_retencao_principal) vlr_Retencao,"
                               "       sum(ie.prev_retencao_subcontratado) vlr_RetSub,"
                               "       sum(iep.valor) vlr_NRetPrinc,"
                               "       sum(ie.prev_base_15_anos) vlr_Servicos15,"
                               "       sum(ie.prev_base_20_anos) vlr_Servicos20,"
                               "       sum(ie.prev_base_25_anos) vlr_Servicos25,"
                               "       sum(iea.valor) vlr_NRetAdic"
                               "  from pelix_mat.item_entrada ie"
                               "  join pelix_fis.reinf_servicos_tomados st on st.sequencial_item_entrada = ie.sequencial_item_entrada"
                               "  join pelix_fis.v_reinf_classificacao_servicos cs on cs.codigo = ie.codigo_tipo_servico") +
                    processosDoItem("iep", "P") + processosDoItem("iea", "A") +
                    QStringLiteral(" where ie.sequencial_nota_entrada = :sequencial_nota_entrada"
                                   "   and st.id_reinf_evento = :id_reinf_evento"
                                   "   and ie.prev_possui_contribuicao = 1"
                                   " group by cs.codigo order by cs.codigo"),
                pNota);
            // The same items, unaggregated, because the additional value is computed per item by
            // adicionalDoItem and only then summed per type.
            const std::vector<Registro> itens = lerRegistros(
                db(),
                QStringLiteral("select ie.codigo_tipo_servico, ie.prev_base_15_anos, ie.prev_aliquota_15_anos,"
                               "       ie.prev_base_20_anos, ie.prev_aliquota_20_anos,"
                               "       ie.prev_base_25_anos, ie.prev_aliquota_25_anos"
                               "  from pelix_mat.item_entrada ie"
                               "  join pelix_fis.reinf_servicos_tomados st on st.sequencial_item_entrada = ie.sequencial_item_entrada"
                               " where ie.sequencial_nota_entrada = :sequencial_nota_entrada"
                               "   and st.id_reinf_evento = :id_reinf_evento"
                               "   and ie.prev_possui_contribuicao = 1"),
                pNota);
            // For each service type, vlrAdicional adds the value of every item whose service code,
            // reduced to digits, equals the type's tpServico; tpServico was read the same way, so
            // both sides are digit strings.
            for (const Registro &t : tipos) {
                S &s = nf.infoTpServ.New();
                aplicarMapeamento(t, s, kTiposServico);
                for (const Registro &i : itens)
                    if (conv::digitos(i.field(QStringLiteral("codigo_tipo_servico"))) == s.tpServico)
                        s.vlrAdicional += adicionalDoItem(i);
            }
        }

        // Principal and additional process lists are rebuilt for each event, through params that
        // now carry this event's id.
        ps.infoProcRetPr.Clear();
        for (const Registro &r : lerRegistros(db(), sqlProcessos("P", "Princ"), params))
            aplicarMapeamento(r, ps.infoProcRetPr.New(), kProcessosPrincipal);
        ps.infoProcRetAd.Clear();
        for (const Registro &r : lerRegistros(db(), sqlProcessos("A", "Adic"), params))
            aplicarMapeamento(r, ps.infoProcRetAd.New(), kProcessosAdicional);
    }
}

} // namespace reinf::engine
