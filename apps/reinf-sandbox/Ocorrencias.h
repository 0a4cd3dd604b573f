// Occurrence codes and texts of the sandbox: one table, so that tests and documentation name the
// same codes. The authority's own code list is not in the local files; these follow its "MSnnnn"
// style with texts written for the sandbox.
#pragma once

#include <string>

namespace reinf::sandbox {

struct Ocorrencia {
    int tipo = 1;              // 1 erro, 2 advertência (lot return); R-9001/R-9005 tpOcorr uses the same
    std::string codigo;
    std::string descricao;
    std::string localizacao;   // element path, may be empty
};

namespace codigo {
// Lot (reception, cdResposta 7)
inline constexpr const char *LoteSchema = "MS0001";           // lot against its XSD
inline constexpr const char *LoteEventosDemais = "MS0002";     // more than the allowed events
inline constexpr const char *LoteContribuinte = "MS0003";      // lot ideContribuinte x event ideContri
inline constexpr const char *LoteCertificado = "MS0004";       // transport certificate x contributor
inline constexpr const char *LoteIdEvento = "MS0005";          // evento/@Id x event id
inline constexpr const char *LoteSemEvento = "MS0006";         // evento without an event document
inline constexpr const char *ConsultaProtocolo = "MS0010";     // malformed protocol in a consult
inline constexpr const char *ConsultaCertificado = "MS0011";   // consult by another contributor
inline constexpr const char *ErroTemporario = "MS0008";        // injected on demand (faults)
// Events (R-9001/R-9005 regOcorrs)
inline constexpr const char *EventoSchema = "MS1001";
inline constexpr const char *EventoAssinatura = "MS1002";
inline constexpr const char *EventoId = "MS1003";
inline constexpr const char *EventoIdRepetido = "MS1004";
inline constexpr const char *EventoAmbiente = "MS1005";
inline constexpr const char *EventoTipo = "MS1006";
inline constexpr const char *EventoAssinante = "MS1007";
inline constexpr const char *SemCadastro = "MS1010";
inline constexpr const char *CadastroConflitante = "MS1011";
inline constexpr const char *CadastroInexistente = "MS1012";
inline constexpr const char *ProcessoInexistente = "MS1020";
inline constexpr const char *ProcessoConflitante = "MS1021";
inline constexpr const char *ProcessoNaoEncontrado = "MS1022";
inline constexpr const char *SuspensaoInexistente = "MS1023";   // cited codSusp not in the process's R-1070
inline constexpr const char *EventoDuplicado = "MS1030";
inline constexpr const char *RetificacaoInvalida = "MS1031";
inline constexpr const char *PeriodoFechado = "MS1040";
inline constexpr const char *PeriodoJaFechado = "MS1041";
inline constexpr const char *PeriodoNaoFechado = "MS1042";
inline constexpr const char *FechamentoSemEventos = "MS1043";
inline constexpr const char *ExclusaoReciboInexistente = "MS1050";
inline constexpr const char *ExclusaoJaExcluido = "MS1051";
inline constexpr const char *ExclusaoTipoDiferente = "MS1052";
inline constexpr const char *ExclusaoNaoSeAplica = "MS1053";
inline constexpr const char *ExclusaoPeriodoDiferente = "MS1054";
// Value relations the user manual states (event rules table in EventRules.cpp)
inline constexpr const char *RetencaoAcimaDe11 = "MS1060";          // R-2010 retention over 11% of its base
inline constexpr const char *SuspensaoAcimaDoLimite = "MS1061";     // R-2050 suspended share of the revenue
inline constexpr const char *TributavelAcimaDoBruto = "MS1062";     // R-4010 taxable over gross income
inline constexpr const char *ImpostoAcimaDaBase = "MS1063";         // a withheld tax over its base
inline constexpr const char *BaseAbaixoDoLiquido = "MS1064";        // R-4040 grossed-up base under the net
inline constexpr const char *RemocaoSemDados = "MS1090";
inline constexpr const char *RemocaoAmbiente = "MS1091";
} // namespace codigo

} // namespace reinf::sandbox
