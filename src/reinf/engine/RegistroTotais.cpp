// The totals of the authority's returns, parsed once when the event is accepted.
#include "reinf/engine/RegistroTotais.h"

#include "platform/core/Error.h"
#include "platform/data/Query.h"
#include "platform/reinfxml/TotaisRetorno.h"

namespace reinf::engine {

bool RegistroTotais::totaliza(const QString &pTipo)
{
    // The periodic kinds plus the closings R2099 and R4099; any other kind, such as R1000 or
    // R2098, never gets total rows.
    static const QStringList kTipos = {"R2010", "R2050", "R2055", "R2060", "R2099",
                                       "R4010", "R4020", "R4040", "R4080", "R4099"};
    return kTipos.contains(pTipo);
}

void RegistroTotais::descartar(qint64 pIdEvento)
{
    const QVariantMap p{{QStringLiteral("id"), pIdEvento}};
    // Both the lines and the return header are removed, so a resent or excluded event keeps no
    // stale rows.
    m_db.execute(QStringLiteral("delete from pelix_fis.reinf_total where id_reinf_evento = :id"), p);
    m_db.execute(QStringLiteral("delete from pelix_fis.reinf_total_retorno where id_reinf_evento = :id"), p);
}

void RegistroTotais::registrar(qint64 pIdEvento, const QString &pTipo, const QString &pRetorno)
{
    // An R-9000 keeps no totals of its own and only removes those of the event it references.
    if (pTipo == QLatin1String("R9000")) {
        const QVariant ref = m_db.scalar(QStringLiteral("select id_reinf_evento_referencia from pelix_fis.reinf_evento"
                                                        " where id_reinf_evento = :id"),
                                         {{QStringLiteral("id"), pIdEvento}});
        // With no reference recorded, nothing is removed.
        if (!ref.isNull())
            descartar(ref.toLongLong());
        return;
    }
    if (!totaliza(pTipo))
        return;
    // Replaces rather than adds, so registering the same event twice leaves one header and one set
    // of lines.
    descartar(pIdEvento);

    xml::TotaisRetorno t;
    // The situação is "L" when read with totals, "S" when read without totals, and "E" when
    // unreadable.
    QString situacao = QStringLiteral("L"), mensagem;
    try {
        t = xml::lerTotaisRetorno(pRetorno.toUtf8());
        if (!t.temTotais) {
            situacao = QStringLiteral("S");
            mensagem = QStringLiteral("O retorno %1 do evento não traz totais.").arg(xml::nomeRetorno(t.tipo));
        }
    } catch (const Error &e) {
        situacao = QStringLiteral("E");
        mensagem = QStringLiteral("Os totais do retorno do evento não puderam ser lidos: %1 O retorno foi guardado e "
                                  "não entra na conferência.")
                       .arg(e.message());
        // Lines are cleared so nothing from a failed read is stored, while the header below is
        // still written with the reason.
        t.linhas.clear();
    }
    // The event's assessment is copied onto the header and every line.
    const qint64 apuracao = m_db.scalar(QStringLiteral("select id_reinf_apuracao from pelix_fis.reinf_evento"
                                                       " where id_reinf_evento = :id"),
                                        {{QStringLiteral("id"), pIdEvento}})
                                .toLongLong();
    data::Query cab(m_db);
    cab.setSql(QStringLiteral("insert into pelix_fis.reinf_total_retorno (id_reinf_evento, id_reinf_apuracao,"
                              " tipo_evento, tipo_retorno, situacao, mensagem, data_leitura)"
                              " values (:id, :apuracao, :tipo, :retorno, :situacao, :mensagem, :data)"));
    cab.setParam(QStringLiteral("id"), pIdEvento);
    cab.setParam(QStringLiteral("apuracao"), apuracao);
    cab.setParam(QStringLiteral("tipo"), pTipo);
    // "?" stands for a return of kind Nenhum.
    cab.setParam(QStringLiteral("retorno"), t.tipo == xml::TipoRetornoEvento::Nenhum ? QStringLiteral("?")
                                                                                     : xml::nomeRetorno(t.tipo));
    cab.setParam(QStringLiteral("situacao"), situacao);
    if (mensagem.isEmpty())
        cab.setNullParam(QStringLiteral("mensagem"));
    else
        cab.setParam(QStringLiteral("mensagem"), mensagem);
    // The read time comes from the database server's clock.
    cab.setParam(QStringLiteral("data"), m_db.serverClock());
    cab.execSql();

    data::Query ins(m_db);
    // One prepared insert is reused, and every parameter is set again for each line.
    ins.setSql(QStringLiteral("insert into pelix_fis.reinf_total (id_reinf_total, id_reinf_evento, id_reinf_apuracao,"
                              " tipo_evento, inscricao, codigo_natureza_rendimento, codigo_receita, valor_base, valor,"
                              " valor_suspenso) values (:id, :evento, :apuracao, :tipo, :inscricao, :natureza,"
                              " :codigo, :base, :valor, :suspenso)"));
    for (const xml::LinhaTotalRetorno &l : t.linhas) {
        // Each line takes a new key from the sequence.
        ins.setParam(QStringLiteral("id"), m_db.nextSequence(QStringLiteral("pelix_fis.sq_reinf_total")));
        ins.setParam(QStringLiteral("evento"), pIdEvento);
        ins.setParam(QStringLiteral("apuracao"), apuracao);
        ins.setParam(QStringLiteral("tipo"), pTipo);
        if (l.inscricao.isEmpty())
            ins.setNullParam(QStringLiteral("inscricao"));
        else
            ins.setParam(QStringLiteral("inscricao"), l.inscricao);
        // An empty nature-of-income code is stored as NULL; otherwise its text is stored as a
        // number.
        if (l.natRend.isEmpty())
            ins.setNullParam(QStringLiteral("natureza"));
        else
            ins.setParam(QStringLiteral("natureza"), l.natRend.toLongLong());
        ins.setParam(QStringLiteral("codigo"), l.codigoReceita);
        // The base is optional, while valor and suspenso are always written.
        if (l.base)
            ins.setMoneyParam(QStringLiteral("base"), *l.base);
        else
            ins.setNullParam(QStringLiteral("base"));
        ins.setMoneyParam(QStringLiteral("valor"), l.valor);
        ins.setMoneyParam(QStringLiteral("suspenso"), l.suspenso);
        ins.execSql();
    }
}

} // namespace reinf::engine
