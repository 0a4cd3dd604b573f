// The combined closing status and what it writes.
#include "reinf/service/Fechamento.h"

namespace reinf::service {

int combinarStatus(int status2099, int status4099)
{
    if (status2099 < 0 || status4099 < 0)
        return kSemResultado;
    if (status2099 == 0 && status4099 == 0)
        return 0;
    if (status2099 == 1 || status4099 == 1)
        return 1;
    if (status2099 == 2 || status4099 == 2)
        return 2;
    return kSemResultado;
}

Transmissao transmissaoPara(int status, const QDateTime &data, const QDate &hoje)
{
    Transmissao t;
    if (status != 0 && status != 2)
        return t;
    t.muda = true;
    t.situacao = status == 0 ? SituacaoApuracao::Enviado : SituacaoApuracao::EmProcessamento;
    // A missing date, or one at or before the zero of the old date type, means "today".
    const bool semData = !data.isValid() || data.date() <= QDate(1899, 12, 30);
    t.data = semData ? QDateTime(hoje, QTime(0, 0)) : data;
    return t;
}

} // namespace reinf::service
