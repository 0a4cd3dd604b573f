// The conference report of an assessment's totals by revenue code, and their reconciliation
// with what the authority totalled (R-9001/R-9005 per event, R-9011/R-9015 at closing).
#pragma once

#include "platform/core/Money.h"
#include "platform/data/Database.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace reinf::service {

// One total as the authority computes it: of one event, kind, revenue code, nature and
// provider/beneficiary.
struct LinhaTotal {
    qint64 idEvento = 0;          // 0: the rows have no event yet (generated at closing)
    QString tipoEvento;           // "R2010"
    QString codigoReceita;        // empty when the tables do not know the combination
    QString parcela;              // "IR", "CSLL", "Retenção", "CP", …
    qint64 natureza = 0;          // 4000 series
    QString inscricao;            // provider (R-2010) or beneficiary (R-4010, R-4020, R-4080)
    std::optional<Money> base;    // authority side: absent where its return gives none
    Money valor;
    Money suspenso;
};

// A code the module could not total: named, never counted.
struct AvisoTotal {
    qint64 idEvento = 0;
    QString tipoEvento;
    QString texto;
};

struct Diferenca {
    QString onde;                 // "R-9001/R-9005" (an event's return) or "R-9011", "R-9015"
    qint64 idEvento = 0;          // the event compared (the closing for R-9011/R-9015)
    QString tipoEvento;
    QString codigoReceita;
    qint64 natureza = 0;
    QString inscricao;
    QString campo;                // "base", "valor", "suspenso" or "retorno"
    Money modulo;
    Money receita;
    QString texto;                // what is wrong, in Portuguese
    std::vector<qint64> eventos;  // the events that cause it
};

struct Conciliacao {
    std::vector<LinhaTotal> modulo;       // the conference report
    std::vector<AvisoTotal> avisos;
    std::vector<Diferenca> diferencas;
    QStringList observacoes;              // closings without totals, closings not yet sent, …
};

class Totais {
public:
    explicit Totais(data::Database db) : m_db(std::move(db)) {}

    // From the assessment's own rows: what the authority will total, per event and code.
    std::vector<LinhaTotal> conferencia(qint64 idApuracao, std::vector<AvisoTotal> *avisos = nullptr);
    // What the kept returns totalled (REINF_TOTAL), per event.
    std::vector<LinhaTotal> daReceita(qint64 idApuracao);
    // The conference report next to the returns: every difference with the events behind it.
    Conciliacao conciliar(qint64 idApuracao);

    // The report's lines summed by kind and revenue code.
    static std::vector<LinhaTotal> porCodigo(const std::vector<LinhaTotal> &linhas);

private:
    data::Database m_db;
};

} // namespace reinf::service
