// The progress lines of a send: the count and kind from the start, the time taken and the
// estimate of what is left only once the step has run long enough and some events are done.
#include "Andamento.h"

#include <gtest/gtest.h>

namespace reinf::cli::test {
namespace {

service::Progresso enviando(int atual, int total, const char *tipo = "R4020")
{
    service::Progresso p;
    p.acao = QStringLiteral("Enviando");
    p.atual = atual;
    p.total = total;
    p.tipo = QString::fromLatin1(tipo);
    return p;
}

TEST(AndamentoTest, TheLineGainsTheTimeTakenAndAnEstimateOnlyPastTheThreshold)
{
    service::Progresso lote;
    lote.acao = QStringLiteral("Lote");
    lote.protocolo = QStringLiteral("2.202401.7");
    lote.atual = 50;
    lote.autorizados = 49;
    lote.recusados = 1;
    service::Progresso semContagem;
    semContagem.acao = QStringLiteral("Consultando");
    semContagem.tipo = QStringLiteral("R9000");

    const struct {
        const char *caso;
        service::Progresso p;
        qint64 decorridoMs;
        const char *linha;
    } casos[] = {
        {"at the start", enviando(3, 27), 0, "Enviando 3 de 27 – R-4020"},
        {"just before the threshold", enviando(3, 27), kEstimativaAposMs - 1, "Enviando 3 de 27 – R-4020"},
        // 2 events in 10 s: 5 s each for the 25 left, this one included.
        {"at the threshold", enviando(3, 27), kEstimativaAposMs,
         "Enviando 3 de 27 – R-4020 (0:10 decorridos, faltam cerca de 2:05)"},
        {"just past the threshold", enviando(3, 27), kEstimativaAposMs + 400,
         "Enviando 3 de 27 – R-4020 (0:10 decorridos, faltam cerca de 2:10)"},
        {"late in the run", enviando(26, 27), 125000,
         "Enviando 26 de 27 – R-4020 (2:05 decorridos, faltam cerca de 0:10)"},
        {"the last event", enviando(27, 27, "R4099"), 130000,
         "Enviando 27 de 27 – R-4099 (2:10 decorridos, faltam cerca de 0:05)"},
        {"an hour-long run keeps minutes", enviando(2, 3), 3725000,
         "Enviando 2 de 3 – R-4020 (62:05 decorridos, faltam cerca de 124:10)"},
        // Nothing done yet, or nothing counted: no pace to go by.
        {"the first event of a long step", enviando(1, 27), 60000, "Enviando 1 de 27 – R-4020"},
        {"a step without a count", semContagem, 60000, "Consultando – R-9000"},
        {"a count past its total", enviando(28, 27), 60000, "Enviando 28 de 27 – R-4020"},
        {"a lot followed", lote, 60000, "Lote 2.202401.7: 50 evento(s), 49 autorizado(s), 1 recusado(s), 0 em processamento"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        EXPECT_EQ(linhaAndamento(c.p, c.decorridoMs), QString::fromUtf8(c.linha));
    }
}

} // namespace
} // namespace reinf::cli::test
