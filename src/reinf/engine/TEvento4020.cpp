// R-4020.
#include "reinf/engine/TEvento4020.h"

#include "platform/core/Error.h"

#include <map>

namespace reinf::engine {

namespace {

using E = xml::EvtRetPJ;
using data::Field;

xml::IdeBenef4020 &benef(E &e) { return e.ideEstab.ideBenef; }

const Coluna<E> kCabecalho[] = {
    {"tp_InscEstab", [](E &e, const Field &f) { e.ideEstab.tpInscEstab = static_cast<xml::TtpInsc>(conv::inteiro(f)); }},
    {"nr_InscEstab", [](E &e, const Field &f) { e.ideEstab.nrInscEstab = conv::digitos(f); }},
    // A beneficiary without a CNPJ (abroad) goes by name; "0" would break the CNPJ pattern.
    {"nr_InscProd", [](E &e, const Field &f) {
         const QString cnpj = conv::digitos(f);
         benef(e).cnpjBenef = cnpj.size() == 14 ? cnpj : QString();
     }},
    {"nm_Benef", [](E &e, const Field &f) { benef(e).nmBenef = benef(e).cnpjBenef.isEmpty() ? conv::texto(f).left(70) : QString(); }},
    {"ideEvtAdic", [](E &e, const Field &f) { benef(e).ideEvtAdic = conv::texto(f).left(8); }},
};

using I = xml::InfoPgto4020Item;
const Coluna<I> kPagamentos[] = {
    {"dtFG", [](I &i, const Field &f) { i.dtFG = conv::data(f); }},
    {"vlr_RecBruta", [](I &i, const Field &f) { i.vlrBruto = conv::dinheiro(f); }},
    {"indFciScp", [](I &i, const Field &f) { i.indFciScp = conv::texto(f).isEmpty() ? QString() : QStringLiteral("1"); }},
    {"dtEscrCont", [](I &i, const Field &f) { i.dtEscrCont = conv::data(f); }},
    {"observacaoR4020", [](I &i, const Field &f) { i.observ = conv::texto(f).left(200); }},
    {"vlrBaseIR", [](I &i, const Field &f) { i.retencoes.vlrBaseIR = conv::dinheiro(f); }},
    {"vlrIR", [](I &i, const Field &f) { i.retencoes.vlrIR = conv::dinheiro(f); }},
    {"vlrBaseAgreg", [](I &i, const Field &f) { i.retencoes.vlrBaseAgreg = conv::dinheiro(f); }},
    {"vlrAgreg", [](I &i, const Field &f) { i.retencoes.vlrAgreg = conv::dinheiro(f); }},
    {"vlrBaseCSLL", [](I &i, const Field &f) { i.retencoes.vlrBaseCSLL = conv::dinheiro(f); }},
    {"vlrCSLL", [](I &i, const Field &f) { i.retencoes.vlrCSLL = conv::dinheiro(f); }},
    {"vlrBaseCofins", [](I &i, const Field &f) { i.retencoes.vlrBaseCofins = conv::dinheiro(f); }},
    {"vlrCofins", [](I &i, const Field &f) { i.retencoes.vlrCofins = conv::dinheiro(f); }},
    {"vlrBasePP", [](I &i, const Field &f) { i.retencoes.vlrBasePP = conv::dinheiro(f); }},
    {"vlrPP", [](I &i, const Field &f) { i.retencoes.vlrPP = conv::dinheiro(f); }},
};

// Adds the withholdings of another tax-type row of the same invoice.
void somarRetencoes(xml::Retencoes4020 &a, const xml::Retencoes4020 &b)
{
    a.vlrBaseIR += b.vlrBaseIR;
    a.vlrIR += b.vlrIR;
    a.vlrBaseAgreg += b.vlrBaseAgreg;
    a.vlrAgreg += b.vlrAgreg;
    a.vlrBaseCSLL += b.vlrBaseCSLL;
    a.vlrCSLL += b.vlrCSLL;
    a.vlrBaseCofins += b.vlrBaseCofins;
    a.vlrCofins += b.vlrCofins;
    a.vlrBasePP += b.vlrBasePP;
    a.vlrPP += b.vlrPP;
}

// The event's rows of the supplier (aliases r, and nr for the nature): from ... where.
const QString kDe = QStringLiteral(
    "  from pelix_fis.reinf_4020 r"
    "  join pelix_fis.reinf_evento e on e.id_reinf_evento = r.id_reinf_evento"
    "  left join pelix_fis.natureza_rendimentos nr on nr.codigo_natureza_rendimento = r.codigo_natureza_rendimento");
const QString kOnde = QStringLiteral(
    " where r.id_reinf_apuracao = :id_reinf_apuracao"
    "   and r.codigo_fornecedor = :codigo_fornecedor"
    "   and e.id_reinf_evento = :id_evento"
    "   and e.situacao_rfb = 'NE'");

} // namespace

TEvento4020::TEvento4020(const data::Database &db, qint64 pIdApuracaoReinf)
    : TEventoReinf(db, pIdApuracaoReinf, teR4020)
{
}

void TEvento4020::ApurarEvento() { executarApuracao(QStringLiteral("APURARCREDITOPESSOAJURIDICA"), QStringLiteral("p_id_reinf_apuracao")); }

void TEvento4020::gerarEventoExclusao(qint64 pIdReinfEvento)
{
    executarExclusao(QStringLiteral("GERAREVENTOEXCLUSAOR4020"), pIdReinfEvento);
}

void TEvento4020::Enviar()
{
    const std::vector<Registro> linhas = pendentes(
        QStringLiteral("select e.id_reinf_evento, s.codigo_fornecedor"
                       "  from pelix_fis.reinf_evento e"
                       "  join pelix_fis.reinf_4020 s on s.id_reinf_evento = e.id_reinf_evento"
                       " where e.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and e.tipo_evento = 'R4020'"
                       "   and e.situacao_rfb = 'NE'"
                       " group by e.id_reinf_evento, s.codigo_fornecedor"
                       " order by e.id_reinf_evento, s.codigo_fornecedor"),
        {{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao}});
    enviarRegistros(linhas, [this](const Registro &r) {
        carregarDados(r.field(QStringLiteral("codigo_fornecedor")).asInt64(), FIdEvento);
    });
}

void TEvento4020::carregarDados(qint64 pCodigoFornecedor, qint64 pIdEvento)
{
    QVariantMap params{{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao},
                       {QStringLiteral("codigo_fornecedor"), pCodigoFornecedor},
                       {QStringLiteral("id_evento"), pIdEvento}};
    const std::vector<Registro> cabecalhos = lerRegistros(
        db(),
        QStringLiteral("select e.id_reinf_evento id, 0 tp_InscEstab, SO_NUMERO(em_4020.cgc) nr_InscEstab,"
                       "       SO_NUMERO(coalesce(ent.cpf_cnpj, '0')) nr_InscProd, ent.nome nm_Benef,"
                       "       max(r.codigo_empresa) ideEvtAdic,"
                       "       case when coalesce(ent.uf, 'EX') = 'EX' then pa.codigo_siscomex end paisResidExt"
                       "  from pelix_fis.reinf_4020 r"
                       "  join pelix_fis.reinf_evento e on e.id_reinf_evento = r.id_reinf_evento"
                       "  join pelix_fis.empresa em_4020 on em_4020.codigo_empresa = r.codigo_empresa"
                       "  join pelix_mat.fornecedor f on f.codigo_fornecedor = r.codigo_fornecedor"
                       "  left join pelix_ven.entidade ent on ent.id_entidade = f.id_entidade"
                       "  left join pelix_fis.pais pa on pa.id_pais = ent.id_pais"
                       " where r.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and r.codigo_fornecedor = :codigo_fornecedor"
                       "   and e.id_reinf_evento = :id_evento"
                       "   and e.situacao_rfb = 'NE'"
                       " group by e.id_reinf_evento, em_4020.cgc, ent.cpf_cnpj, ent.nome, ent.uf, pa.codigo_siscomex"),
        params);
    if (cabecalhos.empty())
        throw Error(QStringLiteral("Evento %1 (R4020) não encontrado entre os eventos a enviar.").arg(pIdEvento));
    // The layout identifies one establishment per event; the package groups by supplier only.
    if (cabecalhos.size() > 1)
        throw Error(QStringLiteral("O evento R-4020 %1 reúne pagamentos de %2 estabelecimentos ao mesmo beneficiário; "
                                   "o leiaute admite um estabelecimento por evento. Refaça a apuração. Verifique!")
                        .arg(pIdEvento)
                        .arg(cabecalhos.size()));
    const Registro &cab = cabecalhos.front();

    colecoes().R4020.Clear();
    E &e = colecoes().R4020.New().evtRetPJ;
    preencherIdentificacao(pIdEvento, e.Sequencial, e.ideEvento, e.ideContri);
    aplicarMapeamento(cab, e, kCabecalho);
    // "None": the element is left out (the layout knows only 2 and 3).
    benef(e).isenImun = xml::tiiNenhum;
    const QString paisResidExt = conv::texto(cab.field(QStringLiteral("paisResidExt")));

        benef(e).idePgto.Clear();
    const std::vector<Registro> naturezas = lerRegistros(
        db(),
        QStringLiteral("select distinct r.codigo_natureza_rendimento, nr.observacao obsNatureza") + kDe + kOnde +
            QStringLiteral(" order by r.codigo_natureza_rendimento"),
        params);
    for (const Registro &n : naturezas) {
        const Field natureza = n.field(QStringLiteral("codigo_natureza_rendimento"));
        if (natureza.isNull())
            throw Error(QStringLiteral("Há pagamentos sem natureza de rendimento no evento R-4020 %1 (fornecedor %2). "
                                       "Informe a natureza antes de transmitir. Verifique!")
                            .arg(pIdEvento)
                            .arg(pCodigoFornecedor));
        xml::IdePgto4020Item &pg = benef(e).idePgto.New();
        pg.natRend = conv::digitos(natureza);
        pg.observ = conv::texto(n.field(QStringLiteral("obsNatureza"))).left(200);
        pg.infoPgto.Clear();

        params.insert(QStringLiteral("codigo_natureza_rendimento"), natureza.asInt64());
        const std::vector<Registro> pagamentos = lerRegistros(
            db(),
            QStringLiteral("select r.sequencial_nota_entrada, r.data dtFG, ne.valor_total vlr_RecBruta,"
                           "       case when nr.fci = 'S' then '1' end indFciScp,"
                           "       case when r.codigo_natureza_rendimento = 12052 then r.data_encerramento end dtEscrCont,"
                           "       r.observacao observacaoR4020,"
                           "       r.base_ir vlrBaseIR, r.valor_ir vlrIR, r.base_agregado vlrBaseAgreg, r.valor_agregado vlrAgreg,"
                           "       r.base_csll vlrBaseCSLL, r.valor_csll vlrCSLL, r.base_cofins vlrBaseCofins,"
                           "       r.valor_cofins vlrCofins, r.base_pis_pasep vlrBasePP, r.valor_pis_pasep vlrPP") +
                kDe +
                QStringLiteral("  join pelix_mat.nota_entrada ne on ne.sequencial_nota_entrada = r.sequencial_nota_entrada") +
                kOnde +
                QStringLiteral("   and r.codigo_natureza_rendimento = :codigo_natureza_rendimento"
                               " order by r.data, r.codigo_empresa, r.codigo_fornecedor, ne.nota_entrada, r.codigo_tipo_imposto"),
            params);
        // One payment entry per invoice: its rows per tax type carry the invoice's gross value each,
        // which must be reported once; their withholdings add up.
        std::map<qint64, I *> porNota;
        for (const Registro &p : pagamentos) {
            const qint64 nota = p.field(QStringLiteral("sequencial_nota_entrada")).asInt64();
            if (auto it = porNota.find(nota); it != porNota.end()) {
                I outra;
                aplicarMapeamento(p, outra, kPagamentos);
                somarRetencoes(it->second->retencoes, outra.retencoes);
                if (it->second->observ.isEmpty())
                    it->second->observ = outra.observ;
                continue;
            }
            I &i = pg.infoPgto.New();
            aplicarMapeamento(p, i, kPagamentos);
            i.indJud = QStringLiteral("N");
            if (!paisResidExt.isEmpty())
                i.paisResidExt = paisResidExt;
            porNota.emplace(nota, &i);
        }
    }
}

} // namespace reinf::engine
