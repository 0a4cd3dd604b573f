// R-4010.
#include "reinf/engine/TEvento4010.h"

#include "reinf/engine/TEventoPagamento.h"

namespace reinf::engine {

namespace {

using E = xml::EvtRetPF;
using data::Field;

// Shortcut to the beneficiary block nested in the establishment, so the mapping lambdas and
// carregarDados reach it by a single path.
xml::IdeBenef4010 &benef(E &e) { return e.ideEstab.ideBenef; }

// Column-to-setter table applied to the header row. The nm_Benef setter reads cpfBenef, so its
// result depends on the nr_InscProd entry having already run.
const Coluna<E> kCabecalho[] = {
    {"tp_InscEstab", [](E &e, const Field &f) { e.ideEstab.tpInscEstab = static_cast<xml::TtpInsc>(conv::inteiro(f)); }},
    {"nr_InscEstab", [](E &e, const Field &f) { e.ideEstab.nrInscEstab = conv::digitos(f); }},
    // A beneficiary without a CPF (living abroad) goes by name; "0" would break the CPF pattern.
    {"nr_InscProd", [](E &e, const Field &f) {
         const QString cpf = conv::digitos(f);
         // Only an 11-character result is kept as CPF. A value such as "0", or a 14-character
         // number, leaves cpfBenef empty, and nm_Benef then takes the name cut to 70 characters.
         benef(e).cpfBenef = cpf.size() == 11 ? cpf : QString();
     }},
    {"nm_Benef", [](E &e, const Field &f) { benef(e).nmBenef = benef(e).cpfBenef.isEmpty() ? conv::texto(f).left(70) : QString(); }},
    {"ideEvtAdic", [](E &e, const Field &f) { benef(e).ideEvtAdic = conv::texto(f).left(8); }},
};

using I = xml::InfoPgto4010Item;
// Maps one payment row, by the aliases in the select in carregarDados, into an infoPgto entry.
// vlr_RecBruta lands in vlrRendBruto, and the observation is capped at 200 characters.
const Coluna<I> kPagamentos[] = {
    {"dtFG", [](I &i, const Field &f) { i.dtFG = conv::data(f); }},
    {"compFP", [](I &i, const Field &f) { i.compFP = conv::data(f); }},
    {"indDecTerc", [](I &i, const Field &f) { i.indDecTerc = conv::texto(f); }},
    {"vlr_RecBruta", [](I &i, const Field &f) { i.vlrRendBruto = conv::dinheiro(f); }},
    {"vlrRendTrib", [](I &i, const Field &f) { i.vlrRendTrib = conv::dinheiro(f); }},
    {"vlrIR", [](I &i, const Field &f) { i.vlrIR = conv::dinheiro(f); }},
    {"dtEscrCont", [](I &i, const Field &f) { i.dtEscrCont = conv::data(f); }},
    {"observacaoR4010", [](I &i, const Field &f) { i.observ = conv::texto(f).left(200); }},
};

} // namespace

TEvento4010::TEvento4010(const data::Database &db, qint64 pIdApuracaoReinf)
    : TEventoReinf(db, pIdApuracaoReinf, teR4010)
{
}

void TEvento4010::ApurarEvento() { executarApuracao(QStringLiteral("APURARCREDITOPESSOAFISICA"), QStringLiteral("p_id_reinf_apuracao")); }

void TEvento4010::gerarEventoExclusao(qint64 pIdReinfEvento)
{
    executarExclusao(QStringLiteral("GERAREVENTOEXCLUSAOR4010"), pIdReinfEvento);
}

void TEvento4010::Enviar()
{
    // Pending rows of this assessment, using the query text shared with R-4020 through
    // pagamento::sqlPendentes.
    const std::vector<Registro> linhas = pendentes(pagamento::sqlPendentes(QStringLiteral("4010")),
                                                   {{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao}});
    // The callback takes the supplier from the row but the event id from FIdEvento, so it relies
    // on enviarRegistros having set FIdEvento for the current row before calling it.
    enviarRegistros(linhas, [this](const Registro &r) {
        carregarDados(r.field(QStringLiteral("codigo_fornecedor")).asInt64(), FIdEvento);
    });
}

void TEvento4010::carregarDados(qint64 pCodigoFornecedor, qint64 pIdEvento)
{
    // Not const: each nature below inserts codigo_natureza_rendimento, and the next nature
    // overwrites that same key.
    QVariantMap params{{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao},
                       {QStringLiteral("codigo_fornecedor"), pCodigoFornecedor},
                       {QStringLiteral("id_evento"), pIdEvento}};
    const Registro cab = pagamento::lerBeneficiario(db(), QStringLiteral("4010"), params, pIdEvento);

    // Only one R-4010 is held at a time, so the collection is emptied before the new event is
    // built.
    colecoes().R4010.Clear();
    E &e = colecoes().R4010.New().evtRetPF;
    preencherIdentificacao(pIdEvento, e.Sequencial, e.ideEvento, e.ideContri);
    aplicarMapeamento(cab, e, kCabecalho);
    // Country of residence abroad, copied onto every payment below. When it is empty, nothing is
    // set on the payments.
    const QString paisResidExt = conv::texto(cab.field(QStringLiteral("paisResidExt")));

    // Both lists are emptied so that nothing from an earlier load survives. Dependants are never
    // filled in here.
    benef(e).ideDep.Clear();
    benef(e).idePgto.Clear();
    const QString tipo = QStringLiteral("4010");
    for (const Registro &n : pagamento::lerNaturezas(db(), tipo, params)) {
        const Field natureza = pagamento::natureza(n, tipo, pIdEvento, pCodigoFornecedor);
        xml::IdePgto4010Item &pg = benef(e).idePgto.New();
        pg.natRend = conv::digitos(natureza);
        pg.observ = conv::texto(n.field(QStringLiteral("obsNatureza"))).left(200);
        pg.infoPgto.Clear();

        // Narrows lerPagamentos to this nature. insert replaces the value left by the previous
        // iteration.
        params.insert(QStringLiteral("codigo_natureza_rendimento"), natureza.asInt64());
        // compFP is filled only for group 10 or 13th-salary natures, and indDecTerc 'S' only for
        // the latter. dtEscrCont is filled only for nature 12052. Otherwise these columns come
        // back null.
        const std::vector<Registro> pagamentos = pagamento::lerPagamentos(
            db(), tipo,
            QStringLiteral("r.data dtFG,"
                           "       case when nr.grupo = 10 or nr.decimo_terceiro = 'S' then r.data end compFP,"
                           "       case when nr.decimo_terceiro = 'S' then 'S' end indDecTerc,"
                           "       ne.valor_total vlr_RecBruta, r.rendimento_tributavel vlrRendTrib, r.valor_ir vlrIR,"
                           "       case when r.codigo_natureza_rendimento = 12052 then r.data_encerramento end dtEscrCont,"
                           "       r.observacao observacaoR4010"),
            params);
        // One payment per invoice. Its rows (one per withholding tax type) all carry the invoice's
        // gross value and the taxable income and tax of the one line the nature rule picks, so
        // each is reported once, not once per row.
        pagamento::porNota(
            pagamentos, pg.infoPgto,
            [&](I &i, const Registro &p) {
                // The first row of an invoice fills the whole entry, and the country abroad is
                // added when present.
                aplicarMapeamento(p, i, kPagamentos);
                if (!paisResidExt.isEmpty())
                    i.paisResidExt = paisResidExt;
            },
            [](I &i, const Registro &p) {
                // A later row supplies taxable income and tax only while both are still zero, so
                // the first row with values wins and nothing is summed. For example, rows (0, 0),
                // (1000, 150), (1000, 150) leave 1000 and 150.
                if (i.vlrRendTrib.isZero() && i.vlrIR.isZero()) {
                    i.vlrRendTrib = conv::dinheiro(p.field(QStringLiteral("vlrRendTrib")));
                    i.vlrIR = conv::dinheiro(p.field(QStringLiteral("vlrIR")));
                }
                // The observation comes from a later row only if no earlier row of the invoice had
                // one.
                if (i.observ.isEmpty())
                    i.observ = conv::texto(p.field(QStringLiteral("observacaoR4010"))).left(200);
            });
    }
}

} // namespace reinf::engine
