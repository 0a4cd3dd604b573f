// reinf-cli init --demo: the demo data and the affiliate's own certificate.
#pragma once

#include "platform/data/Database.h"

#include <QString>

namespace reinf::cli {

struct ResultadoDemo {
    bool semeou = false;        // the demo was written now
    QString certificado;        // what was done with the affiliate's certificate; empty: none given
};

// Seeds the demo into a database without companies. A `certificadoColigada` (may be empty) is
// checked for company 5 (its CNPJ root, validity and the password of REINF_SENHA_CERTIFICADO or
// the demo's) and kept as its certificate: together with a new seed, or on a database seeded
// before. reinf::Error with the reason when it does not serve; nothing is written then.
ResultadoDemo instalarDemo(data::Database &db, const QString &certificadoMatriz, const QString &certificadoColigada);

} // namespace reinf::cli
