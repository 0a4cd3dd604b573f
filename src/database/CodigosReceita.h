// The revenue codes (códigos de receita) under which the authority totals each kind's amounts:
// fixed codes of the 2000 series, Anexo I by nature of income for the 4000 series.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace reinf::database {

// The amount of an event that a revenue code totals.
enum class Parcela {
    RetencaoPrincipal, RetencaoAdicional,   // R-2010
    Contribuicao, Gilrat, Senar,            // R-2050, R-2055
    Cprb,                                   // R-2060
    IR, CSLL, COFINS, PP, Agregado,         // 4000 series, as Anexo I names the tributes
};

// How often the authority totals a code within the month (R-9005/R-9015 groups).
enum class Frequencia { Mensal, Quinzenal, Decendial, Semanal, Diario };

struct CodigoReceita {
    QString codigo;
    Frequencia frequencia = Frequencia::Mensal;
};

// One row of the table: a kind, the amount, and the code or the Anexo I file that gives it.
struct FonteCodigoReceita {
    const char *tipo;      // "R2010"
    Parcela parcela;
    const char *codigo;    // fixed code; null when `anexo` gives it by nature
    const char *anexo;     // seed file of Anexo I; null for fixed codes
    const char *origem;    // where the code comes from, for the reader and the report
};
const std::vector<FonteCodigoReceita> &fontesCodigoReceita();

// Anexo I's name of a tribute ("IR", "CSLL", "COFINS", "PP", "AGREGADO"), or of a 2000 amount.
QString nomeParcela(Parcela p);

// The code of a kind's amount. `natureza`, `exterior` (beneficiary abroad) and `classTrib85`
// (contributor classified 85) matter only for the 4000 series. Empty when the tables do not
// know the combination.
std::optional<CodigoReceita> codigoReceita(const QString &tipo, Parcela parcela, qint64 natureza = 0,
                                           bool exterior = false, bool classTrib85 = false);

} // namespace reinf::database
