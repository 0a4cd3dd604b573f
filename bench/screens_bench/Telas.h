// The detail form's measures of the screens bench (Detalhes.cpp, Envio.cpp): each prints its
// figures and its `ratio` line; main.cpp only calls them.
#pragma once

#include "platform/data/Database.h"

#include <QDate>
#include <QSize>
#include <functional>

namespace reinf::forms {
class TF_ApuracaoReinfDetalhes;
}

namespace reinf::bench {

// An open assessment of the demo head office for `mes`, with the contributor data (valid from
// `mes`) and the responsible person a user types before closing.
qint64 apuracaoDaMatriz(data::Database &db, const QDate &mes);

// Opens the detail form from the list on `idApuracao` ("Altera"), as the user does, at the size
// `tela`; runs `antes` just before the click and `dentro` once the modal form is shown, then
// closes it.
void naDetalhe(data::Database &db, qint64 idApuracao, const QSize &tela, const std::function<void()> &antes,
               const std::function<void(forms::TF_ApuracaoReinfDetalhes &)> &dentro);

// The detail form opening an assessment of 50 000 R-2010 items and 10 000 R-4020 rows, next to
// the plain view of the same rows.
void medirDetalhes(data::Database &db, const QSize &tela);

// The longest gap between two paints of the detail form while "Enviar Eventos" sends 500
// events to the sandbox.
void medirEnvio(data::Database &db, const QSize &tela);

} // namespace reinf::bench
