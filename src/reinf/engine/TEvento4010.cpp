// R-4010.
#include "reinf/engine/TEvento4010.h"

#include "platform/core/Error.h"

#include <map>

namespace reinf::engine {

namespace {

using E = xml::EvtRetPF;
using data::Field;

xml::IdeBenef4010 &benef(E &e) { return e.ideEstab.ideBenef; }

const Coluna<E> kCabecalho[] = {
    {"tp_InscEstab", [](E &e, const Field &f) { e.ideEstab.tpInscEstab = static_cast<xml::TtpInsc>(conv::inteiro(f)); }},
    {"nr_InscEstab", [](E &e, const Field &f) { e.ideEstab.nrInscEstab = conv::digitos(f); }},
    // A beneficiary without a CPF (living abroad) goes by name; "0" would break the CPF pattern.
    {"nr_InscProd", [](E &e, const Field &f) {
         const QString cpf = conv::digitos(f);
         benef(e).cpfBenef = cpf.size() == 11 ? cpf : QString();
     }},
    {"nm_Benef", [](E &e, const Field &f) { benef(e).nmBenef = benef(e).cpfBenef.isEmpty() ? conv::texto(f).left(70) : QString(); }},
    {"ideEvtAdic", [](E &e, const Field &f) { benef(e).ideEvtAdic = conv::texto(f).left(8); }},
};

using I = xml::InfoPgto4010Item;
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

// The event's rows of the supplier (aliases r, and nr for the nature): from ... where.
const QString kDe = QStringLiteral(
    "  from pelix_fis.reinf_4010 r"
    "  join pelix_fis.reinf_evento e on e.id_reinf_evento = r.id_reinf_evento"
    "  left join pelix_fis.natureza_rendimentos nr on nr.codigo_natureza_rendimento = r.codigo_natureza_rendimento");
const QString kOnde = QStringLiteral(
    " where r.id_reinf_apuracao = :id_reinf_apuracao"
    "   and r.codigo_fornecedor = :codigo_fornecedor"
    "   and e.id_reinf_evento = :id_evento"
    "   and e.situacao_rfb = 'NE'");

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
    const std::vector<Registro> linhas = pendentes(
        QStringLiteral("select e.id_reinf_evento, s.codigo_fornecedor"
                       "  from pelix_fis.reinf_evento e"
                       "  join pelix_fis.reinf_4010 s on s.id_reinf_evento = e.id_reinf_evento"
                       " where e.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and e.tipo_evento = 'R4010'"
                       "   and e.situacao_rfb = 'NE'"
                       " group by e.id_reinf_evento, s.codigo_fornecedor"
                       " order by e.id_reinf_evento, s.codigo_fornecedor"),
        {{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao}});
    enviarRegistros(linhas, [this](const Registro &r) {
        carregarDados(r.field(QStringLiteral("codigo_fornecedor")).asInt64(), FIdEvento);
    });
}

void TEvento4010::carregarDados(qint64 pCodigoFornecedor, qint64 pIdEvento)
{
    QVariantMap params{{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao},
                       {QStringLiteral("codigo_fornecedor"), pCodigoFornecedor},
                       {QStringLiteral("id_evento"), pIdEvento}};
    const std::vector<Registro> cabecalhos = lerRegistros(
        db(),
        QStringLiteral("select e.id_reinf_evento id, 0 tp_InscEstab, SO_NUMERO(em_4010.cgc) nr_InscEstab,"
                       "       SO_NUMERO(coalesce(ent.cpf_cnpj, '0')) nr_InscProd, ent.nome nm_Benef,"
                       "       max(r.codigo_empresa) ideEvtAdic,"
                       "       case when coalesce(ent.uf, 'EX') = 'EX' then pa.codigo_siscomex end paisResidExt"
                       "  from pelix_fis.reinf_4010 r"
                       "  join pelix_fis.reinf_evento e on e.id_reinf_evento = r.id_reinf_evento"
                       "  join pelix_fis.empresa em_4010 on em_4010.codigo_empresa = r.codigo_empresa"
                       "  join pelix_mat.fornecedor f on f.codigo_fornecedor = r.codigo_fornecedor"
                       "  left join pelix_ven.entidade ent on ent.id_entidade = f.id_entidade"
                       "  left join pelix_fis.pais pa on pa.id_pais = ent.id_pais"
                       " where r.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and r.codigo_fornecedor = :codigo_fornecedor"
                       "   and e.id_reinf_evento = :id_evento"
                       "   and e.situacao_rfb = 'NE'"
                       " group by e.id_reinf_evento, em_4010.cgc, ent.cpf_cnpj, ent.nome, ent.uf, pa.codigo_siscomex"),
        params);
    if (cabecalhos.empty())
        throw Error(QStringLiteral("Evento %1 (R4010) não encontrado entre os eventos a enviar.").arg(pIdEvento));
    // The layout identifies one establishment per event; the package groups by supplier only.
    if (cabecalhos.size() > 1)
        throw Error(QStringLiteral("O evento R-4010 %1 reúne pagamentos de %2 estabelecimentos ao mesmo beneficiário; "
                                   "o leiaute admite um estabelecimento por evento. Refaça a apuração. Verifique!")
                        .arg(pIdEvento)
                        .arg(cabecalhos.size()));
    const Registro &cab = cabecalhos.front();

    colecoes().R4010.Clear();
    E &e = colecoes().R4010.New().evtRetPF;
    preencherIdentificacao(pIdEvento, e.Sequencial, e.ideEvento, e.ideContri);
    aplicarMapeamento(cab, e, kCabecalho);
    const QString paisResidExt = conv::texto(cab.field(QStringLiteral("paisResidExt")));

    benef(e).ideDep.Clear();
    benef(e).idePgto.Clear();
    const std::vector<Registro> naturezas = lerRegistros(
        db(),
        QStringLiteral("select distinct r.codigo_natureza_rendimento, nr.observacao obsNatureza") + kDe + kOnde +
            QStringLiteral(" order by r.codigo_natureza_rendimento"),
        params);
    for (const Registro &n : naturezas) {
        const Field natureza = n.field(QStringLiteral("codigo_natureza_rendimento"));
        if (natureza.isNull())
            throw Error(QStringLiteral("Há pagamentos sem natureza de rendimento no evento R-4010 %1 (fornecedor %2). "
                                       "Informe a natureza antes de transmitir. Verifique!")
                            .arg(pIdEvento)
                            .arg(pCodigoFornecedor));
        xml::IdePgto4010Item &pg = benef(e).idePgto.New();
        pg.natRend = conv::digitos(natureza);
        pg.observ = conv::texto(n.field(QStringLiteral("obsNatureza"))).left(200);
        pg.infoPgto.Clear();

        params.insert(QStringLiteral("codigo_natureza_rendimento"), natureza.asInt64());
        const std::vector<Registro> pagamentos = lerRegistros(
            db(),
            QStringLiteral("select r.sequencial_nota_entrada, r.data dtFG,"
                           "       case when nr.grupo = 10 or nr.decimo_terceiro = 'S' then r.data end compFP,"
                           "       case when nr.decimo_terceiro = 'S' then 'S' end indDecTerc,"
                           "       ne.valor_total vlr_RecBruta, r.rendimento_tributavel vlrRendTrib, r.valor_ir vlrIR,"
                           "       case when r.codigo_natureza_rendimento = 12052 then r.data_encerramento end dtEscrCont,"
                           "       r.observacao observacaoR4010") +
                kDe +
                QStringLiteral("  join pelix_mat.nota_entrada ne on ne.sequencial_nota_entrada = r.sequencial_nota_entrada") +
                kOnde +
                QStringLiteral("   and r.codigo_natureza_rendimento = :codigo_natureza_rendimento"
                               " order by r.data, r.codigo_empresa, r.codigo_fornecedor, ne.nota_entrada, r.codigo_tipo_imposto"),
            params);
        // One payment entry per invoice: its rows per tax type carry the invoice's gross value each,
        // which must be reported once; their taxable income and tax add up.
        std::map<qint64, I *> porNota;
        for (const Registro &p : pagamentos) {
            const qint64 nota = p.field(QStringLiteral("sequencial_nota_entrada")).asInt64();
            if (auto it = porNota.find(nota); it != porNota.end()) {
                it->second->vlrRendTrib += conv::dinheiro(p.field(QStringLiteral("vlrRendTrib")));
                it->second->vlrIR += conv::dinheiro(p.field(QStringLiteral("vlrIR")));
                if (it->second->observ.isEmpty())
                    it->second->observ = conv::texto(p.field(QStringLiteral("observacaoR4010"))).left(200);
                continue;
            }
            I &i = pg.infoPgto.New();
            aplicarMapeamento(p, i, kPagamentos);
            if (!paisResidExt.isEmpty())
                i.paisResidExt = paisResidExt;
            porNota.emplace(nota, &i);
        }
    }
}

} // namespace reinf::engine
