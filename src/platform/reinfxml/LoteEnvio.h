// The lot envelope (envioLoteEventosAssincrono): signed events embedded byte for byte.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace reinf::xml {

// One signed event as AssinarEventos produced it (its own XML declaration allowed).
struct EventoParaLote {
    QString id;          // the event's id attribute; becomes evento/@Id
    QByteArray xml;      // the signed event document
};

constexpr int kMaxEventosPorLote = 50;

struct IdeContribuinteLote {
    int tpInsc = 1;      // 1 CNPJ, 2 CPF
    QString nrInsc;      // 8-digit CNPJ root, or the 11-digit CPF
};

// From the configured contributor (CNPJ with or without mask, or CPF). Throws reinf::Error.
IdeContribuinteLote ideContribuinteDe(const QString &idContribuinte);

// The signed event with its XML declaration (and BOM, surrounding blanks) removed; the root
// element's bytes are otherwise untouched. Throws reinf::Error when no Reinf root follows.
QByteArray eventoSemDeclaracao(const QByteArray &xml);

// Builds the lot: one XML declaration, the lot namespace as the root's only declaration, each
// event's bytes inside eventos/evento[@Id]. Throws reinf::Error for an empty lot, more than 50
// events or an event whose root is not Reinf.
QByteArray montarLote(const IdeContribuinteLote &ide, const std::vector<EventoParaLote> &eventos);

// Validates the lot against the lot XSD found under pathSchemas and checks that every
// evento/@Id equals the id of the event it holds. Throws reinf::Error with the schema errors.
void validarLote(const QByteArray &lote, const QString &pathSchemas);

} // namespace reinf::xml
