// The assessment's situation (REINF_APURACAO.SITUACAO): one type with its database code and the
// text the user reads, in one table.
#pragma once

#include <QString>

namespace reinf::service {

enum class SituacaoApuracao { Aberto, Fechado, Enviado, EmProcessamento };

// "AB", "FE", "EV", "PR".
QString codigoSituacao(SituacaoApuracao s);
// "Aberto", "Fechado", "Enviado", "Em Processamento".
QString descricaoSituacao(SituacaoApuracao s);
// The situation of a stored code; an unknown code raises reinf::Error.
SituacaoApuracao situacaoDoCodigo(const QString &codigo);

} // namespace reinf::service
