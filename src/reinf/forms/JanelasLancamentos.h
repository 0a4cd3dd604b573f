// What the assessment detail form opens from its tabs and its status board: the editors and
// entry dialogs of the rows typed by hand, and the returns viewer. Each runs modally and
// returns when the user closes it; the caller then reads its grid again.
#pragma once

#include "platform/data/Database.h"
#include "reinf/engine/EnumTipoEvento.h"

class QWidget;

namespace reinf::forms {

// The R-2050 establishment editor on a new establishment of the assessment (`idReinf2050` 0)
// or on the one given; `permiteAlterar` false refuses saving commercialisations and processes.
void abrirEditorR2050(QWidget *pai, data::Database &db, qint64 idApuracao, qint64 idReinf2050 = 0,
                      bool permiteAlterar = true);
// The R-2060 establishment editor, likewise (`idReinf2060` 0: a new establishment).
void abrirEditorR2060(QWidget *pai, data::Database &db, qint64 idApuracao, qint64 idReinf2060 = 0);
// A new R-4040 / R-4080 row of the assessment through its entry dialog.
void abrirEditorR4040(QWidget *pai, data::Database &db, qint64 idApuracao);
void abrirEditorR4080(QWidget *pai, data::Database &db, qint64 idApuracao);
// The events of `tipo` the authority has not accepted yet, with their messages and XML.
void abrirRetornos(QWidget *pai, data::Database &db, qint64 idApuracao, engine::EnumTipoEvento tipo);

} // namespace reinf::forms
