// The lists the detail form's search buttons open: the natures of income an R-4010/R-4020 row
// may take, and the people who may answer for the 4000-series bookkeeping. The first column of
// each list is the answer.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace reinf::service {

struct ConsultaPesquisa {
    QString sql;              // bound parameters only
    QVariantMap parametros;
    QStringList legendas;     // one per column
    int campoPadrao = 0;      // the column searched at first (0-based)
};

// EscolheNatureza: the active natures listed for the row's tax type whose declarant is empty,
// 'A' or `declarante` ('PF' for R-4010, 'PJ' for R-4020), or which are 12052; by group and code.
ConsultaPesquisa pesquisaNaturezas(qint64 codigoTipoImposto, const QString &declarante);

// The responsible person: active employees who are individuals, by name and code, with the
// CPF's digits.
ConsultaPesquisa pesquisaResponsaveis();

} // namespace reinf::service
