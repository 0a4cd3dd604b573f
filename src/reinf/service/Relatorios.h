// What the closing tab prints and what the returns viewer lists, without a screen: the rows of
// the protocol report and, per event kind, the events the authority has not accepted yet with
// their messages and XML; and the events report of one or all companies.
#pragma once

#include "platform/core/Money.h"
#include "platform/data/Database.h"
#include "reinf/engine/EnumTipoEvento.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace reinf::service {

// One line of the protocol report ("Apuração Reinf - Protocolos de Autorização").
struct LinhaProtocolo {
    int ordem = 0;              // 1 R1000, 2 R1070, 3 R2010, 4 R2050, 5 R2060, 6 R2099
    QString tipoEvento;         // the group: "R2010"
    qint64 idEvento = 0;
    QString documento;          // "Nº Processo: ...", "Cnpj: 99.999.999/9999-99" or empty
    QString numeroProtocolo;
    QDateTime dataTransmissao;
    QString usuarioTransmissao; // the assessment's
    QString usuarioEmissao;     // the database user printing it
};

// One line of the returns viewer. The XML itself stays in the database until asked for
// (`Relatorios::xmlDoEvento`): a signed event weighs kilobytes and a list thousands of lines.
struct LinhaRetorno {
    qint64 idEvento = 0;
    QString situacao;           // "Em Processamento" ('P') or "Com Erro"
    QString nome;               // at most 20 characters
    QString documento;          // at most 20 characters
    QString mensagem;
    QString botaXmlEnvio;       // the first 20 characters of the sent XML, or "VAZIO"
    QString botaXmlRetorno;
};

enum class XmlEvento { Envio, Retorno };

// One line of the events report: an event with its protocol and receipt and, per supplier or
// beneficiary it covers (the establishment for R-2050 and R-2060), what the assessment put in it.
// An event that covers none (R-1000, closings, exclusions) gives one line without amounts.
struct LinhaEventoRelatorio {
    qint64 codigoEmpresa = 0;
    QDate competencia;          // first day of the month
    qint64 idApuracao = 0;
    qint64 idEvento = 0;
    QString tipoEvento;         // "R4020"
    QString situacaoRfb;        // NE, P or A
    QString protocolo, recibo;
    QDateTime dataTransmissao;
    qint64 excluidoPor = 0;     // the R-9000 that excludes the event
    qint64 exclui = 0;          // of an R-9000: the event it excludes
    QString inscricao;          // CNPJ/CPF as registered
    QString nome;
    std::optional<Money> bruto, base, retido;   // absent where the kind has no such amount
};

// Which assessments the events report covers; unset = all.
struct FiltroRelatorio {
    std::optional<qint64> empresa;
    std::optional<QDate> competencia;   // any day of the month
};

class Relatorios {
public:
    explicit Relatorios(data::Database db);

    // Authorised events with a protocol that no event references, in report order: the latest
    // R-1000, R-1070 once per process, R-2010 once per supplier, R-2050, R-2060, the latest
    // R-2099. Empty when there is nothing to print ("Não foram encontradas informações ...").
    std::vector<LinhaProtocolo> protocolos(qint64 idApuracao);

    // The events of one kind in 'NE' or 'P' (excluded ones too), as the viewer lists them; an
    // R-2010 event gives one line per supplier and invoice named by its return.
    std::vector<LinhaRetorno> retornos(qint64 idApuracao, engine::EnumTipoEvento tipo);
    // The same list as one query whose rows are its lines, for every listed kind but R-2010
    // (whose lines split the return by invoice); empty for R-2010 and kinds without a list. Its
    // parameter is :ID, the assessment; its columns ID_REINF_EVENTO, SITUACAO, NOME, DOCUMENTO,
    // MENSAGEM, BOTA_XML_ENVIO and BOTA_XML_RETORNO.
    static QString sqlRetornos(engine::EnumTipoEvento tipo);
    // "Mensagens de Retorno do Evento R-2010"; "Mensagens de Retorno" for a kind without a list.
    static QString tituloRetornos(engine::EnumTipoEvento tipo);
    static bool mostraNome(engine::EnumTipoEvento tipo);
    static bool mostraDocumento(engine::EnumTipoEvento tipo);
    // The sent or returned XML of an event; empty when there is none.
    QString xmlDoEvento(qint64 idEvento, XmlEvento qual);

    // The R-2010 return split by invoice: (invoice position in the sent event, 0 for occurrences
    // that name none; the numbered descriptions joined by carriage returns), in order.
    static std::vector<std::pair<int, QString>> mensagensR2010(const QString &xmlRetorno);
    // The number of the invoice at `posicao` (1-based) in a sent R-2010 event; for position 0
    // (or any position) the only invoice when there is exactly one; otherwise empty.
    static QString numeroNota(const QString &xmlEnvio, int posicao);

    // Every event of the assessments `filtro` names, excluded ones too, ordered by company,
    // month, event and supplier/beneficiary.
    std::vector<LinhaEventoRelatorio> eventos(const FiltroRelatorio &filtro);

private:
    // The list's query; `xmlInteiro` adds the whole XML_ENVIO and XML_RETORNO.
    static QString sqlLista(engine::EnumTipoEvento tipo, bool xmlInteiro);

    data::Database m_db;
};

} // namespace reinf::service
