// How the detail form shows situations: the board's colours and which images and links a panel
// shows, the header's situation colour, and the closing tab's buttons by situation. Pure rules
// over the service's rows, kept apart from the widgets so they read as the tables they are.
#pragma once

#include "reinf/service/ApuracaoService.h"

#include <QColor>
#include <QString>

namespace reinf::forms {

enum class CorQuadro { Prata, Vermelho, Laranja, Verde };
QColor cor(CorQuadro c);

// One panel of the event-status board.
struct AparenciaPainel {
    CorQuadro cor = CorQuadro::Prata;
    bool tituloPreto = false;     // silver titles while the kind has no row
    bool mostraErros = false;     // status image and "erros de envio"
    bool mostraConsulta = false;  // refresh image and "consultar"
};
AparenciaPainel aparencia(const service::SituacaoTipo &s);

// The header's situation text colour; nullopt keeps the colour it had.
std::optional<QColor> corSituacao(service::SituacaoApuracao s);

struct BotoesFechamento {
    bool enviar = false;
    bool fechar = false;
    QString legendaFechar;        // empty: caption unchanged
    bool protocolo = true;
    bool consultar = false;       // the hidden toolbar "&Consultar"
};
BotoesFechamento botoesFechamento(service::SituacaoApuracao s);

} // namespace reinf::forms
