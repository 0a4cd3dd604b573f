// The event store: the one place that creates REINF_EVENTO rows, records the outcome of a send or
// consult on them, and answers whether a kind has an authorised event in an assessment.
#pragma once

#include "platform/data/Database.h"
#include "platform/data/Query.h"
#include "reinf/engine/EnumTipoEvento.h"

#include <QDateTime>
#include <QString>
#include <memory>

namespace reinf::engine {

class TGenericReinf {
public:
    // A store over `db` (the engine passes the assessment's connection everywhere).
    explicit TGenericReinf(data::Database db);

    // The process-wide store over the host connection "data_base" (adopted on first use), or the
    // database given to setInstanceDatabase.
    static TGenericReinf &getInstance();
    static void setInstanceDatabase(const data::Database &db);

    data::Database &database() { return m_db; }

    // A new, unopened query on the store's connection; the caller owns it.
    std::unique_ptr<data::Query> getDataSet(const QString &pSql) const;

    // "R2010" for teR2010; empty for kinds without events of their own (R-1050, R-2030, ...).
    static QString tipoEventoStr(EnumTipoEvento evento);
    // "R-2010" for "R2010", as the layout and the user read it; other texts unchanged.
    static QString tipoLegivel(const QString &codigo);
    // Inverse of tipoEventoStr over the digits of the text ("R2010", "R-2010", "2010").
    // No digits: "Não foi possivel converter o texto do tipo de evento". A number that names
    // no kind of the module (1050, 3010 ...) raises "Tipo de evento não reconhecido: <text>".
    static EnumTipoEvento tipoEvento(const QString &pEventoStr);

    // Creates an event in 'N' / 'NE' and answers its key. `pIdEventoReferencia` empty = none.
    qint64 novoEvento(qint64 pIdApuracaoReinf, EnumTipoEvento pTipoEvento, const QString &pReferencia,
                      const QString &pIdEventoReferencia);

    // Records a send or consult outcome on one row. An empty protocol or receipt keeps the stored
    // one; an empty XML text keeps the stored XML; the message is always replaced; an invalid date
    // stores today's date. `pRecibo` is the receipt (infoRecEv/nrRecArqBase) when one came back.
    // An authorised row stays authorised: a later refusal (of a duplicate, say) only replaces its
    // message.
    void atualizarEvento(qint64 pIdEvento, const QString &pProtocolo, const QString &pMsgRetorno,
                         const QDateTime &pDhProcesso, const QString &pXMLEnvio,
                         const QString &pXMLRetorno, const QString &pSituacao,
                         const QString &pRecibo = {});

    // The XML id of the event's last post that got no answer ("" when none): a resend must carry
    // the same id, so that the authority recognises an event it may already hold (evtDupl)
    // instead of taking it twice. Any answer recorded by atualizarEvento clears it.
    QString idXmlPendente(qint64 pIdEvento);
    void registrarIdXmlPendente(qint64 pIdEvento, const QString &pIdXml);
    // A failure before the post (validation, signature): the message on the row, nothing else.
    void registrarFalhaLocal(qint64 pIdEvento, const QString &pMensagem);

    // Records a lot posted for the assessment (its envelope and the reception's answer); answers
    // its key.
    qint64 registrarLote(qint64 pIdApuracaoReinf, const QString &pProtocolo, const QString &pXmlEnvio,
                         const QString &pXmlRecepcao, const QDateTime &pData);
    // Keeps the lot's latest consult answer with the lot.
    void registrarConsultaLote(qint64 pIdLote, const QString &pXmlConsulta, const QDateTime &pData);
    // What the authority knows the event by after a post: its id, its lot and its own signed XML.
    void registrarEnvio(qint64 pIdEvento, const QString &pIdXml, qint64 pIdLote, const QString &pXmlEvento);

    // Deletes the never-accepted ('NE') events of one kind of one assessment; an event posted
    // without an answer (in flight) is kept until its outcome is known.
    void excluirEventoNaoEnviado(qint64 pIdReinfApuracao, EnumTipoEvento pTipoEvento);

    // The latest event of a kind in an assessment (the highest key): how a closing or a
    // reopening stands. `id` 0 when the kind has no event.
    struct UltimoEvento {
        qint64 id = 0;
        QString situacaoRfb, protocolo;
        QDateTime dataTransmissao;
    };
    UltimoEvento ultimoEvento(qint64 pIdApuracaoReinf, EnumTipoEvento pTipoEvento);
    // A stored situation read as a result code: 'A' 0, 'NE' 1, anything else 2.
    static int codigoDaSituacao(const QString &situacaoRfb);

    // Key of an authorised event of the kind that no row references, or 0.
    qint64 eventoAutorizadoNaReceita(qint64 pIdApuracaoReinf, EnumTipoEvento pTipoEvento);

private:
    data::Database m_db;
};

} // namespace reinf::engine
