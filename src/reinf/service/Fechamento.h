// How the outcome of the two closings (R-2099 and R-4099) becomes the assessment's situation.
#pragma once

#include "reinf/service/Situacao.h"

#include <QDateTime>
#include <QString>

namespace reinf::service {

// Result codes of a closing: 0 authorised, 1 refused, 2 processing, negative = no outcome.
inline constexpr int kSemResultado = -1;

// Both closings together: a negative code gives no outcome; both 0 give 0; else a 1 gives 1;
// else a 2 gives 2; else no outcome.
int combinarStatus(int status2099, int status4099);

// What RegistraTransmissao writes for a combined code; `muda` false = no column changes.
struct Transmissao {
    bool muda = false;
    SituacaoApuracao situacao = SituacaoApuracao::Fechado;   // Enviado / EmProcessamento
    QDateTime data;          // the transmission date (today, no time, when none was given)
};
Transmissao transmissaoPara(int status, const QDateTime &data, const QDate &hoje);

} // namespace reinf::service
