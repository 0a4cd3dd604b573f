// The word-search dialog the editors open on their search buttons: the rows of a query, a
// search field and a comparison ("Iniciado" first), the first column of the chosen row as the
// answer, nothing when the user cancels. Tests install their own answerer.
#pragma once

#include "platform/data/Database.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

class QWidget;

namespace reinf::forms {

struct PedidoPesquisa {
    QString titulo;
    QString sql;              // bound parameters only
    QVariantMap parametros;
    QStringList legendas;     // one per column of the query
    int campoPadrao = 1;      // the column searched at first (0-based)
};

// Shows the dialog (or asks the installed answerer).
std::optional<QVariant> pesquisar(QWidget *pai, data::Database &db, const PedidoPesquisa &pedido);

using Pesquisador = std::function<std::optional<QVariant>(const PedidoPesquisa &)>;
// Replaces the dialog (tests); an empty function restores it. Returns the previous one.
Pesquisador instalarPesquisador(Pesquisador p);

} // namespace reinf::forms
