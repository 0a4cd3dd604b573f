// Text and value formatting for the layout: locale-independent, from exact values.
#pragma once

#include "platform/core/Money.h"
#include "platform/reinfxml/Eventos.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace reinf::xml::texto {

QString apenasDigitos(const QString &s);
// Accents and cedilla removed ("Ação São Paulo" -> "Acao Sao Paulo"); ordinal marks to letters.
QString retirarAcentos(const QString &s);
// &, <, >, " and ' as entities.
QByteArray escaparXml(const QString &s);
// Trimmed and, when maxLen > 0, cut to maxLen characters (then trimmed again).
QString ajustar(const QString &s, int maxLen = 0);

QString valor(Money m);                    // "1234,56" (no grouping, decimal comma)
QString data(const QDate &d);              // "AAAA-MM-DD"
QString periodo(const QDate &d);           // "AAAA-MM"
// "2024-04", "2024-04-30", "2024/04", "04/2024", "202404" -> "2024-04"; unreadable text is
// returned trimmed so that the schema reports it.
QString periodo(const QString &s);

// The inscription written in ideContri/nrInsc and the lot's ideContribuinte: a CNPJ (tpInsc
// CNPJ) is its 8-digit root; a CPF its 11 digits.
QString inscricaoContribuinte(TtpInsc tpInsc, const QString &nrInsc);
// ideContri/tpInsc literal.
QString tpInscLiteral(TtpInsc t);

// The event id: "ID" + tpInsc + contributor inscription left-padded with zeros to 14 +
// AAAAMMDDHHMMSS + 5-digit sequence. The sequence is the event key modulo 100000: keys may
// exceed five digits, and the timestamp separates them.
QString idEvento(TtpInsc tpInsc, const QString &nrInscContribuinte, const QDateTime &quando, qint64 sequencial);
// The timestamp of an id made by idEvento; invalid for any other text.
QDateTime instanteDoId(const QString &id);

} // namespace reinf::xml::texto
