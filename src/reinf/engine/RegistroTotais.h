// Keeps what an accepted event's return totalled (REINF_TOTAL_RETORNO, REINF_TOTAL): the
// R-9001/R-9005 of a periodic event, the R-9011/R-9015 of a closing.
#pragma once

#include "platform/data/Database.h"

#include <QString>

namespace reinf::engine {

class RegistroTotais {
public:
    explicit RegistroTotais(data::Database &db) : m_db(db) {}

    // Replaces the totals of event `pIdEvento` (kind `pTipo`, "R2010") by those of its accepted
    // return. A return whose totals cannot be read is kept as XML on the event and marked with
    // the reason; none of its values is kept. An accepted R-9000 drops the excluded event's totals.
    void registrar(qint64 pIdEvento, const QString &pTipo, const QString &pRetorno);

    // Forgets the totals of an event (excluded or sent again).
    void descartar(qint64 pIdEvento);

    // Kinds whose return carries totals.
    static bool totaliza(const QString &pTipo);

private:
    data::Database &m_db;
};

} // namespace reinf::engine
