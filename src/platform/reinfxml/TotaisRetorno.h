// The totals by revenue code that a return carries: infoTotal of R-9001 and R-9005,
// infoTotalContrib of R-9011 and infoCR_CNR of R-9015, read into plain rows.
#pragma once

#include "platform/core/Money.h"
#include "platform/reinfxml/LoteRetorno.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace reinf::xml {

struct LinhaTotalRetorno {
    QString inscricao;             // R-9001/R-9011 RTom: the provider; R-9005: the beneficiary
    QString natRend;               // 4000 series
    QString codigoReceita;
    std::optional<Money> base;     // absent where the return gives no base for the code
    Money valor;
    Money suspenso;
};

struct TotaisRetorno {
    TipoRetornoEvento tipo = TipoRetornoEvento::Nenhum;
    bool temTotais = false;        // the totals group is present (closings: with information)
    std::vector<LinhaTotalRetorno> linhas;
};

// Reads the return document (its Reinf element). Throws reinf::Error with a Portuguese message
// naming what could not be read.
TotaisRetorno lerTotaisRetorno(const QByteArray &xml);

QString nomeRetorno(TipoRetornoEvento t);   // "R9001" … "R9015"

} // namespace reinf::xml
