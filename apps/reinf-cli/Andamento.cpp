// Progress lines of reinf-cli.
#include "Andamento.h"

#include "reinf/engine/TGenericReinf.h"

namespace reinf::cli {

// Rounds to the nearest second before splitting. For example, 89 500 ms gives 90 s, shown as
// "1:30"; minutes are never folded into hours.
QString duracao(qint64 ms)
{
    const qint64 s = (ms + 500) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// A progress item that carries a protocol is shown as its own text. Otherwise, 20 000 ms into a
// step at item 5 of 12 gives 20000 × 8 / 4 = 40 000 ms left. The atual > 1 test keeps the divisor
// above zero.
QString linhaAndamento(const service::Progresso &p, qint64 decorridoMs)
{
    if (!p.protocolo.isEmpty())
        return p.texto();
    QString t = p.acao;
    if (p.atual > 0 && p.total > 0)
        t += QStringLiteral(" %1 de %2").arg(p.atual).arg(p.total);
    if (!p.tipo.isEmpty())
        t += QStringLiteral(" – ") + engine::TGenericReinf::tipoLegivel(p.tipo);
    if (decorridoMs >= kEstimativaAposMs && p.atual > 1 && p.total >= p.atual)
        t += QStringLiteral(" (%1 decorridos, faltam cerca de %2)")
                 .arg(duracao(decorridoMs), duracao(decorridoMs * (p.total - p.atual + 1) / (p.atual - 1)));
    return t;
}

// The clock restarts when the action changes or its count goes back to 1, so each step is timed
// from its own start.
QString Andamento::linha(const service::Progresso &p)
{
    if (p.protocolo.isEmpty() && (p.acao != m_acao || p.atual <= 1)) {
        m_acao = p.acao;
        m_relogio.start();
    }
    return linhaAndamento(p, m_relogio.isValid() ? m_relogio.elapsed() : 0);
}

} // namespace reinf::cli
