// Status normalisation of the asynchronous lot API.
//
// The transmitter reads the lot status with the meanings 0 = processed (events decide), 2 = still
// processing (consult again later), 3 = processed with occurrences / refused (events or lot
// occurrences decide). The lot service's codes differ (1 processing, 2 processed, 3 processed with
// occurrences, 7 refused at reception, 8/9/99 consult failures), so they are mapped here, once.
#include "platform/reinfxml/LoteStatus.h"

#include <iterator>

namespace reinf::xml {

namespace {

using C = ChamadaLote;
using D = DestinoStatus;

const NormalizacaoStatus kTabela[] = {
    // reception (POST)
    {C::Recepcao, 1, D::Resultado, 2, "Lote recebido e em processamento"},
    {C::Recepcao, 7, D::Resultado, 3, "Lote não recebido: possui ocorrências a corrigir"},
    {C::Recepcao, 99, D::Falha, -1, "Erro interno na EFD-Reinf ao receber o lote"},
    // consult (GET)
    {C::Consulta, 1, D::Resultado, 2, "Lote ainda em processamento"},
    {C::Consulta, 2, D::Resultado, 0, "Lote processado: todos os eventos foram processados com sucesso"},
    {C::Consulta, 3, D::Resultado, 3, "Lote processado: um ou mais eventos possuem ocorrências"},
    {C::Consulta, 8, D::Falha, -1, "A consulta possui ocorrências e a busca do lote não foi executada"},
    {C::Consulta, 9, D::Falha, -1, "Lote não encontrado"},
    {C::Consulta, 99, D::Falha, -1, "Erro interno na EFD-Reinf ao consultar o lote"},
};

} // namespace

const NormalizacaoStatus *normalizacaoStatus(ChamadaLote chamada, int cdResposta)
{
    for (const NormalizacaoStatus &e : kTabela)
        if (e.chamada == chamada && e.cdResposta == cdResposta)
            return &e;
    return nullptr;
}

const NormalizacaoStatus *tabelaNormalizacaoStatus(int *count)
{
    if (count)
        *count = static_cast<int>(std::size(kTabela));
    return kTabela;
}

QString significadoHttp(ChamadaLote chamada, long httpStatus)
{
    switch (httpStatus) {
    case 200: return chamada == C::Consulta ? QStringLiteral("lote encontrado") : QString();
    case 201: return chamada == C::Recepcao ? QStringLiteral("lote recebido") : QString();
    case 404: return chamada == C::Consulta ? QStringLiteral("lote não encontrado com o protocolo informado")
                                            : QStringLiteral("endereço do serviço não encontrado");
    case 415: return QStringLiteral("o tipo de conteúdo não é 'application/xml' ou o corpo enviado não é XML");
    case 422: return chamada == C::Recepcao ? QStringLiteral("lote não recebido: possui inconsistências")
                                            : QStringLiteral("a consulta gerou ocorrências");
    case 495:
    case 496: return QStringLiteral("certificado não aceito na conexão; verifique se está expirado ou revogado");
    case 500: return QStringLiteral("erro interno na EFD-Reinf");
    case 502: return QStringLiteral("gateway inválido");
    case 503: return QStringLiteral("serviço indisponível");
    case 504: return QStringLiteral("tempo esgotado no gateway");
    default: return {};
    }
}

} // namespace reinf::xml
