// R-2055.
#include "reinf/engine/TEvento2055.h"

#include "platform/core/Error.h"

namespace reinf::engine {

namespace {

using E = xml::EvtAqProd;
using data::Field;

// Returns a reference into the event, so every mapping lambda below writes straight into the
// ideEstabAdquir block of the event being built.
xml::IdeEstabAdquir &adq(E &e) { return e.infoAquisProd.ideEstabAdquir; }

// The producer's inscription type follows from the number itself (11 digits CPF, 14 CNPJ): the
// stored type code means CNPJ by 1 where the component counts CNPJ from 0.
xml::TtpInsc tipoInscricaoProdutor(const QString &numero)
{
    // The length is taken from the value conv::digitos returned. For example, "12345678901" has 11
    // characters and gives tiCPF, while a 13-character value matches neither branch and reaches
    // the throw.
    if (numero.size() == 11)
        return xml::tiCPF;
    if (numero.size() == 14)
        return xml::tiCNPJ;
    throw Error(QStringLiteral("Inscrição do produtor rural \"%1\" inválida no R-2055: informe um CPF (11 dígitos) "
                               "ou um CNPJ (14 dígitos). Verifique!")
                    .arg(numero));
}

// Fills the header from the row read in carregarDados. That query selects tp_InscEstab as the
// constant 0, which is cast directly to TtpInsc. Its tp_InscProd column has no entry here, so the
// producer's type comes only from tipoInscricaoProdutor.
const Coluna<E> kCabecalho[] = {
    {"tp_InscEstab", [](E &e, const Field &f) { adq(e).tpInscAdq = static_cast<xml::TtpInsc>(conv::inteiro(f)); }},
    {"nr_InscEstab", [](E &e, const Field &f) { adq(e).nrInscAdq = conv::digitos(f); }},
    {"nr_InscProd", [](E &e, const Field &f) {
         // The number must be stored first because the next line derives the type from the stored
         // value. A bad length throws before the event is complete.
         adq(e).nrInscProd = conv::digitos(f);
         adq(e).tpInscProd = tipoInscricaoProdutor(adq(e).nrInscProd);
     }},
};

using D = xml::DetAquisItem;
// One entry per acquisition row. The values are copied as read, and only the indicator is
// range-checked.
const Coluna<D> kAquisicoes[] = {
    // Codes 1..7 in the component's order.
    {"ind_Aquisicao", [](D &d, const Field &f) {
         // The stored code is shifted down by one onto the enum. For example, 3 becomes ordinal 2,
         // while 0 or 8 throws and shows the raw text of the field.
         const int v = conv::inteiro(f);
         if (v < 1 || v > 7)
             throw Error(QStringLiteral("Indicativo de aquisição %1 não é aceito no R-2055 (use de 1 a 7). Verifique!")
                             .arg(conv::texto(f)));
         d.indAquis = static_cast<xml::TIndAquisicao>(v - 1);
     }},
    {"vlr_RecBruta", [](D &d, const Field &f) { d.vlrBruto = conv::dinheiro(f); }},
    {"vlr_CPApur", [](D &d, const Field &f) { d.vlrCPDescPR = conv::dinheiro(f); }},
    {"vlr_RatApur", [](D &d, const Field &f) { d.vlrRatDescPR = conv::dinheiro(f); }},
    {"vlr_SenarApur", [](D &d, const Field &f) { d.vlrSenarDesc = conv::dinheiro(f); }},
};

using P = xml::InfoProc2055Item;
// Maps the suspension processes of one acquisition: the process number and suspension code as
// text, and the three amounts not withheld.
const Coluna<P> kProcessos[] = {
    {"nr_Proc", [](P &p, const Field &f) { p.nrProc = conv::texto(f); }},
    {"cod_Susp", [](P &p, const Field &f) { p.codSusp = conv::texto(f); }},
    {"vlr_CPNRet", [](P &p, const Field &f) { p.vlrCPNRet = conv::dinheiro(f); }},
    {"vlr_RatNRet", [](P &p, const Field &f) { p.vlrRatNRet = conv::dinheiro(f); }},
    {"vlr_SenarNRet", [](P &p, const Field &f) { p.vlrSenarNRet = conv::dinheiro(f); }},
};

} // namespace

TEvento2055::TEvento2055(const data::Database &db, qint64 pIdApuracaoReinf)
    : TEventoReinf(db, pIdApuracaoReinf, teR2055)
{
}

void TEvento2055::apurarEvento() { executarApuracao(QStringLiteral("APURARPRODUCAORURAL")); }

void TEvento2055::gerarEventoExclusao(qint64 pIdReinfEvento)
{
    executarExclusao(QStringLiteral("GERAREVENTOEXCLUSAOR2055"), pIdReinfEvento);
}

void TEvento2055::enviar()
{
    // Picks this assessment's R-2055 events still in 'NE' that have a REINF_2055 data row. They
    // are ordered by event id so they go out in creation order.
    const std::vector<Registro> linhas = pendentes(
        QStringLiteral("select s.id_reinf_2055, e.id_reinf_evento"
                       "  from pelix_fis.reinf_evento e"
                       "  join pelix_fis.reinf_2055 s on e.id_reinf_evento = s.id_reinf_evento"
                       " where e.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and e.tipo_evento = 'R2055'"
                       "   and e.situacao_rfb = 'NE'"
                       " order by e.id_reinf_evento"),
        {{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao}});
    // Each pending row is loaded by its REINF_2055 id, not by its event id.
    enviarRegistros(linhas, [this](const Registro &r) { carregarDados(r.field(QStringLiteral("id_reinf_2055")).asInt64()); });
}

void TEvento2055::carregarDados(qint64 pIdReinf2055)
{
    // Both the header and the acquisition queries bind this same single parameter.
    const QVariantMap params{{QStringLiteral("id_reinf_2055"), pIdReinf2055}};
    // The header is found only while its event is still 'NE'. The establishment's number comes
    // from the company's cgc.
    const Registro cab = registroDoEvento(
        QStringLiteral("select e.id_reinf_evento id, 0 tp_InscEstab, SO_NUMERO(em_2055.cgc) nr_InscEstab,"
                       "       coalesce(r.tipo_inscricao, 0) tp_InscProd,"
                       "       SO_NUMERO(coalesce(r.numero_inscricao, '0')) nr_InscProd"
                       "  from pelix_fis.reinf_2055 r"
                       "  join pelix_fis.reinf_evento e on e.id_reinf_evento = r.id_reinf_evento"
                       "  join pelix_fis.reinf_apuracao a on a.id_reinf_apuracao = e.id_reinf_apuracao"
                       "  join pelix_fis.empresa em_2055 on em_2055.codigo_empresa = r.codigo_empresa"
                       " where r.id_reinf_2055 = :id_reinf_2055"
                       "   and e.situacao_rfb = 'NE'"),
        params, FIdEvento);
    // Read before anything is built, because the first row also supplies the producer's payroll
    // option below.
    const std::vector<Registro> aquisicoes = lerRegistros(
        db(),
        QStringLiteral("select q.ind_aquisicao ind_Aquisicao, q.indopccp INDOPCCP,"
                       "       q.valor_receita_bruta vlr_RecBruta, q.valor_contribuicao vlr_CPApur,"
                       "       q.valor_contribuicao_gilrat vlr_RatApur, q.valor_contribuicao_senar vlr_SenarApur,"
                       "       q.id_reinf_2055_aquisicao"
                       "  from pelix_fis.reinf_2055_aquisicao q"
                       " where q.id_reinf_2055 = :id_reinf_2055"
                       " order by q.id_reinf_2055_aquisicao"),
        params);

    // Clearing first leaves exactly one R-2055 in the collection for this load.
    colecoes().R2055.Clear();
    E &e = colecoes().R2055.New().evtAqProd;
    // Fills the event's sequence, identification and contributor blocks from the event id taken
    // from the header row.
    preencherIdentificacao(cab.field(QStringLiteral("id")).asInt64(), e.Sequencial, e.ideEvento, e.ideContri);
    aplicarMapeamento(cab, e, kCabecalho);
    // The payroll option is the producer's, carried on each acquisition row; the first one says.
    adq(e).indOpcCP.clear();
    // Only the first acquisition row is consulted. Its value is compared case-insensitively, so
    // "s" also counts. With no acquisitions, or any other value, indOpcCP stays empty.
    if (!aquisicoes.empty() && conv::texto(aquisicoes.front().field(QStringLiteral("INDOPCCP"))).toUpper() == QLatin1String("S"))
        adq(e).indOpcCP = QStringLiteral("S");

    adq(e).detAquis.Clear();
    // Adds one detAquis per acquisition row, in id order.
    for (const Registro &q : aquisicoes) {
        D &d = adq(e).detAquis.New();
        aplicarMapeamento(q, d, kAquisicoes);
        d.infoProc.Clear();
        // Fetches the processes linked to this acquisition's id, ordered by suspension id. Each of
        // them becomes one infoProc entry.
        const std::vector<Registro> processos = lerRegistros(
            db(),
            QStringLiteral("select pr.numero_processo nr_Proc, ps.codigo_suspensao cod_Susp,"
                           "       p.valor_contrib_suspensa vlr_CPNRet, p.valor_contrib_suspensa_gilrat vlr_RatNRet,"
                           "       p.valor_contrib_suspensa_senar vlr_SenarNRet"
                           "  from pelix_fis.reinf_2055_processo p"
                           "  join pelix_fis.reinf_processo_suspensao ps on ps.id_reinf_processo_suspensao = p.id_reinf_processo_suspensao"
                           "  join pelix_fis.reinf_processo pr on pr.id_reinf_processo = ps.id_reinf_processo"
                           " where p.id_reinf_2055_aquisicao = :id"
                           " order by p.id_reinf_processo_suspensao"),
            {{QStringLiteral("id"), q.field(QStringLiteral("id_reinf_2055_aquisicao")).asInt64()}});
        for (const Registro &p : processos)
            aplicarMapeamento(p, d.infoProc.New(), kProcessos);
    }
}

} // namespace reinf::engine
