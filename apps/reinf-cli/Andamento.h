// The progress lines of reinf-cli: "Enviando 3 de 27 – R-4020", with the time taken and an
// estimate of what is left once a run has lasted long enough for the pace to mean something.
#pragma once

#include "reinf/service/ApuracaoService.h"

#include <QElapsedTimer>
#include <QString>

namespace reinf::cli {

// From this much time into a step, its lines carry the time taken and the estimate.
inline constexpr qint64 kEstimativaAposMs = 10000;

// "m:ss", rounded to the second.
QString duracao(qint64 ms);
// The line of `p` when its step has run for `decorridoMs`: the estimate is the pace of the
// events done so far (atual - 1) applied to those left, this one included.
QString linhaAndamento(const service::Progresso &p, qint64 decorridoMs);

// Times each step (a new action, or a count starting over) and formats its lines.
class Andamento {
public:
    QString linha(const service::Progresso &p);

private:
    QString m_acao;
    QElapsedTimer m_relogio;
};

} // namespace reinf::cli
