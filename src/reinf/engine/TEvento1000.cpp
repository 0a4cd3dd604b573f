// R-1000.
#include "reinf/engine/TEvento1000.h"

#include "platform/core/Error.h"

#include <mutex>

namespace reinf::engine {

namespace {

using E = xml::EvtInfoContri;
using data::Field;

// Guards g_softwareHouse, which all R-1000 instances share; the whole struct is copied under the
// lock both ways, so a reader never sees a half-written update.
std::mutex g_shMutex;
TEvento1000::SoftwareHouse g_softwareHouse;

// Query column -> evtInfoContri field.
const Coluna<E> kColunas[] = {
    {"tipo_operacao", [](E &e, const Field &f) { e.ModoLancamento = conv::inteiro(f) == 0 ? xml::toInclusao : xml::toAlteracao; }},
    {"class_trib", [](E &e, const Field &f) {
         // The stored classification code passes through TTransmissor::tipoClassificacaoTributaria
         // before it enters the event.
         e.infoContribuinte.infoCadastro.classTrib = TTransmissor::tipoClassificacaoTributaria(conv::inteiro(f));
     }},
    {"ind_escrituracao", [](E &e, const Field &f) { e.infoContribuinte.infoCadastro.indEscrituracao = conv::inteiro(f); }},
    {"ind_desoneracao", [](E &e, const Field &f) { e.infoContribuinte.infoCadastro.indDesoneracao = conv::inteiro(f); }},
    {"ind_acordo_isen_multa", [](E &e, const Field &f) { e.infoContribuinte.infoCadastro.indAcordoIsenMulta = conv::inteiro(f); }},
    {"ind_sit_pj", [](E &e, const Field &f) { e.infoContribuinte.infoCadastro.indSitPJ = conv::inteiro(f); }},
    {"nm_ctt", [](E &e, const Field &f) { e.infoContribuinte.infoCadastro.contato.nmCtt = conv::texto(f); }},
    {"cpf_ctt", [](E &e, const Field &f) { e.infoContribuinte.infoCadastro.contato.cpfCtt = conv::digitos(f); }},
    {"fone_fixo", [](E &e, const Field &f) { e.infoContribuinte.infoCadastro.contato.foneFixo = conv::digitos(f); }},
    {"fone_cel", [](E &e, const Field &f) { e.infoContribuinte.infoCadastro.contato.foneCel = conv::digitos(f); }},
    {"email", [](E &e, const Field &f) { e.infoContribuinte.infoCadastro.contato.email = conv::texto(f); }},
};

} // namespace

void TEvento1000::setSoftwareHouse(const SoftwareHouse &s)
{
    std::lock_guard lock(g_shMutex);
    g_softwareHouse = s;
}

TEvento1000::SoftwareHouse TEvento1000::softwareHouse()
{
    std::lock_guard lock(g_shMutex);
    return g_softwareHouse;
}

TEvento1000::TEvento1000(const data::Database &db, qint64 pIdApuracaoReinf)
    : TEventoReinf(db, pIdApuracaoReinf, teR1000)
{
}

// The assessment runs by the name GERAREVENTOR1000 through executarApuracao.
void TEvento1000::apurarEvento() { executarApuracao(QStringLiteral("GERAREVENTOR1000")); }

void TEvento1000::enviar()
{
    // Only this assessment's R1000 events still marked 'NE', in ascending id order.
    const std::vector<Registro> linhas = pendentes(
        QStringLiteral("select e.* from pelix_fis.reinf_evento e"
                       "  where e.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and e.situacao_rfb = 'NE'"
                       "   and e.tipo_evento = 'R1000'"
                       " order by e.tipo_evento, e.id_reinf_evento"),
        {{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao}});
    // The callback ignores the row it receives and loads the event whose id is in FIdEvento.
    enviarRegistros(linhas, [this](const Registro &) { carregarDados(FIdEvento); });
}

void TEvento1000::registrarValidadeAutorizada(data::Database &db, qint64 pIdEvento)
{
    // Once accepted, the assessment's requested validity becomes its authorised one, which later
    // R1000s of the same root read to choose their period.
    db.execute(QStringLiteral("update pelix_fis.reinf_apuracao"
                              "   set validade_inicial_autorizada = validade_inicial_contribuinte,"
                              "       validade_final_autorizada = validade_final_contribuinte"
                              " where id_reinf_apuracao = (select e.id_reinf_apuracao from pelix_fis.reinf_evento e"
                              "                             where e.id_reinf_evento = :id)"),
               {{QStringLiteral("id"), pIdEvento}});
}

void TEvento1000::carregarDados(qint64 pIdEvento)
{
    // tipo_operacao is 1 when any accepted ('A') R1000 exists for a company whose SO_NUMERO(cgc)
    // shares its first eight characters, in any assessment; the mapping then gives toAlteracao,
    // else toInclusao. Only an R1000 event still 'NE' is selected, and raiz feeds the next query.
    const Registro r = registroDoEvento(
        QStringLiteral(
            "select e.id_reinf_evento id,"
            "       case when exists (select 1"
            "                           from pelix_fis.reinf_evento e2"
            "                           join pelix_fis.reinf_apuracao a2 on a2.id_reinf_apuracao = e2.id_reinf_apuracao"
            "                           join pelix_fis.empresa em2 on em2.codigo_empresa = a2.codigo_empresa"
            "                          where e2.tipo_evento = 'R1000'"
            "                            and e2.situacao_rfb = 'A'"
            "                            and substr(SO_NUMERO(em2.cgc), 1, 8) = substr(SO_NUMERO(em.cgc), 1, 8))"
            "            then 1 else 0 end tipo_operacao,"
            "       a.classificacao_tributaria class_trib,"
            "       a.indicativo_escrituracao_ecd ind_escrituracao,"
            "       a.indicativo_desoneracao_folha ind_desoneracao,"
            "       a.possui_acordo_isencao_multa ind_acordo_isen_multa,"
            "       a.situacao_pessoa_juridica ind_sit_pj,"
            "       a.contato_nome nm_ctt, a.contato_cpf cpf_ctt, a.contato_tel_fixo fone_fixo,"
            "       a.contato_tel_celular fone_cel, a.contato_email email,"
            "       a.validade_inicial_contribuinte, a.validade_final_contribuinte,"
            "       substr(SO_NUMERO(em.cgc), 1, 8) raiz"
            "  from pelix_fis.reinf_evento e"
            "  join pelix_fis.reinf_apuracao a on a.id_reinf_apuracao = e.id_reinf_apuracao"
            "  join pelix_fis.empresa em on em.codigo_empresa = a.codigo_empresa"
            " where e.id_reinf_evento = :id_reinf_evento"
            "   and e.tipo_evento = 'R1000'"
            "   and e.situacao_rfb = 'NE'"),
        {{QStringLiteral("id_reinf_evento"), pIdEvento}}, pIdEvento);

    // The authorised validity of the most recent earlier assessment of the same CNPJ root.
    const std::vector<Registro> autorizada = lerRegistros(
        db(),
        QStringLiteral("select a3.validade_inicial_autorizada, a3.validade_final_autorizada"
                       "  from pelix_fis.reinf_apuracao a3"
                       "  join pelix_fis.empresa em3 on em3.codigo_empresa = a3.codigo_empresa"
                       " where a3.id_reinf_apuracao < :id_reinf_apuracao"
                       "   and substr(SO_NUMERO(em3.cgc), 1, 8) = :raiz"
                       "   and a3.validade_inicial_autorizada is not null"
                       "   and exists (select 1 from pelix_fis.reinf_evento e3"
                       "                where e3.id_reinf_apuracao = a3.id_reinf_apuracao"
                       "                  and e3.tipo_evento = 'R1000' and e3.situacao_rfb = 'A')"
                       " order by a3.id_reinf_apuracao desc"),
        {{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao},
         {QStringLiteral("raiz"), conv::texto(r.field(QStringLiteral("raiz")))}});

    // New() appends a new evtInfoContri to the R1000 collection, which is filled in place below.
    E &e = colecoes().R1000.New().evtInfoContri;
    // Identification is filled first; then each kColunas entry writes its column from r into the
    // event.
    preencherIdentificacao(pIdEvento, e.Sequencial, e.ideEvento, e.ideContri, false);
    aplicarMapeamento(r, e, kColunas);

    // The requested validity comes from this assessment.
    const QString iniPedido = conv::periodo(r.field(QStringLiteral("validade_inicial_contribuinte")));
    const QString fimPedido = conv::periodo(r.field(QStringLiteral("validade_final_contribuinte")));
    QString iniAutorizado, fimAutorizado;
    // Only the first row counts, which is the latest earlier assessment since the query orders by
    // id descending.
    if (!autorizada.empty()) {
        iniAutorizado = conv::periodo(autorizada.front().field(QStringLiteral("validade_inicial_autorizada")));
        fimAutorizado = conv::periodo(autorizada.front().field(QStringLiteral("validade_final_autorizada")));
    }
    xml::InfoContribuinte &info = e.infoContribuinte;
    // If an earlier validity was authorised and either end differs, the authorised period
    // identifies the record and the request goes in novaValidade. For example, authorised start A
    // with requested start B ≠ A gives idePeriodo starting A and novaValidade starting B.
    // Otherwise the requested period identifies it and novaValidade is cleared.
    if (!iniAutorizado.isEmpty() && (iniAutorizado != iniPedido || fimAutorizado != fimPedido)) {
        info.idePeriodo = {iniAutorizado, fimAutorizado};
        info.novaValidade = {iniPedido, fimPedido};
    } else {
        info.idePeriodo = {iniPedido, fimPedido};
        info.novaValidade = {};
    }

    // One locked copy, so all five fields come from the same snapshot even if setSoftwareHouse
    // runs meanwhile.
    const SoftwareHouse sh = softwareHouse();
    // Clear then New, so the event carries exactly one software-house item.
    info.infoCadastro.SoftwareHouse.Clear();
    xml::SoftwareHouseItem &s = info.infoCadastro.SoftwareHouse.New();
    s.cnpjSoftHouse = sh.cnpjSoftHouse;
    s.nmRazao = sh.nmRazao;
    s.nmCont = sh.nmCont;
    s.telefone = sh.telefone;
    s.email = sh.email;
}

} // namespace reinf::engine
