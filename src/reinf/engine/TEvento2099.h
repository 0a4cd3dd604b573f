// The closing and reopening events: TEvento2099 (R-2099 closes the periodic 2000 series),
// TEvento4099 (R-4099 closes or reopens the 4000 series) and TEvento2098 (R-2098 reopens the 2000
// series). A closing goes only when every earlier event of its series is authorised.
#pragma once

#include "reinf/engine/TEventoReinf.h"

#include <vector>

namespace reinf::engine {

class TEvento2099 : public TEventoReinf {
public:
    TEvento2099(const data::Database &db, qint64 pIdApuracaoReinf);

    // PELIX_FIS.PKG_REINF_APURACAO.GERAREVENTOR2099
    void apurarEvento();
    // True when an R-2099 went out; Status, IdEvento, NumeroProtocolo, DataTransmissao then tell
    // its outcome. Status -1 from the start, and still -1 when nothing could go.
    bool enviar();
    // Consults the closing's lot; a failed consult (-1) leaves Status as it was.
    void consultar(qint64 pIdEvento, const QString &pNumeroProtocolo);
    void carregarDados(qint64 pIdEvento);

    // Kinds that must all be authorised (when created before the closing) for it to go.
    static const std::vector<EnumTipoEvento> &preRequisitos();
};

class TEvento4099 : public TEventoReinf {
public:
    TEvento4099(const data::Database &db, qint64 pIdApuracaoReinf);

    // PELIX_FIS.PKG_REINF_APURACAO.GERAREVENTOR4099
    void apurarEvento();
    // pFechamento 0 closes the series (fechRet closing), anything else reopens it.
    bool enviar(int pFechamento);
    void consultar(qint64 pIdEvento, const QString &pNumeroProtocolo);
    void carregarDados(qint64 pIdEvento, int pFechamento);

    static const std::vector<EnumTipoEvento> &preRequisitos();
};

class TEvento2098 : public TEventoReinf {
public:
    TEvento2098(const data::Database &db, qint64 pIdApuracaoReinf);

    // PELIX_FIS.PKG_REINF_APURACAO.GERAREVENTOR2098
    void apurarEvento();
    // Sends every pending R-2098 (no prerequisite, no consult).
    void enviar();
    void carregarDados(qint64 pIdEvento);
};

} // namespace reinf::engine
