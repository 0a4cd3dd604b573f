// The search lists of the detail form.
#include "reinf/service/Pesquisas.h"

namespace reinf::service {

// Builds the detail form's search lists as data only: a query text with bound parameters, one
// caption per column and the column searched first. Nothing is run here, and each list's first
// column is the code that is answered.
ConsultaPesquisa pesquisaNaturezas(qint64 codigoTipoImposto, const QString &declarante)
{
    ConsultaPesquisa c;
    c.sql = QStringLiteral(
        "SELECT N.CODIGO_NATUREZA_RENDIMENTO, SUBSTR(N.DESCRICAO, 1, 250) DESCRICAO"
        " FROM PELIX_FIS.NATUREZA_RENDIMENTOS N"
        " WHERE N.ATIVA = 1"
        " AND EXISTS (SELECT 1 FROM PELIX_FIS.NATUREZA_RENDIMENTOS_IMPOSTOS I"
        " WHERE I.CODIGO_NATUREZA_RENDIMENTO = N.CODIGO_NATUREZA_RENDIMENTO AND I.CODIGO_TIPO_IMPOSTO = :TIPO)"
        " AND (N.DECLARANTE IS NULL OR TRIM(N.DECLARANTE) IN ('', 'A', :DECLARANTE)"
        " OR N.CODIGO_NATUREZA_RENDIMENTO = 12052)"
        " ORDER BY N.GRUPO, N.CODIGO_NATUREZA_RENDIMENTO");
    // DECLARANTE is compared with the trimmed column, so a padded 'PF' still matches, and TIPO
    // filters through the nature's tax links, so a nature with no link to the row's tax type is
    // never listed.
    c.parametros = {{QStringLiteral("TIPO"), codigoTipoImposto}, {QStringLiteral("DECLARANTE"), declarante}};
    c.legendas = {QStringLiteral("Código"), QStringLiteral("Descrição")};
    // With campoPadrao 1 the search starts on the description, while the responsible list's 2
    // starts it on the CPF.
    c.campoPadrao = 1;
    return c;
}

ConsultaPesquisa pesquisaResponsaveis()
{
    ConsultaPesquisa c;
    // Removing '/', '.' and '-' and then keeping 11 characters turns a formatted CPF such as
    // 123.456.789-01 into 12345678901.
    c.sql = QStringLiteral(
        "SELECT E.CODIGO_ENTIDADE, E.NOME,"
        " SUBSTR(REPLACE(REPLACE(REPLACE(E.CPF_CNPJ, '/', ''), '.', ''), '-', ''), 1, 11) CPF"
        " FROM PELIX_VEN.ENTIDADE E"
        " JOIN PELIX_RH.FUNCIONARIO F ON F.ID_ENTIDADE = E.ID_ENTIDADE"
        " WHERE E.TIPO_ENTIDADE = 'F' AND F.SITUACAO = 'A'"
        " ORDER BY E.NOME, E.CODIGO_ENTIDADE");
    c.legendas = {QStringLiteral("Código"), QStringLiteral("Descrição"), QStringLiteral("CPF")};
    c.campoPadrao = 2;
    return c;
}

} // namespace reinf::service
