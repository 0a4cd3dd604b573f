// Fixture of the event-class suites: an open assessment of the demo head office for January 2024,
// rows of the user-entered kinds (R-2050, R-2060, R-4040, R-4080), and signing of what is loaded.
#pragma once

#include "EngineFixture.h"
#include "database/Inscricao.h"
#include "platform/core/Money.h"

#include <QStringList>

namespace reinf::engine::test {

using D = database::DemoInfo;

inline Money reais(const char *texto) { return *Money::parse(QString::fromLatin1(texto)); }

class EventosTest : public EngineTest {
protected:
    qint64 ap = 0;
    void SetUp() override;

    // The transmitter configured for `ap` against a fresh sandbox that it consults until the lot
    // is processed.
    void sandbox();
    // Consults the lots of the assessment's events still in 'P' until the sandbox has processed
    // them (as the user's later consult does).
    void aguardarProcessamento();
    // Builds, validates against the XSD and signs the loaded event: its signed XML.
    QString assinar();

    // REINF_2050 of the head office: commercialisations 1 (1000.00) and 9 (200.00); the first
    // with two processes, the liminar (indicator 1) and the one without suspension (92).
    qint64 inserir2050();
    // REINF_2060 of the head office: one activity of 1000.00 with a reduction of 100.00 (code 6)
    // and an addition of 30.00 (code 3), and processes with indicators 1 (10.00) and 92 (7.00).
    qint64 inserir2060();
    // One REINF_4040 row of the head office.
    void inserir4040(qint64 natureza, const QDate &dia, const char *liquido, const char *base, const char *ir,
                     const QString &descricao);
    // One REINF_4080 row of the head office from paying source `fonte`.
    void inserir4080(qint64 fonte, qint64 natureza, const QDate &dia, const char *bruto, const char *base,
                     const char *ir, const QString &observacao);

    // ID_REINF_EVENTO of row `id` of `tabela` (key column ID_<tabela>).
    qint64 eventoDaLinha(const QString &tabela, qint64 id);
    // Events of a kind in the assessment, by key.
    std::vector<qint64> eventos(const QString &tipo, qint64 apuracao = 0);
};

} // namespace reinf::engine::test
