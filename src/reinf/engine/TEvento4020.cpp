// R-4020.
#include "reinf/engine/TEvento4020.h"

#include "reinf/engine/TEventoPagamento.h"

namespace reinf::engine {

namespace {

using E = xml::EvtRetPJ;
using data::Field;

// Shortcut to the beneficiary block inside the establishment, used by the mappings and by
// carregarDados.
xml::IdeBenef4020 &benef(E &e) { return e.ideEstab.ideBenef; }

// Header mapping. The nm_Benef setter reads cnpjBenef, so the name is kept only when the
// nr_InscProd entry has already left it empty.
const Coluna<E> kCabecalho[] = {
    {"tp_InscEstab", [](E &e, const Field &f) { e.ideEstab.tpInscEstab = static_cast<xml::TtpInsc>(conv::inteiro(f)); }},
    {"nr_InscEstab", [](E &e, const Field &f) { e.ideEstab.nrInscEstab = conv::digitos(f); }},
    // A beneficiary without a CNPJ (abroad) goes by name; "0" would break the CNPJ pattern.
    {"nr_InscProd", [](E &e, const Field &f) {
         const QString cnpj = conv::digitos(f);
         // Only a 14-character result is kept as CNPJ. An 11-character CPF or a "0" leaves it
         // empty, and the name is sent instead.
         benef(e).cnpjBenef = cnpj.size() == 14 ? cnpj : QString();
     }},
    {"nm_Benef", [](E &e, const Field &f) { benef(e).nmBenef = benef(e).cnpjBenef.isEmpty() ? conv::texto(f).left(70) : QString(); }},
    {"ideEvtAdic", [](E &e, const Field &f) { benef(e).ideEvtAdic = conv::texto(f).left(8); }},
};

using I = xml::InfoPgto4020Item;
// Maps a payment row into an infoPgto entry and its withholding block. indFciScp becomes "1" for
// any non-empty text, otherwise it stays empty.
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
    // Field-by-field sum into a; b is left untouched. For example, an IR row with vlrIR 15 and a
    // CSLL row with vlrCSLL 10 end as vlrIR 15 and vlrCSLL 10 on one entry.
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
    // Pending rows of this assessment, using the query text shared with R-4010.
    const std::vector<Registro> linhas = pendentes(pagamento::sqlPendentes(QStringLiteral("4020")),
                                                   {{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao}});
    // The supplier comes from the row and the event id from FIdEvento, which enviarRegistros is
    // relied on to have set for this row.
    enviarRegistros(linhas, [this](const Registro &r) {
        carregarDados(r.field(QStringLiteral("codigo_fornecedor")).asInt64(), FIdEvento);
    });
}

void TEvento4020::carregarDados(qint64 pCodigoFornecedor, qint64 pIdEvento)
{
    // Not const: codigo_natureza_rendimento is inserted per nature and overwritten by the next
    // nature.
    QVariantMap params{{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao},
                       {QStringLiteral("codigo_fornecedor"), pCodigoFornecedor},
                       {QStringLiteral("id_evento"), pIdEvento}};
    const Registro cab = pagamento::lerBeneficiario(db(), QStringLiteral("4020"), params, pIdEvento);

    // A single R-4020 is built at a time, so the collection is emptied first.
    colecoes().R4020.Clear();
    E &e = colecoes().R4020.New().evtRetPJ;
    preencherIdentificacao(pIdEvento, e.Sequencial, e.ideEvento, e.ideContri);
    // nm_Benef is kept only when no 14-character CNPJ was found.
    aplicarMapeamento(cab, e, kCabecalho);
    // "None": the element is left out (the layout knows only 2 and 3).
    benef(e).isenImun = xml::tiiNenhum;
    // Country abroad, copied onto every payment entry when it is not empty.
    const QString paisResidExt = conv::texto(cab.field(QStringLiteral("paisResidExt")));

    // Emptied so that payments from an earlier load do not remain.
    benef(e).idePgto.Clear();
    const QString tipo = QStringLiteral("4020");
    for (const Registro &n : pagamento::lerNaturezas(db(), tipo, params)) {
        const Field natureza = pagamento::natureza(n, tipo, pIdEvento, pCodigoFornecedor);
        xml::IdePgto4020Item &pg = benef(e).idePgto.New();
        pg.natRend = conv::digitos(natureza);
        pg.observ = conv::texto(n.field(QStringLiteral("obsNatureza"))).left(200);
        pg.infoPgto.Clear();

        // Restricts lerPagamentos to the current nature.
        params.insert(QStringLiteral("codigo_natureza_rendimento"), natureza.asInt64());
        // indFciScp is '1' only when the nature has fci 'S', and dtEscrCont is filled only for
        // nature 12052. Each row carries its own withholding bases and values.
        const std::vector<Registro> pagamentos = pagamento::lerPagamentos(
            db(), tipo,
            QStringLiteral("r.data dtFG, ne.valor_total vlr_RecBruta,"
                           "       case when nr.fci = 'S' then '1' end indFciScp,"
                           "       case when r.codigo_natureza_rendimento = 12052 then r.data_encerramento end dtEscrCont,"
                           "       r.observacao observacaoR4020,"
                           "       r.base_ir vlrBaseIR, r.valor_ir vlrIR, r.base_agregado vlrBaseAgreg, r.valor_agregado vlrAgreg,"
                           "       r.base_csll vlrBaseCSLL, r.valor_csll vlrCSLL, r.base_cofins vlrBaseCofins,"
                           "       r.valor_cofins vlrCofins, r.base_pis_pasep vlrBasePP, r.valor_pis_pasep vlrPP"),
            params);
        // The gross value is reported once per invoice; the withholdings add up.
        pagamento::porNota(
            pagamentos, pg.infoPgto,
            [&](I &i, const Registro &p) {
                // The first row of an invoice fills the entry, including its withholdings.
                aplicarMapeamento(p, i, kPagamentos);
                // Set to "N" on every entry, whatever the row holds.
                i.indJud = QStringLiteral("N");
                if (!paisResidExt.isEmpty())
                    i.paisResidExt = paisResidExt;
            },
            [](I &i, const Registro &p) {
                // A later row is mapped into a scratch item. Only its withholdings and observation
                // are used; its date and gross value are dropped, so the gross value counts once
                // per invoice.
                I outra;
                aplicarMapeamento(p, outra, kPagamentos);
                somarRetencoes(i.retencoes, outra.retencoes);
                // The observation comes from a later row only while the entry still has none.
                if (i.observ.isEmpty())
                    i.observ = outra.observ;
            });
    }
}

} // namespace reinf::engine
