// R-2099, R-4099 and R-2098.
#include "reinf/engine/TEvento2099.h"

#include "platform/core/Error.h"
#include "platform/data/StoredProc.h"

namespace reinf::engine {

namespace {

// The closing events of the assessment in 'NE' whose prerequisites are met: no event of the
// listed kinds created before it is unsent, refused or processing. The kind codes are constants.
std::vector<Registro> fechamentosLiberados(data::Database &db, qint64 idApuracao, EnumTipoEvento fechamento,
                                           const std::vector<EnumTipoEvento> &preRequisitos)
{
    // Builds the quoted code list that is inlined into the IN clause, for example 'R2010','R2050'.
    QStringList codigos;
    for (EnumTipoEvento t : preRequisitos) {
        const QString c = TGenericReinf::tipoEventoStr(t);
        if (!c.isEmpty())   // kinds without a code text match no row
            codigos << u'\'' + c + u'\'';
    }
    // An event qualifies only when no lower-id event of the same assessment, of a listed kind, is
    // in any state other than 'A'. Rows come oldest first. The closing kind is bound as a
    // parameter, while the prerequisite codes are inlined.
    return lerRegistros(db,
                        QStringLiteral("select e.* from pelix_fis.reinf_evento e"
                                       "  where e.id_reinf_apuracao = :id_reinf_apuracao"
                                       "   and e.situacao_rfb = 'NE'"
                                       "   and e.tipo_evento = :tipo_evento"
                                       "   and not exists(select 1 from pelix_fis.reinf_evento r"
                                       "                   where r.id_reinf_apuracao = e.id_reinf_apuracao"
                                       "                     and r.id_reinf_evento < e.id_reinf_evento"
                                       "                     and r.situacao_rfb <> 'A'"
                                       "                     and r.tipo_evento in (%1))"
                                       " order by e.id_reinf_evento")
                            .arg(codigos.join(u',')),
                        {{QStringLiteral("id_reinf_apuracao"), idApuracao},
                         {QStringLiteral("tipo_evento"), TGenericReinf::tipoEventoStr(fechamento)}});
}

// One R-2099 yes/no flag: 0 (tpSim) when the assessment has an authorised event of the kind.
struct FlagFechamento {
    // Used as the SQL column alias and again as the name read back in carregarDados, so both uses
    // share this one string.
    const char *coluna;
    // Compared with reinf_evento.tipo_evento.
    const char *codigo;
    bool soVigentes;      // an event excluded by an R-9000 does not count
    bool movimento;       // counted in ocorreuMovimento
    // The InfoFech2099 member that receives tpSim or tpNao for this flag.
    xml::TSimNao xml::InfoFech2099::*campo;
};

// Eight flags, seven of them counted as movement; evt_Aquis is the exception. The order here sets
// the column order of the generated SQL.
const FlagFechamento kFlags[] = {
    {"evt_ServTm", "R2010", true, true, &xml::InfoFech2099::evtServTm},
    {"evt_ServPr", "R2020", false, true, &xml::InfoFech2099::evtServPr},
    {"evt_AssDespRec", "R2030", false, true, &xml::InfoFech2099::evtAssDespRec},
    {"evt_AssDespRep", "R2040", false, true, &xml::InfoFech2099::evtAssDespRep},
    {"evt_ComProd", "R2050", true, true, &xml::InfoFech2099::evtComProd},
    {"evt_CPRB", "R2060", true, true, &xml::InfoFech2099::evtCPRB},
    {"evt_Aquis", "R2055", true, false, &xml::InfoFech2099::evtAquis},
    {"evt_Pgtos", "R2070", false, true, &xml::InfoFech2099::evtPgtos},
};

// Yields, for example, "case when exists(... 'R2010' and 'A' ...) then 0 else 1 end evt_ServTm".
// It refers to alias a, so it only works inside a query that joins reinf_apuracao as a.
QString sqlFlag(const FlagFechamento &f)
{
    QString s = QStringLiteral("       case when exists(select 1 from pelix_fis.reinf_evento x"
                               " where x.id_reinf_apuracao = a.id_reinf_apuracao"
                               " and x.tipo_evento = '%1' and x.situacao_rfb = 'A'")
                    .arg(QString::fromLatin1(f.codigo));
    if (f.soVigentes)
        s += QStringLiteral(" and not exists(select 1 from pelix_fis.reinf_evento x9"
                            " where x9.tipo_evento = 'R9000' and x9.id_reinf_evento_referencia = x.id_reinf_evento)");
    return s + QStringLiteral(") then 0 else 1 end %1").arg(QString::fromLatin1(f.coluna));
}

// Reads the aliases that kSqlResponsavel defines, so the two must be changed together.
void preencherResponsavel(xml::IdeRespInf &resp, const Registro &r)
{
    resp.nmResp = conv::texto(r.field(QStringLiteral("nm_Resp")));
    resp.cpfResp = conv::digitos(r.field(QStringLiteral("cpf_Resp")));
    resp.telefone = conv::digitos(r.field(QStringLiteral("telefone")));
    resp.email = conv::texto(r.field(QStringLiteral("email")));
}

// A select list only. Callers append a FROM clause that names reinf_evento e and reinf_apuracao a.
const QString kSqlResponsavel = QStringLiteral(
    "select e.id_reinf_evento id, a.contato_nome nm_Resp, a.contato_cpf cpf_Resp,"
    "       a.contato_tel_celular telefone, a.contato_email email");

} // namespace

// ---- R-2099 ----

TEvento2099::TEvento2099(const data::Database &db, qint64 pIdApuracaoReinf)
    : TEventoReinf(db, pIdApuracaoReinf, teR2099)
{
}

// Built once on first call and shared by every caller.
const std::vector<EnumTipoEvento> &TEvento2099::preRequisitos()
{
    static const std::vector<EnumTipoEvento> k = {teR1000, teR1070, teR2010, teR2050, teR2055, teR2060,
                                                  teR2070, teR4010, teR4020, teR4040, teR4080};
    return k;
}

void TEvento2099::apurarEvento() { executarApuracao(QStringLiteral("GERAREVENTOR2099")); }

bool TEvento2099::enviar()
{
    // Reset before the lookup so that an early false return leaves Status at -1.
    FStatus = -1;
    const std::vector<Registro> linhas = fechamentosLiberados(db(), FIdReinfApuracao, teR2099, preRequisitos());
    if (linhas.empty())
        return false;
    // Only the oldest releasable closing is sent per call. The callback ignores the row and loads
    // by FIdEvento.
    enviarRegistros({linhas.front()}, [this](const Registro &) { carregarDados(FIdEvento); });
    FDataTransmissao = DataOuHoje(FDataTransmissao);
    return true;
}

void TEvento2099::consultar(qint64 pIdEvento, const QString &pNumeroProtocolo)
{
    // A negative result leaves the previous Status in place.
    const int r = transmissor().consultar(pIdEvento, pNumeroProtocolo);
    if (r >= 0)
        FStatus = r;
}

void TEvento2099::carregarDados(qint64 pIdEvento)
{
    QString sql = kSqlResponsavel;
    // Appends one CASE column per flag, each after a comma, following the contact columns.
    for (const FlagFechamento &f : kFlags)
        sql += QStringLiteral(",\n") + sqlFlag(f);
    sql += QStringLiteral("\n  from pelix_fis.reinf_evento e"
                          "\n  join pelix_fis.reinf_apuracao a on a.id_reinf_apuracao = e.id_reinf_apuracao"
                          "\n where e.id_reinf_evento = :id_reinf_evento"
                          "\n   and e.id_reinf_apuracao = :id_reinf_apuracao"
                          "\n   and e.tipo_evento = 'R2099'"
                          "\n   and e.situacao_rfb = 'NE'");
    // Finds the row only if the event is an R-2099 of this assessment that is still in 'NE'.
    const Registro r = registroDoEvento(sql,
                                        {{QStringLiteral("id_reinf_evento"), pIdEvento},
                                         {QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao}},
                                        pIdEvento);

    xml::EvtFechaEvPer &e = colecoes().R2099.New().evtFechaEvPer;
    preencherIdentificacao(pIdEvento, e.Sequencial, e.ideEvento, e.ideContri);
    preencherResponsavel(e.ideRespInf, r);
    // Sums the flags that are 1, meaning no authorised event, over the movement kinds only.
    int ocorreuMovimento = 0;
    for (const FlagFechamento &f : kFlags) {
        // Read by the same alias sqlFlag gave the column. A value of 0 means an authorised event
        // exists.
        const int flag = conv::inteiro(r.field(QString::fromLatin1(f.coluna)));
        e.infoFech.*(f.campo) = flag == 0 ? xml::tpSim : xml::tpNao;
        if (f.movimento)
            ocorreuMovimento += flag;
    }
    // No authorised event of the seven movement kinds: a period without movement. The layout
    // 2.01.02 has no element for it; the component accepts the value and writes nothing.
    e.infoFech.compSemMovto.clear();
    // Seven means every movement kind lacks an authorised event. For example, one authorised
    // R-2010 gives a sum of 6, so compSemMovto stays empty.
    if (ocorreuMovimento == 7) {
        // The package function's return value, converted to text, becomes compSemMovto.
        data::StoredProc sp(db(), kPacote + QStringLiteral("PRIMEIRAAPURACAOSEMMOVTO"));
        sp.setParam(QStringLiteral("P_ID_REINF_APURACAO"), FIdReinfApuracao);
        e.infoFech.compSemMovto = data::variantToString(sp.execFunction());
    }
}

// ---- R-4099 ----

TEvento4099::TEvento4099(const data::Database &db, qint64 pIdApuracaoReinf)
    : TEventoReinf(db, pIdApuracaoReinf, teR4099)
{
}

const std::vector<EnumTipoEvento> &TEvento4099::preRequisitos()
{
    // Only the 4000-series kinds gate this closing.
    static const std::vector<EnumTipoEvento> k = {teR4010, teR4020, teR4040, teR4080};
    return k;
}

void TEvento4099::apurarEvento() { executarApuracao(QStringLiteral("GERAREVENTOR4099")); }

bool TEvento4099::enviar(int pFechamento)
{
    // Reset first, so a call that finds nothing releasable leaves Status at -1.
    FStatus = -1;
    const std::vector<Registro> linhas = fechamentosLiberados(db(), FIdReinfApuracao, teR4099, preRequisitos());
    if (linhas.empty())
        return false;
    // pFechamento is captured by value and reaches carregarDados unchanged.
    enviarRegistros({linhas.front()}, [this, pFechamento](const Registro &) { carregarDados(FIdEvento, pFechamento); });
    FDataTransmissao = DataOuHoje(FDataTransmissao);
    return true;
}

void TEvento4099::consultar(qint64 pIdEvento, const QString &pNumeroProtocolo)
{
    const int r = transmissor().consultar(pIdEvento, pNumeroProtocolo);
    if (r >= 0)
        FStatus = r;
}

void TEvento4099::carregarDados(qint64 pIdEvento, int pFechamento)
{
    const Registro r = registroDoEvento(
        kSqlResponsavel + QStringLiteral("  from pelix_fis.reinf_evento e"
                                         "  join pelix_fis.reinf_apuracao a on a.id_reinf_apuracao = e.id_reinf_apuracao"
                                         " where e.id_reinf_evento = :id_reinf_evento"
                                         "   and e.tipo_evento = 'R4099'"
                                         "   and e.situacao_rfb = 'NE'"),
        {{QStringLiteral("id_reinf_evento"), pIdEvento}}, pIdEvento);
    // Only identification, the contact person and fechRet are filled for this event.
    xml::EvtFech &e = colecoes().R4099.New().evtFech;
    preencherIdentificacao(pIdEvento, e.Sequencial, e.ideEvento, e.ideContri);
    preencherResponsavel(e.ideRespInf, r);
    e.infoFech.fechRet = pFechamento == 0 ? xml::tfrFechamento : xml::tfrReabertura;
}

// ---- R-2098 ----

TEvento2098::TEvento2098(const data::Database &db, qint64 pIdApuracaoReinf)
    : TEventoReinf(db, pIdApuracaoReinf, teR2098)
{
}

void TEvento2098::apurarEvento() { executarApuracao(QStringLiteral("GERAREVENTOR2098")); }

void TEvento2098::enviar()
{
    FStatus = -1;
    // Sends everything eventosPendentes returns, with no prerequisite filter.
    enviarRegistros(eventosPendentes(), [this](const Registro &) { carregarDados(FIdEvento); });
}

void TEvento2098::carregarDados(qint64 pIdEvento)
{
    // The returned row is not used. Only the identification below is filled.
    registroDoEvento(QStringLiteral("select e.id_reinf_evento id from pelix_fis.reinf_evento e"
                                    " where e.id_reinf_evento = :id_reinf_evento"
                                    "   and e.tipo_evento = 'R2098'"
                                    "   and e.situacao_rfb = 'NE'"),
                     {{QStringLiteral("id_reinf_evento"), pIdEvento}}, pIdEvento);
    xml::EvtReabreEvPer &e = colecoes().R2098.New().evtReabreEvPer;
    preencherIdentificacao(pIdEvento, e.Sequencial, e.ideEvento, e.ideContri);
}

} // namespace reinf::engine
