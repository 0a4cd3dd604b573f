// R-9000.
#include "reinf/engine/TEvento9000.h"

#include "platform/core/Error.h"

namespace reinf::engine {

namespace {

// Maps an excluded event's type to the procedure that releases its data once the exclusion is
// accepted. Types not listed have no release step.
const struct {
    EnumTipoEvento tipo;
    const char *procedimento;
} kLiberacao[] = {
    {teR2010, "LIBERARR2010EXCLUIDO"}, {teR2050, "LIBERARR2050EXCLUIDO"}, {teR2055, "LIBERARR2055EXCLUIDO"},
    {teR2060, "LIBERARR2060EXCLUIDO"}, {teR4010, "LIBERARR4010EXCLUIDO"}, {teR4020, "LIBERARR4020EXCLUIDO"},
    {teR4040, "LIBERARR4040EXCLUIDO"}, {teR4080, "LIBERARR4080EXCLUIDO"},
};

} // namespace

TEvento9000::TEvento9000(const data::Database &db, qint64 pIdApuracaoReinf)
    : TEventoReinf(db, pIdApuracaoReinf, teR9000)
{
}

// Linear scan of kLiberacao. An unknown type gives an empty name, which liberar treats as nothing
// to do.
QString TEvento9000::procedimentoLiberacao(EnumTipoEvento tipo)
{
    for (const auto &l : kLiberacao)
        if (l.tipo == tipo)
            return QString::fromLatin1(l.procedimento);
    return {};
}

// The first argument is ignored. Exclusions are generated for this assessment and for the given
// event type.
void TEvento9000::apurarEvento(const QVariant &, const QString &pTipoEvento)
{
    executarProcedimento(QStringLiteral("GERAREVENTOEXCLUSAO"),
                         {{QStringLiteral("P_ID_REINF_APURACAO"), FIdReinfApuracao},
                          {QStringLiteral("P_TIPO_EVENTO"), pTipoEvento}});
}

void TEvento9000::enviar()
{
    // Each pending R-9000 with the type of the event it excludes, in event id order.
    const std::vector<Registro> linhas = pendentes(
        QStringLiteral("select er.tipo_evento tipo_evento_referencia, e.id_reinf_evento"
                       "  from pelix_fis.reinf_evento e, pelix_fis.reinf_evento er"
                       " where e.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and e.situacao_rfb = 'NE'"
                       "   and e.tipo_evento = 'R9000'"
                       "   and e.id_reinf_evento_referencia = er.id_reinf_evento"
                       " order by e.id_reinf_evento"),
        {{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao}});

    for (const Registro &linha : linhas) {
        // One exclusion's failure must not keep the others from going; it is kept on its row
        // (still 'NE', so the next send tries it again) and reported by falhas().
        const qint64 idLinha = linha.field(QStringLiteral("id_reinf_evento")).asInt64();
        // idLinha is read before the try, so the catch can record the error on the right row.
        try {
            TTransmissor &t = transmissor();
            t.limparTransmissor();
            const qint64 vIdEvento = linha.field(QStringLiteral("id_reinf_evento")).asInt64();
            carregarDados(vIdEvento);
            // Status 0 goes on to release, status 1 is recorded with the message stored on the
            // row, and any other value is skipped.
            FStatus = t.enviarEvento(vIdEvento);
            // Runs before the status check, so the send is recorded whether it was accepted or
            // not.
            registrarUltimoEnvio();
            if (FStatus == 1)
                m_falhas << QStringLiteral("Exclusão %1 recusada pela Receita: %2")
                                .arg(vIdEvento)
                                .arg(db().scalar(QStringLiteral("select mensagem from pelix_fis.reinf_evento"
                                                                " where id_reinf_evento = :id"),
                                                 {{QStringLiteral("id"), vIdEvento}})
                                         .toString());
            if (FStatus != 0)
                continue;   // refused or still processing: the excluded data stays locked
            // Release uses the type of the excluded event, not R9000.
            const EnumTipoEvento tipo =
                TGenericReinf::tipoEvento(conv::texto(linha.field(QStringLiteral("tipo_evento_referencia"))));
            liberar(tipo, vIdEvento);
        } catch (const Error &e) {
            // The failure is listed and also written to the row's message, and the loop moves on
            // to the next exclusion.
            m_falhas << QStringLiteral("Exclusão %1 não enviada: %2").arg(idLinha).arg(e.message());
            db().execute(QStringLiteral("update pelix_fis.reinf_evento set mensagem = :m where id_reinf_evento = :id"),
                         {{QStringLiteral("m"), e.message()}, {QStringLiteral("id"), idLinha}});
        }
    }
}

// Queries exclusions still in 'P'. antes receives the event id, its position among all rows and
// the row count. The return value counts the queries that got no answer.
int TEvento9000::consultarPendentes(const std::function<void(qint64, int, int)> &antes)
{
    const std::vector<Registro> linhas = pendentes(
        QStringLiteral("select er.tipo_evento tipo_evento_referencia, e.id_reinf_evento, e.numero_protocolo"
                       "  from pelix_fis.reinf_evento e"
                       "  join pelix_fis.reinf_evento er on er.id_reinf_evento = e.id_reinf_evento_referencia"
                       " where e.id_reinf_apuracao = :id_reinf_apuracao"
                       "   and e.tipo_evento = 'R9000'"
                       "   and e.situacao_rfb = 'P'"
                       " order by e.id_reinf_evento"),
        {{QStringLiteral("id_reinf_apuracao"), FIdReinfApuracao}});
    int semResposta = 0, n = 0;
    for (const Registro &linha : linhas) {
        const qint64 vIdEvento = linha.field(QStringLiteral("id_reinf_evento")).asInt64();
        const QString protocolo = conv::texto(linha.field(QStringLiteral("numero_protocolo")));
        // n counts every row, including those skipped for lacking a protocol, so positions stay
        // within the total passed to antes.
        ++n;
        // Without a protocol there is nothing to query, and antes is not called for that row.
        if (protocolo.isEmpty())
            continue;
        if (antes)
            antes(vIdEvento, n, static_cast<int>(linhas.size()));
        FStatus = transmissor().consultar(vIdEvento, protocolo);
        // A negative status counts as no answer, and the transmitter's last error is kept.
        if (FStatus < 0) {
            ++semResposta;
            m_falhas << transmissor().UltimoErro();
        }
        if (FStatus != 0)
            continue;   // still processing, refused or unanswered: the excluded data stays locked
        // Only an accepted exclusion (status 0) releases the excluded data.
        liberar(TGenericReinf::tipoEvento(conv::texto(linha.field(QStringLiteral("tipo_evento_referencia")))), vIdEvento);
    }
    return semResposta;
}

// Does nothing for types without a procedure. A failing procedure is caught and its message stored
// on the row, so enviar and consultarPendentes carry on.
void TEvento9000::liberar(EnumTipoEvento tipo, qint64 vIdEvento)
{
    const QString procedimento = procedimentoLiberacao(tipo);
    if (procedimento.isEmpty())
        return;
    try {
        executarProcedimento(procedimento, {{QStringLiteral("P_ID_REINF_EVENTO"), vIdEvento}});
    } catch (const Error &e) {
        // Recorded on the exclusion being processed: the user reads it on that row.
        data::Query q(db());
        q.setSql(QStringLiteral("update pelix_fis.reinf_evento set mensagem = :mensagem where id_reinf_evento = :id_reinf_evento "));
        q.setParam(QStringLiteral("mensagem"), e.message());
        q.setParam(QStringLiteral("id_reinf_evento"), vIdEvento);
        q.execSql();
    }
}

// vIdEvento is the R-9000 row. The join fetches the type, receipt and protocol of the event it
// excludes.
void TEvento9000::carregarDados(qint64 vIdEvento)
{
    const Registro r = registroDoEvento(
        QStringLiteral("select er.id_reinf_evento id, ev.tipo_evento tp_Evento,"
                       "       ev.numero_recibo, ev.numero_protocolo"
                       "  from pelix_fis.reinf_evento er"
                       "  join pelix_fis.reinf_evento ev on er.id_reinf_evento_referencia = ev.id_reinf_evento"
                       " where er.id_reinf_evento = :id_reinf_evento"
                       "   and er.tipo_evento = 'R9000'"
                       "   and er.situacao_rfb = 'NE'"),
        {{QStringLiteral("id_reinf_evento"), vIdEvento}}, vIdEvento);

    // Unlike the other loaders, no Clear is called here before New.
    xml::EvtExclusao &e = colecoes().R9000.New().evtExclusao;
    preencherIdentificacao(vIdEvento, e.Sequencial, e.ideEvento, e.ideContri, false);
    // The excluded event's stored type, converted by TGenericReinf::tipoLegivel.
    e.infoExclusao.tpEvento = TGenericReinf::tipoLegivel(conv::texto(r.field(QStringLiteral("tp_Evento"))));
    // The receipt the authority gave the excluded event; its protocol only when none was stored.
    const QString recibo = conv::texto(r.field(QStringLiteral("numero_recibo")));
    // For example, an empty receipt and a stored protocol send the protocol.
    e.infoExclusao.nrRecEvt = recibo.isEmpty() ? conv::texto(r.field(QStringLiteral("numero_protocolo"))) : recibo;
    // The period comes from the assessment, not from the excluded event.
    e.infoExclusao.perApu = dadosApuracao().perApur;
}

} // namespace reinf::engine
