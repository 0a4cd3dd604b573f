// The rows of the assessment tabs: one table per grid (query, key, parent, written columns,
// starting values, post checks), read by generic code.
#include "reinf/service/Lancamentos.h"

#include "database/Schema.h"
#include "database/package/NaturezaRendimento.h"
#include "platform/data/Query.h"
#include "platform/data/Transacao.h"
#include "reinf/engine/TGenericReinf.h"
#include "reinf/engine/TReinfApuracao.h"
#include "reinf/service/ApuracaoService.h"
#include "reinf/service/Validacao.h"

#include <QSet>
#include <functional>

namespace reinf::service {

using data::variantToInt64;
using engine::EnumTipoEvento;

namespace {

// The paying source of an R-4080 row: its checks and, when saved, its key (one lookup per code).
const QString kFontePagadora =
    QStringLiteral("SELECT NOME, TIPO_ENTIDADE, ATIVA, ID_ENTIDADE FROM PELIX_VEN.ENTIDADE WHERE CODIGO_ENTIDADE = :C");

// The situation of a row's event: 'NE' without an event or when an R-9000 excluded it.
const QString kSituacaoRfb = QStringLiteral(
    "COALESCE((SELECT EV.SITUACAO_RFB FROM PELIX_FIS.REINF_EVENTO EV WHERE EV.ID_REINF_EVENTO = R.ID_REINF_EVENTO"
    " AND NOT EXISTS (SELECT 1 FROM PELIX_FIS.REINF_EVENTO X WHERE X.ID_REINF_EVENTO_REFERENCIA = EV.ID_REINF_EVENTO"
    " AND X.TIPO_EVENTO = 'R9000')), 'NE') SITUACAO_RFB");

// What a post check tests.
enum class Condicao {
    // Null, invalid and whitespace-only values count as blank, and so do dates outside the years 0
    // to 9999; numbers are never blank, not even zero (see vazio).
    Vazio,             // the value is null or blank
    // A blank value never fails this check, because it tests !vazio first. So a required amount is
    // paired with a Vazio check on the same column placed before it, as in kBaseEImposto.
    NaoPositivo,       // not blank and not above zero
    // Blank dates pass. The month's bounds come from the assessment's DATA_INICIAL in verificar,
    // and the current month is used when that date is invalid.
    ForaDoPeriodo,     // a date before the assessed month or after its last instant
    DepoisDoPeriodo,   // a date after the assessed month's last instant
    // The column list is split on ',' with no trimming, so it must hold no spaces. "A,B,C" fails
    // only when the money value of each of the three is zero.
    TodosZero,         // every column listed (comma-separated) is zero
    // Reads no column, so its entries give "" as the column; it depends only on the
    // permiteAlteracao flag passed to verificar.
    SemPermissao,      // the editor's may-alter flag is off
    // The firm is matched by empresaDaRaiz: the first eight characters of SO_NUMERO(CGC) of the
    // company must equal those of the assessed company. A blank code passes.
    EmpresaForaDaRaiz, // a company code outside the assessed company's firm (%1: the code)
    NaturezaInvalida,  // no nature with that code (%1: the code)
    // Compares the GRUPO column of the nature's row with `grupo`; only NaturezaDoGrupo entries set
    // `grupo`.
    NaturezaDoGrupo,   // a nature outside group `grupo` (12052 passes when `grupo` is 19)
    // Its entries carry an empty message: verificar builds the text itself from the entity row, by
    // whether it is missing, is not of type 'J', or has ATIVA 0.
    FonteInvalida,     // a partner code that is no active legal entity: three messages
};

// One rule of a grid. verificar walks a grid's rules in vector order and throws on the first that
// fails, so the order decides which message the user sees.
struct Verificacao {
    Condicao condicao;
    const char *coluna;
    // UTF-8; a "%1" in it is replaced by the value's trimmed text, and only when the check fails.
    const char *mensagem;
    // The caption of the raised ErroValidacao; the R-40xx grids leave it empty.
    const char *titulo;
    const char *campo;   // the control the form focuses
    // Read only by NaturezaDoGrupo; 0 for every other check.
    int grupo = 0;
};

// Everything the generic code knows about one grid. def() finds the entry by Grade, and ler, novo,
// salvar, gravar, excluir and apagar read only these fields, so adding a grid means adding one
// entry to grades().
struct DefGrade {
    Grade grade;
    EnumTipoEvento tipo;      // the kind of the rows' events
    // Schema-qualified; used verbatim in SQL text and as the catalog lookup name in colunasDe.
    const char *tabela;
    // The key column: novo fills it from the table's sequence, salvar tests whether the row exists
    // by it, and ler filters by it when reading a single row.
    const char *chave;
    const char *pai;          // the parent's key column (ID_REINF_APURACAO for the tabs)
    // When false, novo and incluir throw, and salvar refuses to create a row whose key is not in
    // the table.
    bool insere;              // rows are typed in (else the assessment produces them)
    // When true, salvar and excluir call exigirAlteravel first, so the assessment must be open and
    // the row's SITUACAO_RFB must be blank or 'NE'.
    bool guardaEnvio;         // a row whose event the authority holds is not changed
    const char *titulo;       // the caption of the grid's messages
    // selecao substitutes kSituacaoRfb (aliased SITUACAO_RFB) for {SIT} and "R.<column> = :PAI"
    // for {FILTRO}. A select without {SIT} yields no SITUACAO_RFB column.
    QString select;           // with {SIT} and {FILTRO} (the main table is R)
    // Bit i of the mask built in gravar stands for gravadas[i], so there are at most 64 entries;
    // an empty list makes salvar refuse the grid.
    std::vector<const char *> gravadas;                  // written besides the key and parent
    // Inserted by novo after the key and the parent, so a default may not overwrite either of
    // them.
    std::vector<std::pair<const char *, QVariant>> padroes;
    // Run in order by verificar; the first failure is thrown.
    std::vector<Verificacao> verificacoes;
    // Run by apagar in order, each with :CHAVE bound to the row's key, before the row itself;
    // grandchildren come before children so that no child row is left pointing at a deleted
    // parent.
    std::vector<const char *> filhos;                    // deleted before the row (:CHAVE)
};

// Shared by the SemPermissao checks and by exigirAlteravel, so a locked assessment, a sent event
// and a missing permission all show the same text.
const char *const kPermissao = "Não é permitido alterar registros que já foram enviados a Receita";
// Also the caption of R-2060's blank-company check, so that message appears under this caption
// too.
const char *const kComercializacao = "Comercialização da Produção";

// Yields a scalar subquery aliased as the column itself. For example, ("X", "T P", "P.K = R.K")
// gives "(SELECT COALESCE(SUM(P.X), 0) FROM T P WHERE P.K = R.K) X". The source must alias the
// process table as P, and the COALESCE turns no rows into 0.
QString somaSuspensa(const char *coluna, const char *tabelaFilha, const char *filtro)
{
    return QStringLiteral("(SELECT COALESCE(SUM(P.%1), 0) FROM %2 WHERE %3) %1")
        .arg(QLatin1String(coluna), QLatin1String(tabelaFilha), QLatin1String(filtro));
}

// The three suspended-amount sums joined by ", " with no leading or trailing comma, so the caller
// supplies the separators around them.
QString suspensas2050(const char *tabelaFilha, const char *filtro)
{
    return somaSuspensa("VALOR_CONTRIB_SUSPENSA", tabelaFilha, filtro) + QStringLiteral(", ") +
           somaSuspensa("VALOR_CONTRIB_SUSPENSA_GILRAT", tabelaFilha, filtro) + QStringLiteral(", ") +
           somaSuspensa("VALOR_CONTRIB_SUSPENSA_SENAR", tabelaFilha, filtro);
}

// A process row with its suspension entry's indicator and process number (inner joins: a row
// whose entry or indicator is missing is not listed).
QString selectProcessos(const char *tabela, const char *colunas)
{
    // `colunas` must be qualified with R.; ORDER BY 1 sorts on the first listed column, which the
    // process grids make their key.
    return QStringLiteral("SELECT %2, I.DESCRICAO DESCRICAO_INDICATIVO_SUSPENSAO, PR.NUMERO_PROCESSO FROM %1 R"
                          " JOIN PELIX_FIS.REINF_PROCESSO_SUSPENSAO S ON S.ID_REINF_PROCESSO_SUSPENSAO = R.ID_REINF_PROCESSO_SUSPENSAO"
                          " JOIN PELIX_FIS.V_REINF_INDICATIVO_SUSPENSAO I ON I.CODIGO = S.CODIGO_INDICATIVO_SUSPENSAO"
                          " JOIN PELIX_FIS.REINF_PROCESSO PR ON PR.ID_REINF_PROCESSO = S.ID_REINF_PROCESSO"
                          " WHERE {FILTRO} ORDER BY 1")
        .arg(QLatin1String(tabela), QLatin1String(colunas));
}

// R-4010 / R-4020: the row with its tax type, invoice, supplier and nature.
QString selectPagamento(const char *tabela, const char *valores)
{
    // `tabela` is given without a schema because %1 also forms the key column: "REINF_4010" gives
    // R.ID_REINF_4010 and PELIX_FIS.REINF_4010. Tax type, invoice and supplier are inner joins,
    // while the nature is a left join, so a row without a nature is still listed.
    return QStringLiteral("SELECT R.ID_%1, R.ID_REINF_APURACAO, R.ID_REINF_EVENTO, R.CODIGO_EMPRESA, R.CODIGO_TIPO_IMPOSTO,"
                          " T.DESCRICAO IMPOSTO_DESCRICAO, R.SEQUENCIAL_NOTA_ENTRADA, N.NOTA_ENTRADA, R.DATA, R.CODIGO_FORNECEDOR,"
                          " F.CGC, F.RAZAO_SOCIAL, R.CODIGO_NATUREZA_RENDIMENTO, SUBSTR(NR.DESCRICAO, 1, 190) DESCRICAO,"
                          " NR.TRIBUTO, R.VALOR_BRUTO, %2, {SIT}, R.DATA_ENCERRAMENTO, R.OBSERVACAO"
                          " FROM PELIX_FIS.%1 R"
                          " JOIN PELIX_FIS.TIPO_IMPOSTO T ON T.CODIGO_TIPO_IMPOSTO = R.CODIGO_TIPO_IMPOSTO"
                          " JOIN PELIX_MAT.NOTA_ENTRADA N ON N.SEQUENCIAL_NOTA_ENTRADA = R.SEQUENCIAL_NOTA_ENTRADA"
                          " JOIN PELIX_MAT.FORNECEDOR F ON F.CODIGO_FORNECEDOR = R.CODIGO_FORNECEDOR"
                          " LEFT JOIN PELIX_FIS.NATUREZA_RENDIMENTOS NR ON NR.CODIGO_NATUREZA_RENDIMENTO = R.CODIGO_NATUREZA_RENDIMENTO"
                          " WHERE {FILTRO} ORDER BY R.DATA, R.CODIGO_EMPRESA, R.CODIGO_FORNECEDOR, R.CODIGO_TIPO_IMPOSTO,"
                          " N.NOTA_ENTRADA, R.ID_%1")
        .arg(QLatin1String(tabela), QLatin1String(valores));
}

// Shared by R-4010 and R-4020: only a date after the assessed month fails, and an earlier
// accounting date is accepted.
const std::vector<Verificacao> kVerificacoes4010 = {
    {Condicao::DepoisDoPeriodo, "DATA_ENCERRAMENTO",
     "Atenção! O Campo Data Escrituração Contábil deverá ser uma data igual ou anterior ao Período da Apuração!", "",
     "DATA_ENCERRAMENTO"},
};

// The two entry dialogs check the tax base and the tax alike.
const std::vector<Verificacao> kBaseEImposto = {
          {Condicao::Vazio, "VALOR_BASE_IR", "Atenção! O Campo Valor Base IR Deve ser informado!", "", "Edit_ValorBaseIR"},
          {Condicao::NaoPositivo, "VALOR_BASE_IR", "Atenção! O Campo Valor Base IR Deve ser maior que zero!", "",
           "Edit_ValorBaseIR"},
          {Condicao::Vazio, "VALOR_IR", "Atenção! O Campo Valor IR Deve ser informado!", "", "Edit_ValorIR"},
          {Condicao::NaoPositivo, "VALOR_IR", "Atenção! O Campo Valor IR Deve ser maior que zero!", "", "Edit_ValorIR"},
};

// Concatenates the parts in the given order, which is the order verificar runs them; the R-4040
// and R-4080 lists splice kBaseEImposto between their own checks this way.
std::vector<Verificacao> juntar(std::initializer_list<std::vector<Verificacao>> partes)
{
    std::vector<Verificacao> r;
    for (const std::vector<Verificacao> &p : partes)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

// Built once on the first call (a function-local static) and never changed afterwards, so the
// addresses of its entries stay fixed; colunasDe relies on this to key its table by pointer.
const std::vector<DefGrade> &grades()
{
    // Insertable grids are R-2050, R-2060, R-4040, R-4080 and their children; R-2010, R-2055,
    // R-4010 and R-4020 rows come from the assessment. R-2010 and R-2055 have no written columns,
    // so salvar refuses them. The guarded grids are R-2050, R-2055, R-2060, R-4040 and R-4080.
    static const std::vector<DefGrade> g = {
        {Grade::R2010, engine::teR2010, "PELIX_FIS.REINF_SERVICOS_TOMADOS", "SEQUENCIAL_ITEM_ENTRADA", "ID_REINF_APURACAO",
         false, false, "",
         QStringLiteral(
             // The grid groups by company: "01 - NAME".
             "SELECT N.CODIGO_EMPRESA, CASE WHEN N.CODIGO_EMPRESA < 10 THEN '0' ELSE '' END"
             " || CAST(N.CODIGO_EMPRESA AS VARCHAR(10)) || ' - ' || E.RAZAO_SOCIAL RAZAO_SOCIAL, R.ID_REINF_EVENTO, EV.SITUACAO_RFB EVENTO_SITUACAO,"
             " F.CGC FORNEC_CNPJ, F.RAZAO_SOCIAL FORNEC_RAZAO_SOCIAL, F.PREVIDENCIA_SOBRE_RECEITA_BRU FORNEC_PREVIDENCIA,"
             " N.ESPECIE, N.SERIE, N.NOTA_ENTRADA, N.DATA_EMISSAO, N.DATA_ENTRADA, C.DESCRICAO CATEGORIA_DESCRICAO,"
             " N.VALOR_TOTAL TOTAL_NOTA, I.CODIGO_MATERIAL ITEM_CODIGO, M.NOME ITEM_DESCRICAO, I.VALOR_TOTAL ITEM_TOTAL,"
             " I.PREV_BASE_CALCULO, I.PREV_ALIQUOTA, I.PREV_RETENCAO_PRINCIPAL, I.PREV_RETENCAO_SUBCONTRATADO,"
             " I.PREV_BASE_15_ANOS, I.PREV_ALIQUOTA_15_ANOS, I.PREV_BASE_20_ANOS, I.PREV_ALIQUOTA_20_ANOS,"
             " I.PREV_BASE_25_ANOS, I.PREV_ALIQUOTA_25_ANOS, I.PREV_RETENCAO_ADICIONAL,"
             " COALESCE(PP.VALOR, 0) PREV_PROCESSO_PRINCIPAL, COALESCE(PA.VALOR, 0) PREV_PROCESSO_ADICIONAL,"
             // One line per item: an item without processes counts its sums as 0.
             " (COALESCE(I.PREV_RETENCAO_PRINCIPAL, 0) - (COALESCE(I.PREV_RETENCAO_SUBCONTRATADO, 0) + COALESCE(PP.VALOR, 0)))"
             " + (COALESCE(I.PREV_RETENCAO_ADICIONAL, 0) - COALESCE(PA.VALOR, 0)) PREV_TOTAL_GERAL, R.SEQUENCIAL_ITEM_ENTRADA"
             " FROM PELIX_FIS.REINF_SERVICOS_TOMADOS R"
             " JOIN PELIX_MAT.ITEM_ENTRADA I ON I.SEQUENCIAL_ITEM_ENTRADA = R.SEQUENCIAL_ITEM_ENTRADA"
             " JOIN PELIX_MAT.NOTA_ENTRADA N ON N.SEQUENCIAL_NOTA_ENTRADA = I.SEQUENCIAL_NOTA_ENTRADA"
             " JOIN PELIX_MAT.FORNECEDOR F ON F.CODIGO_FORNECEDOR = N.CODIGO_FORNECEDOR"
             " JOIN PELIX_FIS.EMPRESA E ON E.CODIGO_EMPRESA = N.CODIGO_EMPRESA"
             " LEFT JOIN PELIX_MAT.CATEGORIA_NOTA_ENTRADA C ON C.SEQUENCIAL_CATEGORIA_ENTRADA = N.SEQUENCIAL_CATEGORIA_ENTRADA"
             " LEFT JOIN PELIX_MAT.MATERIAL M ON M.CODIGO_MATERIAL = I.CODIGO_MATERIAL"
             " LEFT JOIN PELIX_FIS.REINF_EVENTO EV ON EV.ID_REINF_EVENTO = R.ID_REINF_EVENTO"
             " LEFT JOIN (SELECT SEQUENCIAL_ITEM_ENTRADA, SUM(VALOR) VALOR FROM PELIX_MAT.ITEM_ENTRADA_PROCESSO"
             "            WHERE TIPO = 'P' GROUP BY SEQUENCIAL_ITEM_ENTRADA) PP ON PP.SEQUENCIAL_ITEM_ENTRADA = I.SEQUENCIAL_ITEM_ENTRADA"
             " LEFT JOIN (SELECT SEQUENCIAL_ITEM_ENTRADA, SUM(VALOR) VALOR FROM PELIX_MAT.ITEM_ENTRADA_PROCESSO"
             "            WHERE TIPO = 'A' GROUP BY SEQUENCIAL_ITEM_ENTRADA) PA ON PA.SEQUENCIAL_ITEM_ENTRADA = I.SEQUENCIAL_ITEM_ENTRADA"
             " WHERE {FILTRO} ORDER BY N.CODIGO_EMPRESA, N.CODIGO_FORNECEDOR, N.NOTA_ENTRADA, R.SEQUENCIAL_ITEM_ENTRADA"),
         {}, {}, {}, {}},

        {Grade::R2050, engine::teR2050, "PELIX_FIS.REINF_2050", "ID_REINF_2050", "ID_REINF_APURACAO", true, true, kComercializacao,
         QStringLiteral("SELECT R.ID_REINF_2050, R.ID_REINF_APURACAO, R.ID_REINF_EVENTO, R.TIPO_INSCRICAO,"
                        " SUBSTR(SO_NUMERO(E.CGC), 1, 50) NUMERO_INSCRICAO, R.VALOR_CONTRIBUICAO, R.VALOR_CONTRIBUICAO_GILRAT,"
                        " R.VALOR_CONTRIBUICAO_SENAR, (SELECT COALESCE(SUM(C.VALOR_RECEITA_BRUTA), 0)"
                        " FROM PELIX_FIS.REINF_2050_COMERCIALIZACAO C WHERE C.ID_REINF_2050 = R.ID_REINF_2050) VALOR_RECEITA_BRUTA, ") +
             suspensas2050("PELIX_FIS.REINF_2050_PROCESSO P JOIN PELIX_FIS.REINF_2050_COMERCIALIZACAO C"
                           " ON C.ID_REINF_2050_COMERCIALIZACAO = P.ID_REINF_2050_COMERCIALIZACAO",
                           "C.ID_REINF_2050 = R.ID_REINF_2050") +
             QStringLiteral(", {SIT}, CASE WHEN R.TIPO_INSCRICAO = 1 THEN 'CNPJ' ELSE 'Outros' END TIPO_INSCRICAO_DESCRICAO,"
                            " A.CODIGO_EMPRESA EMPRESA_APURACAO, R.CODIGO_EMPRESA, E.RAZAO_SOCIAL"
                            " FROM PELIX_FIS.REINF_2050 R JOIN PELIX_FIS.REINF_APURACAO A ON A.ID_REINF_APURACAO = R.ID_REINF_APURACAO"
                            " LEFT JOIN PELIX_FIS.EMPRESA E ON E.CODIGO_EMPRESA = R.CODIGO_EMPRESA"
                            " WHERE {FILTRO} ORDER BY R.ID_REINF_2050"),
         {"ID_REINF_EVENTO", "TIPO_INSCRICAO", "VALOR_CONTRIBUICAO", "VALOR_CONTRIBUICAO_GILRAT", "VALOR_CONTRIBUICAO_SENAR",
          "CODIGO_EMPRESA", "NUMERO_INSCRICAO"},
         {{"TIPO_INSCRICAO", 1}, {"VALOR_CONTRIBUICAO", 0}, {"VALOR_CONTRIBUICAO_GILRAT", 0}, {"VALOR_CONTRIBUICAO_SENAR", 0}},
         {{Condicao::Vazio, "VALOR_CONTRIBUICAO", "Não foi informado o valor da contribuição previdenciária", kComercializacao,
           "edtContribPrevidenciaria"},
          {Condicao::Vazio, "VALOR_CONTRIBUICAO_GILRAT", "Não foi informado o valor da contribuição GILRAT", kComercializacao,
           "edtContribGILRAT"},
          {Condicao::Vazio, "VALOR_CONTRIBUICAO_SENAR", "Não foi informado o valor da contribuição SENAR", kComercializacao,
           "edtContribSENAR"},
          {Condicao::Vazio, "CODIGO_EMPRESA", "Não foi informada a empresa que comercializou a produção!", kComercializacao,
           "edtEmpresa"},
          {Condicao::EmpresaForaDaRaiz, "CODIGO_EMPRESA", "Não foi encontrada a empresa informada!",
           "Informações do estabelecimento", "edtEmpresa"}},
         {"DELETE FROM PELIX_FIS.REINF_2050_PROCESSO WHERE ID_REINF_2050_COMERCIALIZACAO IN (SELECT ID_REINF_2050_COMERCIALIZACAO"
          " FROM PELIX_FIS.REINF_2050_COMERCIALIZACAO WHERE ID_REINF_2050 = :CHAVE)",
          "DELETE FROM PELIX_FIS.REINF_2050_COMERCIALIZACAO WHERE ID_REINF_2050 = :CHAVE"}},

        {Grade::R2050Comercializacao, engine::teR2050, "PELIX_FIS.REINF_2050_COMERCIALIZACAO", "ID_REINF_2050_COMERCIALIZACAO",
         "ID_REINF_2050", true, false, kComercializacao,
         QStringLiteral("SELECT R.ID_REINF_2050_COMERCIALIZACAO, R.ID_REINF_2050, R.INDICATIVO_COMERCIALIZACAO,"
                        " R.VALOR_RECEITA_BRUTA, V.DESCRICAO DESCRICAO_INDICATIVO_COMERC, ") +
             suspensas2050("PELIX_FIS.REINF_2050_PROCESSO P",
                           "P.ID_REINF_2050_COMERCIALIZACAO = R.ID_REINF_2050_COMERCIALIZACAO") +
             QStringLiteral(" FROM PELIX_FIS.REINF_2050_COMERCIALIZACAO R"
                            " LEFT JOIN PELIX_FIS.V_INDICATIVO_COMERCIALIZACAO V ON V.CODIGO = R.INDICATIVO_COMERCIALIZACAO"
                            " WHERE {FILTRO} ORDER BY R.ID_REINF_2050_COMERCIALIZACAO"),
         {"INDICATIVO_COMERCIALIZACAO", "VALOR_RECEITA_BRUTA"},
         {},
         {{Condicao::SemPermissao, "", kPermissao, kComercializacao, ""},
          {Condicao::Vazio, "INDICATIVO_COMERCIALIZACAO", "Não foi informado o indicativo de comercialização", kComercializacao,
           "edtIndicador"},
          {Condicao::Vazio, "VALOR_RECEITA_BRUTA", "Não foi informado o valor da receita bruta", kComercializacao,
           "edtValorComercializacao"}},
         {"DELETE FROM PELIX_FIS.REINF_2050_PROCESSO WHERE ID_REINF_2050_COMERCIALIZACAO = :CHAVE"}},

        {Grade::R2050Processo, engine::teR2050, "PELIX_FIS.REINF_2050_PROCESSO", "ID_REINF_2050_PROCESSO",
         "ID_REINF_2050_COMERCIALIZACAO", true, false, kComercializacao,
         selectProcessos("PELIX_FIS.REINF_2050_PROCESSO",
                         "R.ID_REINF_2050_PROCESSO, R.ID_REINF_2050_COMERCIALIZACAO, R.ID_REINF_PROCESSO_SUSPENSAO,"
                         " R.VALOR_CONTRIB_SUSPENSA, R.VALOR_CONTRIB_SUSPENSA_GILRAT, R.VALOR_CONTRIB_SUSPENSA_SENAR"),
         {"ID_REINF_PROCESSO_SUSPENSAO", "VALOR_CONTRIB_SUSPENSA", "VALOR_CONTRIB_SUSPENSA_GILRAT", "VALOR_CONTRIB_SUSPENSA_SENAR"},
         {{"VALOR_CONTRIB_SUSPENSA", 0}, {"VALOR_CONTRIB_SUSPENSA_GILRAT", 0}, {"VALOR_CONTRIB_SUSPENSA_SENAR", 0}},
         {{Condicao::SemPermissao, "", kPermissao, kComercializacao, ""},
          {Condicao::Vazio, "ID_REINF_PROCESSO_SUSPENSAO", "Não é foi informado o indicativo de suspensão", kComercializacao,
           "DESCRICAO_INDICATIVO_SUSPENSAO"},
          {Condicao::TodosZero, "VALOR_CONTRIB_SUSPENSA,VALOR_CONTRIB_SUSPENSA_GILRAT,VALOR_CONTRIB_SUSPENSA_SENAR",
           "Deve ser informado valor em ao menos um dos campos de valores suspensos", kComercializacao,
           "VALOR_CONTRIB_SUSPENSA"}},
         {}},

        {Grade::R2055, engine::teR2055, "PELIX_FIS.REINF_2055", "ID_REINF_2055", "ID_REINF_APURACAO", false, true, "Excluir R2055",
         QStringLiteral(
             "SELECT R.ID_REINF_2055, R.ID_REINF_APURACAO, R.ID_REINF_EVENTO, R.TIPO_INSCRICAO,"
             " SO_NUMERO(E.CGC) NUMERO_INSCRICAO_ESTAB, SO_NUMERO(R.NUMERO_INSCRICAO) NUMERO_INSCRICAO,"
             " (SELECT MIN(ET.NOME) FROM PELIX_VEN.ENTIDADE ET WHERE ET.CPF_CNPJ = R.NUMERO_INSCRICAO) RAZAO_SOCIAL,"
             " CASE WHEN Q.INDOPCCP = 'S' THEN 'Sim' ELSE 'Não' END INCIDENCIA_FUNRURAL,"
             " Q.VALOR_CONTRIBUICAO, Q.VALOR_CONTRIBUICAO_GILRAT, Q.VALOR_CONTRIBUICAO_SENAR,"
             " COALESCE(Q.VALOR_CONTRIBUICAO, 0) + COALESCE(Q.VALOR_CONTRIBUICAO_GILRAT, 0)"
             " + COALESCE(Q.VALOR_CONTRIBUICAO_SENAR, 0) TOTAL_CONT_GILRAT_SENAR, Q.VALOR_RECEITA_BRUTA, ") +
             suspensas2050("PELIX_FIS.REINF_2055_PROCESSO P", "P.ID_REINF_2055_AQUISICAO = Q.ID_REINF_2055_AQUISICAO") +
             QStringLiteral(", {SIT}, CASE WHEN R.TIPO_INSCRICAO = 1 THEN 'CNPJ' ELSE 'Outros' END TIPO_INSCRICAO_DESCRICAO,"
                            " A.CODIGO_EMPRESA EMPRESA_APURACAO, R.CODIGO_EMPRESA, E.RAZAO_SOCIAL RAZAO_SOCIAL_EMPRESA,"
                            " Q.IND_AQUISICAO"
                            " FROM PELIX_FIS.REINF_2055 R JOIN PELIX_FIS.REINF_APURACAO A ON A.ID_REINF_APURACAO = R.ID_REINF_APURACAO"
                            " LEFT JOIN PELIX_FIS.EMPRESA E ON E.CODIGO_EMPRESA = R.CODIGO_EMPRESA"
                            " LEFT JOIN PELIX_FIS.REINF_2055_AQUISICAO Q ON Q.ID_REINF_2055 = R.ID_REINF_2055"
                            " WHERE {FILTRO} ORDER BY R.CODIGO_EMPRESA, RAZAO_SOCIAL, R.ID_REINF_2055"),
         {}, {}, {},
         {"DELETE FROM PELIX_FIS.REINF_2055_PROCESSO WHERE ID_REINF_2055_AQUISICAO IN (SELECT ID_REINF_2055_AQUISICAO"
          " FROM PELIX_FIS.REINF_2055_AQUISICAO WHERE ID_REINF_2055 = :CHAVE)",
          "DELETE FROM PELIX_FIS.REINF_2055_AQUISICAO WHERE ID_REINF_2055 = :CHAVE"}},

        {Grade::R2060, engine::teR2060, "PELIX_FIS.REINF_2060", "ID_REINF_2060", "ID_REINF_APURACAO", true, true, "CPRB",
         QStringLiteral(
             "SELECT R.ID_REINF_2060, R.ID_REINF_APURACAO, R.TIPO_INSCRICAO,"
             " CASE R.TIPO_INSCRICAO WHEN 1 THEN 'CNPJ' WHEN 4 THEN 'CNO' END TIPO_INSCRICAO_DESCRICAO,"
             " SO_NUMERO(E.CGC) NUMERO_INSCRICAO,"
             " (SELECT COALESCE(SUM(T.VALOR_RECEITA_ATIVIDADE), 0) FROM PELIX_FIS.REINF_2060_ATIVIDADE T"
             "   WHERE T.ID_REINF_2060 = R.ID_REINF_2060) VALOR_RECEITA_ATIVIDADE,"
             " (SELECT COALESCE(SUM(T.VALOR_CONTRIB_RECEITA_BRUTA), 0) FROM PELIX_FIS.REINF_2060_ATIVIDADE T"
             "   WHERE T.ID_REINF_2060 = R.ID_REINF_2060) VALOR_CONTRIB_RECEITA_BRUTA,"
             " (SELECT COALESCE(SUM(P.VALOR_CONTRIBUICAO_SUSPENSA), 0) FROM PELIX_FIS.REINF_2060_PROCESSO P"
             "   JOIN PELIX_FIS.REINF_2060_ATIVIDADE T ON T.ID_REINF_2060_ATIVIDADE = P.ID_REINF_2060_ATIVIDADE"
             "   WHERE T.ID_REINF_2060 = R.ID_REINF_2060) VALOR_CPRB_PROCESSO,"
             " (SELECT COALESCE(SUM(J.VALOR_AJUSTE), 0) FROM PELIX_FIS.REINF_2060_AJUSTE J"
             "   JOIN PELIX_FIS.REINF_2060_ATIVIDADE T ON T.ID_REINF_2060_ATIVIDADE = J.ID_REINF_2060_ATIVIDADE"
             "   WHERE T.ID_REINF_2060 = R.ID_REINF_2060 AND J.TIPO_AJUSTE = 0) AJUSTE_REDUCAO,"
             " (SELECT COALESCE(SUM(J.VALOR_AJUSTE), 0) FROM PELIX_FIS.REINF_2060_AJUSTE J"
             "   JOIN PELIX_FIS.REINF_2060_ATIVIDADE T ON T.ID_REINF_2060_ATIVIDADE = J.ID_REINF_2060_ATIVIDADE"
             "   WHERE T.ID_REINF_2060 = R.ID_REINF_2060 AND J.TIPO_AJUSTE = 1) AJUSTE_ACRESCIMO,"
             " {SIT}, R.ID_REINF_EVENTO, A.CODIGO_EMPRESA EMPRESA_APURACAO, R.CODIGO_EMPRESA, E.RAZAO_SOCIAL"
             " FROM PELIX_FIS.REINF_2060 R JOIN PELIX_FIS.REINF_APURACAO A ON A.ID_REINF_APURACAO = R.ID_REINF_APURACAO"
             " LEFT JOIN PELIX_FIS.EMPRESA E ON E.CODIGO_EMPRESA = R.CODIGO_EMPRESA"
             " WHERE {FILTRO} ORDER BY R.ID_REINF_2060"),
         {"ID_REINF_EVENTO", "TIPO_INSCRICAO", "CODIGO_EMPRESA"},
         {{"TIPO_INSCRICAO", 1}},
         {{Condicao::Vazio, "TIPO_INSCRICAO", "Não foi informado tipo de inscrição do estabelecimento", "CPRB",
           "cmbTipoInscricao"},
          {Condicao::Vazio, "CODIGO_EMPRESA", "Não foi informada a empresa que auferiu a receita bruta!", kComercializacao,
           "edtEmpresa"},
          {Condicao::EmpresaForaDaRaiz, "CODIGO_EMPRESA", "Não foi encontrada a empresa informada!",
           "Informações do estabelecimento", "edtEmpresa"}},
         {"DELETE FROM PELIX_FIS.REINF_2060_PROCESSO WHERE ID_REINF_2060_ATIVIDADE IN (SELECT ID_REINF_2060_ATIVIDADE"
          " FROM PELIX_FIS.REINF_2060_ATIVIDADE WHERE ID_REINF_2060 = :CHAVE)",
          "DELETE FROM PELIX_FIS.REINF_2060_AJUSTE WHERE ID_REINF_2060_ATIVIDADE IN (SELECT ID_REINF_2060_ATIVIDADE"
          " FROM PELIX_FIS.REINF_2060_ATIVIDADE WHERE ID_REINF_2060 = :CHAVE)",
          "DELETE FROM PELIX_FIS.REINF_2060_ATIVIDADE WHERE ID_REINF_2060 = :CHAVE"}},

        {Grade::R2060Atividade, engine::teR2060, "PELIX_FIS.REINF_2060_ATIVIDADE", "ID_REINF_2060_ATIVIDADE", "ID_REINF_2060",
         true, false, "CPRB",
         QStringLiteral(
             "SELECT X.*, X.VALOR_RECEITA_ATIVIDADE + X.VALOR_AJUSTE_ADICOES - X.VALOR_AJUSTE_EXCLUSOES BASE_CALCULO_CPRB FROM"
             " (SELECT R.ID_REINF_2060_ATIVIDADE, R.ID_REINF_2060, R.CODIGO_ATIVIDADE_ECONOMICA, R.VALOR_RECEITA_ATIVIDADE,"
             "  R.VALOR_CONTRIB_RECEITA_BRUTA,"
             // Entries without suspension (indicator 92) stay out of the suspended total.
             "  (SELECT COALESCE(SUM(P.VALOR_CONTRIBUICAO_SUSPENSA), 0) FROM PELIX_FIS.REINF_2060_PROCESSO P"
             "    JOIN PELIX_FIS.REINF_PROCESSO_SUSPENSAO S ON S.ID_REINF_PROCESSO_SUSPENSAO = P.ID_REINF_PROCESSO_SUSPENSAO"
             "    WHERE P.ID_REINF_2060_ATIVIDADE = R.ID_REINF_2060_ATIVIDADE AND S.CODIGO_INDICATIVO_SUSPENSAO <> 92)"
             "  VALOR_CONTRIBUICAO_SUSPENSA,"
             "  (SELECT COALESCE(SUM(J.VALOR_AJUSTE), 0) FROM PELIX_FIS.REINF_2060_AJUSTE J"
             "    WHERE J.ID_REINF_2060_ATIVIDADE = R.ID_REINF_2060_ATIVIDADE AND J.TIPO_AJUSTE = 0) VALOR_AJUSTE_EXCLUSOES,"
             "  (SELECT COALESCE(SUM(J.VALOR_AJUSTE), 0) FROM PELIX_FIS.REINF_2060_AJUSTE J"
             "    WHERE J.ID_REINF_2060_ATIVIDADE = R.ID_REINF_2060_ATIVIDADE AND J.TIPO_AJUSTE = 1) VALOR_AJUSTE_ADICOES"
             "  FROM PELIX_FIS.REINF_2060_ATIVIDADE R WHERE {FILTRO}) X ORDER BY X.ID_REINF_2060_ATIVIDADE"),
         {"CODIGO_ATIVIDADE_ECONOMICA", "VALOR_RECEITA_ATIVIDADE", "VALOR_CONTRIB_RECEITA_BRUTA"},
         {},
         {{Condicao::Vazio, "CODIGO_ATIVIDADE_ECONOMICA", "Não foi informado o código de atividade economica", "CPRB",
           "edtAtividadeEconomica"},
          {Condicao::Vazio, "VALOR_RECEITA_ATIVIDADE", "Não foi informado o valor da receita da atividade", "CPRB",
           "edtReceitaAtividade"},
          {Condicao::Vazio, "VALOR_CONTRIB_RECEITA_BRUTA", "Não foi informado o valor da CPRB", "CPRB", "edtValorCPRB"}},
         {"DELETE FROM PELIX_FIS.REINF_2060_PROCESSO WHERE ID_REINF_2060_ATIVIDADE = :CHAVE",
          "DELETE FROM PELIX_FIS.REINF_2060_AJUSTE WHERE ID_REINF_2060_ATIVIDADE = :CHAVE"}},

        {Grade::R2060Ajuste, engine::teR2060, "PELIX_FIS.REINF_2060_AJUSTE", "ID_REINF_2060_AJUSTE", "ID_REINF_2060_ATIVIDADE",
         true, false, "CPRB - Atividades",
         QStringLiteral("SELECT R.ID_REINF_2060_AJUSTE, R.ID_REINF_2060_ATIVIDADE, R.TIPO_AJUSTE, R.CODIGO_AJUSTE, R.VALOR_AJUSTE,"
                        " R.DESCRICAO_AJUSTE, R.DATA_AJUSTE, V.DESCRICAO CODIGO_AJUSTE_DESCRICAO FROM PELIX_FIS.REINF_2060_AJUSTE R"
                        " JOIN PELIX_FIS.V_REINF_2060_AJUSTE V ON V.CODIGO = R.CODIGO_AJUSTE"
                        " WHERE {FILTRO} ORDER BY R.ID_REINF_2060_AJUSTE"),
         {"TIPO_AJUSTE", "CODIGO_AJUSTE", "VALOR_AJUSTE", "DESCRICAO_AJUSTE", "DATA_AJUSTE"},
         {},
         {{Condicao::Vazio, "CODIGO_AJUSTE", "Não foi informado ajuste de suspensão", "CPRB - Atividades",
           "CODIGO_AJUSTE_DESCRICAO"},
          {Condicao::Vazio, "TIPO_AJUSTE", "Não foi informado o tipo de ajuste de suspensão", "CPRB - Atividades", "TIPO_AJUSTE"},
          {Condicao::Vazio, "VALOR_AJUSTE", "Não foi informado o valor do ajuste de suspensão", "CPRB - Atividades",
           "VALOR_AJUSTE"},
          {Condicao::Vazio, "DESCRICAO_AJUSTE", "Não foi informado a descrição resumida do ajuste de suspensão",
           "CPRB - Atividades", "DESCRICAO_AJUSTE"}},
         {}},

        {Grade::R2060Processo, engine::teR2060, "PELIX_FIS.REINF_2060_PROCESSO", "ID_REINF_2060_PROCESSO",
         "ID_REINF_2060_ATIVIDADE", true, false, "CPRB - Atividades",
         selectProcessos("PELIX_FIS.REINF_2060_PROCESSO",
                         "R.ID_REINF_2060_PROCESSO, R.ID_REINF_2060_ATIVIDADE, R.ID_REINF_PROCESSO_SUSPENSAO,"
                         " R.VALOR_CONTRIBUICAO_SUSPENSA"),
         {"ID_REINF_PROCESSO_SUSPENSAO", "VALOR_CONTRIBUICAO_SUSPENSA"},
         {},
         {{Condicao::Vazio, "ID_REINF_PROCESSO_SUSPENSAO", "Não é foi informado o indicativo de suspensão", "CPRB - Atividades",
           "DESCRICAO_INDICATIVO_SUSPENSAO"},
          {Condicao::Vazio, "VALOR_CONTRIBUICAO_SUSPENSA", "Deve ser informado valor da contribuição suspensa",
           "CPRB - Atividades", "VALOR_CONTRIBUICAO_SUSPENSA"}},
         {}},

        {Grade::R4010, engine::teR4010, "PELIX_FIS.REINF_4010", "ID_REINF_4010", "ID_REINF_APURACAO", false, false, "",
         selectPagamento("REINF_4010", "R.RENDIMENTO_TRIBUTAVEL, R.VALOR_IR"),
         {"CODIGO_NATUREZA_RENDIMENTO", "RENDIMENTO_TRIBUTAVEL", "VALOR_IR", "DATA_ENCERRAMENTO", "OBSERVACAO"},
         {}, kVerificacoes4010, {}},

        {Grade::R4020, engine::teR4020, "PELIX_FIS.REINF_4020", "ID_REINF_4020", "ID_REINF_APURACAO", false, false, "",
         selectPagamento("REINF_4020", "R.BASE_IR, R.VALOR_IR, R.BASE_AGREGADO, R.VALOR_AGREGADO, R.BASE_CSLL, R.VALOR_CSLL,"
                                       " R.BASE_COFINS, R.VALOR_COFINS, R.BASE_PIS_PASEP, R.VALOR_PIS_PASEP"),
         {"CODIGO_NATUREZA_RENDIMENTO", "VALOR_BRUTO", "BASE_IR", "VALOR_IR", "BASE_AGREGADO", "VALOR_AGREGADO", "BASE_CSLL",
          "VALOR_CSLL", "BASE_COFINS", "VALOR_COFINS", "BASE_PIS_PASEP", "VALOR_PIS_PASEP", "DATA_ENCERRAMENTO", "OBSERVACAO"},
         {}, kVerificacoes4010, {}},

        {Grade::R4040, engine::teR4040, "PELIX_FIS.REINF_4040", "ID_REINF_4040", "ID_REINF_APURACAO", true, true, "",
         QStringLiteral("SELECT R.ID_REINF_4040, R.ID_REINF_APURACAO, R.ID_REINF_EVENTO, R.CODIGO_EMPRESA, E.RAZAO_SOCIAL,"
                        " R.DATA_FATO_GERADOR, R.DESCRICAO_PAGAMENTO, R.CODIGO_NATUREZA_RENDIMENTO,"
                        " SUBSTR(NR.DESCRICAO, 1, 190) DESCRICAO, NR.TRIBUTO, R.VALOR_LIQUIDO, R.VALOR_BASE_IR, R.VALOR_IR,"
                        " {SIT}, R.DATA_ENCERRAMENTO FROM PELIX_FIS.REINF_4040 R"
                        " LEFT JOIN PELIX_FIS.EMPRESA E ON E.CODIGO_EMPRESA = R.CODIGO_EMPRESA"
                        " LEFT JOIN PELIX_FIS.NATUREZA_RENDIMENTOS NR ON NR.CODIGO_NATUREZA_RENDIMENTO = R.CODIGO_NATUREZA_RENDIMENTO"
                        " WHERE {FILTRO} ORDER BY R.ID_REINF_4040"),
         {"ID_REINF_EVENTO", "CODIGO_EMPRESA", "DATA_FATO_GERADOR", "DESCRICAO_PAGAMENTO", "CODIGO_NATUREZA_RENDIMENTO",
          "VALOR_LIQUIDO", "VALOR_BASE_IR", "VALOR_IR", "DATA_ENCERRAMENTO"},
         {{"VALOR_LIQUIDO", 0}, {"VALOR_BASE_IR", 0}, {"VALOR_IR", 0}},
         juntar({{{Condicao::Vazio, "CODIGO_EMPRESA", "Atenção! O Campo Empresa Deve ser informado!", "", "Edit_CodigoEmpresa"},
          {Condicao::Vazio, "CODIGO_NATUREZA_RENDIMENTO", "Atenção! O Campo Natureza Rendimento Deve ser informado!", "",
           "Edit_CodigoNaturezaRendimento"},
          {Condicao::Vazio, "DATA_FATO_GERADOR", "Atenção! O Campo Data Fato Gerador Deve ser informado!", "",
           "Edt_DataRecebimento"},
          {Condicao::ForaDoPeriodo, "DATA_FATO_GERADOR",
           "Atenção! A Data Fato Gerador deve estar compreendida no período de apuração.!", "", "Edt_DataRecebimento"},
          {Condicao::Vazio, "VALOR_LIQUIDO", "Atenção! O Campo Valor Líquido Deve ser informado!", "", "Edt_ValorLiquido"},
          {Condicao::NaoPositivo, "VALOR_LIQUIDO", "Atenção! O Campo Valor Líquido Deve ser maior que zero!", "",
           "Edt_ValorLiquido"},
          },
          kBaseEImposto,
          {
          {Condicao::Vazio, "DESCRICAO_PAGAMENTO", "Atenção! O Campo Descrição Pagamento Deve ser informado!", "",
           "Memo_DescricaoPagamento"},
          {Condicao::ForaDoPeriodo, "DATA_ENCERRAMENTO",
           "Atenção! O Campo Data Escrituração Contábil deve estar compreendida no Período da Apuração!", "",
           "edtDataEncerramento"},
          {Condicao::EmpresaForaDaRaiz, "CODIGO_EMPRESA", "Atenção! Empresa %1 inválida ou não cadastrada.", "",
           "Edit_CodigoEmpresa"},
          {Condicao::NaturezaInvalida, "CODIGO_NATUREZA_RENDIMENTO",
           "Atenção! Código Natureza Rendimento %1 inválido ou não cadastrado.", "", "Edit_CodigoNaturezaRendimento"},
          {Condicao::NaturezaDoGrupo, "CODIGO_NATUREZA_RENDIMENTO",
           "Atenção! A Natureza informada para este evento não pertente ao Grupo 19 - Pagamento a Beneficiário não "
           "Identificado – Retenção no recebimento!",
           "", "Edit_CodigoNaturezaRendimento", 19}}}),
         {}},

        {Grade::R4080, engine::teR4080, "PELIX_FIS.REINF_4080", "ID_REINF_4080", "ID_REINF_APURACAO", true, true, "",
         QStringLiteral("SELECT R.ID_REINF_4080, R.ID_REINF_APURACAO, R.ID_REINF_EVENTO, R.CODIGO_EMPRESA, E.RAZAO_SOCIAL,"
                        " R.DATA_RECEBIMENTO, R.ID_ENTIDADE_FONTE_PAGADORA, ENT.CODIGO_ENTIDADE, ENT.CPF_CNPJ, ENT.NOME,"
                        " R.CODIGO_NATUREZA_RENDIMENTO, SUBSTR(NR.DESCRICAO, 1, 190) DESCRICAO, NR.TRIBUTO, R.VALOR_BRUTO,"
                        " R.VALOR_BASE_IR, R.VALOR_IR, {SIT}, R.OBSERVACAO FROM PELIX_FIS.REINF_4080 R"
                        " LEFT JOIN PELIX_FIS.EMPRESA E ON E.CODIGO_EMPRESA = R.CODIGO_EMPRESA"
                        " LEFT JOIN PELIX_VEN.ENTIDADE ENT ON ENT.ID_ENTIDADE = R.ID_ENTIDADE_FONTE_PAGADORA"
                        " LEFT JOIN PELIX_FIS.NATUREZA_RENDIMENTOS NR ON NR.CODIGO_NATUREZA_RENDIMENTO = R.CODIGO_NATUREZA_RENDIMENTO"
                        " WHERE {FILTRO} ORDER BY R.ID_REINF_4080"),
         {"ID_REINF_EVENTO", "CODIGO_EMPRESA", "DATA_RECEBIMENTO", "ID_ENTIDADE_FONTE_PAGADORA", "CODIGO_NATUREZA_RENDIMENTO",
          "VALOR_BRUTO", "VALOR_BASE_IR", "VALOR_IR", "OBSERVACAO"},
         {{"VALOR_BRUTO", 0}, {"VALOR_BASE_IR", 0}, {"VALOR_IR", 0}},
         juntar({{{Condicao::Vazio, "CODIGO_EMPRESA", "Atenção! O Campo Empresa Deve ser informado!", "", "Edit_CodigoEmpresa"},
          {Condicao::Vazio, "CODIGO_ENTIDADE", "Atenção! O Campo Fonte Pagadora Deve ser informado!", "", "Edit_CodigoEntidade"},
          {Condicao::Vazio, "CODIGO_NATUREZA_RENDIMENTO", "Atenção! O Campo Natureza Rendimento Deve ser informado!", "",
           "Edit_CodigoNaturezaRendimento"},
          {Condicao::Vazio, "DATA_RECEBIMENTO", "Atenção! O Campo Data Recebimento Deve ser informado!", "",
           "Edt_DataRecebimento"},
          {Condicao::ForaDoPeriodo, "DATA_RECEBIMENTO",
           "Atenção! A Data do Recebimento deve estar compreendida no período de apuração.!", "", "Edt_DataRecebimento"},
          {Condicao::Vazio, "VALOR_BRUTO", "Atenção! O Campo Valor Bruto Deve ser informado!", "", "Edt_ValorBruto"},
          {Condicao::NaoPositivo, "VALOR_BRUTO", "Atenção! O Campo Valor Bruto Deve ser maior que zero!", "", "Edt_ValorBruto"},
          },
          kBaseEImposto,
          {
          {Condicao::EmpresaForaDaRaiz, "CODIGO_EMPRESA", "Atenção! Empresa %1 inválida ou não cadastrada.", "",
           "Edit_CodigoEmpresa"},
          {Condicao::FonteInvalida, "CODIGO_ENTIDADE", "", "", "Edit_CodigoEntidade"},
          {Condicao::NaturezaInvalida, "CODIGO_NATUREZA_RENDIMENTO",
           "Atenção! Código Natureza Rendimento %1 inválido ou não cadastrado.", "", "Edit_CodigoNaturezaRendimento"},
          {Condicao::NaturezaDoGrupo, "CODIGO_NATUREZA_RENDIMENTO",
           "Atenção! A Natureza informada para este evento não pertente ao Grupo 20 - Rendimentos a Pessoa Jurídica – "
           "Retenção no recebimento!",
           "", "Edit_CodigoNaturezaRendimento", 20}}}),
         {}},
    };
    return g;
}

// A linear scan over the thirteen entries; a Grade with no entry throws a generic Error, not a
// validation error.
const DefGrade &def(Grade grade)
{
    for (const DefGrade &d : grades())
        if (d.grade == grade)
            return d;
    throw Error(QStringLiteral("Grade desconhecida."));
}

// The grid's table in the schema's declaration and its column names as strings, made once per
// grid: a batch writes thousands of rows.
struct ColunasGrade {
    // The catalog's declaration of the table, read for column types (tipoDe) and for the key
    // sequence (novo).
    const database::Table *tabela = nullptr;
    QString chave;
    QString pai;
    // In the same order as DefGrade::gravadas, so bit i of a mask always names gravadas[i].
    std::vector<QString> gravadas;
};

// `d` must be a reference returned by def() or taken from grades(), because the table is keyed by
// entry address; it is built for every grid on the first call.
const ColunasGrade &colunasDe(const DefGrade &d)
{
    static const QHash<const DefGrade *, ColunasGrade> colunas = [] {
        QHash<const DefGrade *, ColunasGrade> t;
        for (const DefGrade &g : grades()) {
            // A row's set of written columns is one bit each (Lancamentos::escrita).
            Q_ASSERT(g.gravadas.size() <= 64);
            // Looks the table up by the qualified name held in the grid's DefGrade.
            ColunasGrade c{database::catalog().find(QLatin1String(g.tabela)), QLatin1String(g.chave), QLatin1String(g.pai), {}};
            for (const char *n : g.gravadas)
                c.gravadas.push_back(QLatin1String(n));
            t.insert(&g, std::move(c));
        }
        return t;
    }();
    // The lookup is by the address of `d`, which must be one of the entries of grades() (see
    // above).
    return *colunas.constFind(&d);
}

const database::Table &tabelaDe(const DefGrade &d)
{
    return *colunasDe(d).tabela;
}

bool vazio(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return true;
    // Blank is what shows as blank text; the common types are told without making the text.
    switch (v.typeId()) {
    case QMetaType::QString: {
        const QString &t = *static_cast<const QString *>(v.constData());
        // Empty or whitespace-only strings are blank; the string is read in place without a copy.
        return std::all_of(t.begin(), t.end(), [](QChar c) { return c.isSpace(); });
    }
    case QMetaType::QDate: {
        // A date's text is ISO, which has none outside the years 0 to 9999.
        const QDate d = *static_cast<const QDate *>(v.constData());
        // An invalid date, or a year such as 10000 or a negative one, counts as blank.
        return !d.isValid() || d.year() < 0 || d.year() > 9999;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    // Numbers always have text, so even zero is not blank here; a zero amount is caught by
    // NaoPositivo instead.
    case QMetaType::Double: return false;
    // Every other type is judged by its trimmed string conversion.
    default: return v.toString().trimmed().isEmpty();
    }
}
// Wraps the value in a nameless data::Field so that text, numbers and nulls all go through the
// same money conversion as query fields.
Money dinheiro(const QVariant &v) { return data::Field(QString(), v).asMoney(); }

} // namespace

// The message used when excluding an event of `tipo` at the authority fails. R-2010, R-2055,
// R-4010 and R-4020 share the re-opening phrase, R-2050 and R-2060 have fixed texts, and other
// types are named through tipoEventoStr.
QString fraseExclusao(EnumTipoEvento tipo)
{
    static const QString reabrir = QStringLiteral("Não foi possivel reabrir o Reinf na Receita.");
    switch (tipo) {
    case engine::teR2010:
    case engine::teR2055:
    case engine::teR4010:
    case engine::teR4020: return reabrir;
    case engine::teR2050: return QStringLiteral("Não foi possivel excluir o evento R-2050 na Receita.");
    case engine::teR2060: return QStringLiteral("Não foi possivel excluir o evento R-2060 na Receita.");
    default:
        return QStringLiteral("Não foi possivel excluir o evento %1 na Receita.").arg(engine::TGenericReinf::tipoEventoStr(tipo));
    }
}

// m_escritas is held by shared_ptr, so copies of this object share one set of prepared write
// statements.
Lancamentos::Lancamentos(data::Database db)
    : m_db(std::move(db)), m_escritas(std::make_shared<std::map<std::pair<int, quint64>, std::unique_ptr<Escrita>>>())
{
}

// Turns on memoisation of linhaConsulta by installing an empty cache; a later call discards every
// result stored so far. Until it is called, m_memo is null and every lookup queries the database.
void Lancamentos::guardarConsultas()
{
    m_memo = std::make_shared<QHash<QString, QHash<QString, std::vector<QVariant>>>>();
}

// Returns the first row's values in select order, or an empty vector when there is no row. With
// the cache on, results are stored per SQL text and then per parameter string, so a batch that
// repeats the same company or nature code queries once.
std::vector<QVariant> Lancamentos::linhaConsulta(const QString &sql, const QVariantMap &p)
{
    // Per statement, the rows by their parameters (no key made of the whole text per call).
    QString chave;
    // operator[] creates the per-statement table on first use; this pointer stays null while the
    // cache is off.
    QHash<QString, std::vector<QVariant>> *memo = m_memo ? &(*m_memo)[sql] : nullptr;
    if (memo) {
        // QVariantMap iterates in key order, so equal parameters always build the same key
        // whatever their insertion order.
        for (auto it = p.begin(); it != p.end(); ++it) {
            const QVariant &v = it.value();
            chave += it.key();
            chave += u'=';
            // Whole numbers, the usual codes, without the general conversion.
            if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
                chave += QString::number(v.toLongLong());
            else
                chave += v.toString();
            // Each pair ends with the unit separator: {A:5, E:12} gives "A=5\x1fE=12\x1f".
            chave += u'\x1f';
        }
        // A stored empty vector is also a hit, so a code that was not found is not looked up
        // again.
        if (const auto it = memo->constFind(chave); it != memo->constEnd())
            return *it;
    }
    data::Query q(m_db);
    q.setSql(sql);
    for (auto it = p.begin(); it != p.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    std::vector<QVariant> r;
    // Only the first row is read; any further rows are ignored.
    if (!q.eof())
        for (int i = 0; i < q.fieldCount(); ++i)
            r.push_back(q.value(i));
    // Empty results are stored as well, recording the "no row" answer.
    if (memo)
        memo->insert(chave, r);
    return r;
}

// With no row the result is an invalid QVariant, whose isNull() is true; empresaDaRaiz relies on
// that.
QVariant Lancamentos::valorConsulta(const QString &sql, const QVariantMap &p)
{
    const std::vector<QVariant> r = linhaConsulta(sql, p);
    return r.empty() ? QVariant() : r.front();
}

// Builds a grid's select with the filter on `coluna`: the parent column for a list and the key
// column for a single row. The caller binds :PAI.
static QString selecao(const DefGrade &d, const QString &coluna)
{
    QString sql = d.select;
    sql.replace(QLatin1String("{SIT}"), kSituacaoRfb);
    sql.replace(QLatin1String("{FILTRO}"), QStringLiteral("R.%1 = :PAI").arg(coluna));
    return sql;
}

// The grid's list SQL filtered by its parent; the caller binds :PAI to the parent's key.
QString Lancamentos::consulta(Grade grade)
{
    const DefGrade &d = def(grade);
    return selecao(d, QLatin1String(d.pai));
}

QString Lancamentos::chave(Grade grade)
{
    return QLatin1String(def(grade).chave);
}

// Names are upper-cased so that Registro keys match the column names used everywhere else,
// whatever case the driver reports.
static std::vector<Registro> ler(data::Database &db, const DefGrade &d, const QString &coluna, qint64 valor)
{
    data::Query q(db);
    q.setSql(selecao(d, coluna));
    q.setParam(QStringLiteral("PAI"), valor);
    q.open();
    std::vector<Registro> r;
    for (; !q.eof(); q.next()) {
        Registro reg;
        for (int i = 0; i < q.fieldCount(); ++i)
            reg.insert(q.fieldName(i).toUpper(), q.value(i));
        r.push_back(std::move(reg));
    }
    return r;
}

// All rows of the grid under `pai`, in the select's ORDER BY.
std::vector<Registro> Lancamentos::linhas(Grade grade, qint64 pai)
{
    const DefGrade &d = def(grade);
    return ler(m_db, d, QLatin1String(d.pai), pai);
}

// Throws when the select yields no row, which also happens when an inner join of the select drops
// a stored row.
Registro Lancamentos::linha(Grade grade, qint64 chave)
{
    const DefGrade &d = def(grade);
    std::vector<Registro> r = ler(m_db, d, QLatin1String(d.chave), chave);
    if (r.empty())
        throw Error(QStringLiteral("Registro %1 não encontrado.").arg(chave));
    return r.front();
}

// Builds an unsaved row for a form: it draws the key from the table's sequence now and inserts the
// parent and the grid's defaults. The row is not written until salvar or incluir, and salvar then
// sees its key missing and inserts it.
Registro Lancamentos::novo(Grade grade, qint64 pai)
{
    const DefGrade &d = def(grade);
    if (!d.insere)
        throw Error(QStringLiteral("As linhas desta aba vêm da apuração; não são incluídas à mão."));
    const database::Table *t = &tabelaDe(d);
    Registro r;
    // The sequence comes from the catalog's declaration of the table, and each call draws a new
    // value.
    r.insert(QLatin1String(d.chave), m_db.nextSequence(t->qualifiedSequence()));
    r.insert(QLatin1String(d.pai), pai);
    for (const auto &[coluna, valor] : d.padroes)
        r.insert(QLatin1String(coluna), valor);
    // The assessment's start date is reached through the activity's R-2060 row and its assessment.
    if (grade == Grade::R2060Ajuste) {
        // The adjustment carries the assessment's period as "yyyy-mm".
        const QVariant ini = m_db.scalar(
            QStringLiteral("SELECT A.DATA_INICIAL FROM PELIX_FIS.REINF_2060_ATIVIDADE T"
                           " JOIN PELIX_FIS.REINF_2060 R ON R.ID_REINF_2060 = T.ID_REINF_2060"
                           " JOIN PELIX_FIS.REINF_APURACAO A ON A.ID_REINF_APURACAO = R.ID_REINF_APURACAO"
                           " WHERE T.ID_REINF_2060_ATIVIDADE = :P"),
            {{QStringLiteral("P"), pai}});
        // Formatted as "yyyy-MM", so a start date in March of year Y gives "Y-03".
        r.insert(QStringLiteral("DATA_AJUSTE"), data::Dialect::dateFromDb(ini).toString(QStringLiteral("yyyy-MM")));
    }
    return r;
}

// Returns the company's name when the company belongs to the same firm as the assessed company, by
// equal first eight characters of SO_NUMERO(CGC). It returns nullopt for an unknown company,
// another firm or an unknown assessment. The lookup is memoised when guardarConsultas is on.
std::optional<QString> Lancamentos::empresaDaRaiz(qint64 idApuracao, qint64 codigoEmpresa)
{
    const QVariant nome = valorConsulta(
        QStringLiteral("SELECT E.RAZAO_SOCIAL FROM PELIX_FIS.EMPRESA E, PELIX_FIS.REINF_APURACAO A, PELIX_FIS.EMPRESA M"
                       " WHERE A.ID_REINF_APURACAO = :A AND M.CODIGO_EMPRESA = A.CODIGO_EMPRESA AND E.CODIGO_EMPRESA = :E"
                       " AND SUBSTR(SO_NUMERO(E.CGC), 1, 8) = SUBSTR(SO_NUMERO(M.CGC), 1, 8)"),
        {{QStringLiteral("A"), idApuracao}, {QStringLiteral("E"), codigoEmpresa}});
    // No row gives an invalid QVariant from valorConsulta, which reads as null here.
    if (nome.isNull())
        return std::nullopt;
    return nome.toString();
}

// The assessment a row belongs to, walking up from a child grid.
static qint64 apuracaoDe(data::Database &db, Grade grade, const Registro &r)
{
    // Binds :P to the named column of the row and converts the single scalar result.
    const auto por = [&](const char *sql, const char *coluna) {
        return db.scalar(QLatin1String(sql), {{QStringLiteral("P"), r.value(QLatin1String(coluna))}}).toLongLong();
    };
    switch (grade) {
    case Grade::R2050Comercializacao:
        return por("SELECT ID_REINF_APURACAO FROM PELIX_FIS.REINF_2050 WHERE ID_REINF_2050 = :P", "ID_REINF_2050");
    case Grade::R2050Processo:
        return por("SELECT R.ID_REINF_APURACAO FROM PELIX_FIS.REINF_2050 R JOIN PELIX_FIS.REINF_2050_COMERCIALIZACAO C"
                   " ON C.ID_REINF_2050 = R.ID_REINF_2050 WHERE C.ID_REINF_2050_COMERCIALIZACAO = :P",
                   "ID_REINF_2050_COMERCIALIZACAO");
    case Grade::R2060Atividade:
        return por("SELECT ID_REINF_APURACAO FROM PELIX_FIS.REINF_2060 WHERE ID_REINF_2060 = :P", "ID_REINF_2060");
    // An adjustment and a suspension process both hang from an R-2060 activity, so they share one
    // lookup.
    case Grade::R2060Ajuste:
    case Grade::R2060Processo:
        return por("SELECT R.ID_REINF_APURACAO FROM PELIX_FIS.REINF_2060 R JOIN PELIX_FIS.REINF_2060_ATIVIDADE T"
                   " ON T.ID_REINF_2060 = R.ID_REINF_2060 WHERE T.ID_REINF_2060_ATIVIDADE = :P",
                   "ID_REINF_2060_ATIVIDADE");
    // Top-level grids carry the assessment key as their parent column.
    default:
        return variantToInt64(r.value(QStringLiteral("ID_REINF_APURACAO")));
    }
}

// The full check used before writing: every rule of the grid, including the blank and zero checks.
void Lancamentos::validar(Grade grade, const Registro &r, bool permiteAlteracao)
{
    verificar(grade, r, permiteAlteracao, QString());
}

// Checks the company a user types into the establishment field and returns its name. Blank text
// returns an empty name without error; text that is not a number, or a company outside the
// assessed firm, throws.
QString Lancamentos::conferirEstabelecimento(qint64 idApuracao, const QString &texto)
{
    const QString titulo = QStringLiteral("Informações do estabelecimento");
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return {};
    bool numero = false;
    const qint64 codigo = t.toLongLong(&numero);
    // Rejects any text that QString::toLongLong cannot parse, such as "12a".
    if (!numero)
        throw ErroValidacao(QStringLiteral("Náo foi informada uma empresa válida!"), titulo, QStringLiteral("edtEmpresa"));
    const std::optional<QString> nome = empresaDaRaiz(idApuracao, codigo);
    if (!nome)
        throw ErroValidacao(QStringLiteral("Não foi encontrada a empresa informada!"), titulo, QStringLiteral("edtEmpresa"));
    return *nome;
}

// The check run when a code field is left: it runs only the lookup checks of `coluna`, then
// returns the description to show. The descriptions are the company name, the nature description
// (at most 190 characters) or, for any other column, the entity name.
QString Lancamentos::conferirCodigo(Grade grade, qint64 idApuracao, const QString &coluna, const QString &texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return {};
    // The minimal row carries just the assessment key and the text; apuracaoDe's default branch
    // reads that key.
    verificar(grade, {{QStringLiteral("ID_REINF_APURACAO"), idApuracao}, {coluna, t}}, true, coluna);
    bool numero = false;
    const qint64 codigo = t.toLongLong(&numero);
    // A non-numeric code that passed the checks gets no description.
    if (!numero)
        return {};
    if (coluna == QLatin1String("CODIGO_EMPRESA"))
        return empresaDaRaiz(idApuracao, codigo).value_or(QString());
    // Any column that is neither the company nor the nature is looked up as an entity code.
    const char *sql = coluna == QLatin1String("CODIGO_NATUREZA_RENDIMENTO")
                          ? "SELECT SUBSTR(DESCRICAO, 1, 190) FROM PELIX_FIS.NATUREZA_RENDIMENTOS WHERE CODIGO_NATUREZA_RENDIMENTO = :C"
                          : "SELECT NOME FROM PELIX_VEN.ENTIDADE WHERE CODIGO_ENTIDADE = :C";
    return m_db.scalar(QLatin1String(sql), {{QStringLiteral("C"), codigo}}).toString();
}

// Runs the grid's rules on `r` and throws ErroValidacao(message, caption, field) for the first
// that fails. With `soColuna` set, only that column's lookup checks run, which is what
// conferirCodigo uses when a field is left.
void Lancamentos::verificar(Grade grade, const Registro &r, bool permiteAlteracao, const QString &soColuna)
{
    const DefGrade &d = def(grade);
    // Found before the loop because period, company and nature checks all need the assessment.
    const qint64 idApuracao = apuracaoDe(m_db, grade, r);
    const QDate ini = data::Dialect::dateFromDb(
        valorConsulta(QStringLiteral("SELECT DATA_INICIAL FROM PELIX_FIS.REINF_APURACAO WHERE ID_REINF_APURACAO = :A"),
                    {{QStringLiteral("A"), idApuracao}}));
    // The month from its first day through the last instant of its last day: compared by day.
    const QDate dia = ini.isValid() ? ini : QDate::currentDate();
    const QDate inicio(dia.year(), dia.month(), 1);
    // For example, a start date on the 15th of a 30-day month gives inicio the 1st and fim the
    // 30th.
    const QDate fim = inicio.addMonths(1).addDays(-1);
    for (const Verificacao &v : d.verificacoes) {
        // A code's own check (leaving the field): its lookups, not whether it is filled.
        if (!soColuna.isEmpty() && (soColuna != QLatin1String(v.coluna) || v.condicao == Condicao::Vazio ||
                                    v.condicao == Condicao::NaoPositivo))
            continue;
        // A missing key gives an invalid QVariant, which vazio treats as blank.
        const QVariant valor = r.value(QLatin1String(v.coluna));
        // Texts are made only for a check that fails.
        const auto texto = [&valor] { return valor.toString().trimmed(); };
        QString mensagem;
        bool falha = false;
        switch (v.condicao) {
        // Evaluates the rule; `mensagem` is set only by FonteInvalida, and the other rules use the
        // entry's own message.
        case Condicao::Vazio: falha = vazio(valor); break;
        case Condicao::NaoPositivo: falha = !vazio(valor) && dinheiro(valor) <= Money(); break;
        case Condicao::ForaDoPeriodo:
        case Condicao::DepoisDoPeriodo: {
            if (vazio(valor))
                break;
            const QDate t = data::Dialect::dateFromDb(valor);
            // With inicio the 1st and fim the 30th, the 1st of the next month fails both kinds;
            // the last day of the previous month fails only ForaDoPeriodo.
            falha = t > fim || (v.condicao == Condicao::ForaDoPeriodo && t < inicio);
            break;
        }
        case Condicao::TodosZero:
            // Starts true and ANDs in each listed column, so any single non-zero amount clears the
            // failure.
            falha = true;
            for (const QString &c : QString::fromLatin1(v.coluna).split(QLatin1Char(',')))
                falha &= dinheiro(r.value(c)).isZero();
            break;
        case Condicao::SemPermissao: falha = !permiteAlteracao; break;
        case Condicao::EmpresaForaDaRaiz:
            // A blank code is left to the Vazio check; otherwise the code must belong to the
            // assessed firm.
            falha = !vazio(valor) && !empresaDaRaiz(idApuracao, variantToInt64(valor));
            break;
        case Condicao::NaturezaInvalida:
            // Counts rows for the code; a count of 0 fails.
            falha = !vazio(valor) && valorConsulta(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.NATUREZA_RENDIMENTOS"
                                                                " WHERE CODIGO_NATUREZA_RENDIMENTO = :N"),
                                                 {{QStringLiteral("N"), variantToInt64(valor)}})
                                         .toLongLong() == 0;
            break;
        case Condicao::NaturezaDoGrupo: {
            // Blank passes here, as does the exception stated on the enum.
            if (vazio(valor) || (v.grupo == 19 && variantToInt64(valor) == 12052))
                break;
            const QVariant grupo = valorConsulta(QStringLiteral("SELECT GRUPO FROM PELIX_FIS.NATUREZA_RENDIMENTOS"
                                                              " WHERE CODIGO_NATUREZA_RENDIMENTO = :N"),
                                               {{QStringLiteral("N"), variantToInt64(valor)}});
            // Fails whenever the nature's group converted to a number differs from the entry's
            // `grupo`.
            falha = variantToInt64(grupo) != v.grupo;
            break;
        }
        case Condicao::FonteInvalida: {
            if (vazio(valor))
                break;
            // Values come in kFontePagadora's order: 0 NOME, 1 TIPO_ENTIDADE, 2 ATIVA, 3
            // ID_ENTIDADE; the lookup is memoised when the cache is on.
            const std::vector<QVariant> e =
                linhaConsulta(kFontePagadora, {{QStringLiteral("C"), variantToInt64(valor)}});
            const QString nome = e.empty() ? QString() : e[0].toString();
            // The tests run in order: the entity is missing, then its type is not 'J', then ATIVA
            // is 0. An entity passing all three breaks out without failing.
            if (e.empty())
                mensagem = QStringLiteral("Atenção! Fonte Pagadora %1 inválida ou não cadastrada.").arg(texto());
            else if (e[1].toString().trimmed() != QLatin1String("J"))
                mensagem = QStringLiteral("Atenção! Fonte Pagadora \"%1\" não é do tipo Pessoa Jurídica!").arg(nome);
            else if (variantToInt64(e[2]) == 0)
                mensagem = QStringLiteral("Atenção! Fonte Pagadora \"%1\" Inativa!").arg(nome);
            else
                break;
            falha = true;
            break;
        }
        }
        // Only a failed rule reaches the message building below.
        if (!falha)
            continue;
        // FonteInvalida has already built its text; every other rule takes the entry's message.
        if (mensagem.isEmpty()) {
            mensagem = QString::fromUtf8(v.mensagem);
            // The value's trimmed text is filled in only when the message has a "%1", as in the
            // company and nature messages.
            if (mensagem.contains(QLatin1String("%1")))
                mensagem = mensagem.arg(texto());
        }
        // The first failure ends the check; later rules are not run.
        throw ErroValidacao(mensagem, QString::fromUtf8(v.titulo), QLatin1String(v.campo));
    }
}

// A column not declared in the catalog binds as Text, that is, as a trimmed string.
static data::ColumnType tipoDe(const database::Table &t, const QString &coluna)
{
    const database::Column *c = t.column(coluna);
    return c ? c->type : data::ColumnType::Text;
}

// Binds a grid value by the column's declared type: money exactly, blanks as null.
static void vincular(data::Query &q, int indice, data::ColumnType tipo, const QVariant &valor)
{
    // Any blank value, whatever the column type, is written as null, so "   " clears a column
    // rather than storing spaces.
    if (vazio(valor)) {
        q.setParamAt(indice, QVariant());
        return;
    }
    // Binds the value converted to the column's declared type.
    switch (tipo) {
    // Money goes through dinheiro, so a decimal string such as "12.34" is bound as money.
    case data::ColumnType::Money: q.setMoneyParamAt(indice, dinheiro(valor)); break;
    case data::ColumnType::Id:
    case data::ColumnType::Integer: q.setParamAt(indice, variantToInt64(valor)); break;
    // Dates and timestamps are converted with the dialect's readers, so database values and typed
    // values bind alike.
    case data::ColumnType::Date: q.setParamAt(indice, data::Dialect::dateFromDb(valor)); break;
    case data::ColumnType::DateTime: q.setParamAt(indice, data::Dialect::dateTimeFromDb(valor)); break;
    // Any other type is stored as its trimmed text.
    default: q.setParamAt(indice, valor.toString().trimmed()); break;
    }
}

// The assessment must be open and the row's event not held by the authority.
static void exigirAlteravel(data::Database &db, const DefGrade &d, qint64 idApuracao, const QString &situacaoRfb)
{
    // Reads the assessment's situation code and maps it to SituacaoApuracao.
    const SituacaoApuracao situacao = situacaoDoCodigo(
        db.scalar(QStringLiteral("SELECT SITUACAO FROM PELIX_FIS.REINF_APURACAO WHERE ID_REINF_APURACAO = :A"),
                  {{QStringLiteral("A"), idApuracao}})
            .toString());
    // An empty situacaoRfb (a row not yet stored) skips the event test; 'NE' means no event, or
    // one excluded by an R-9000. Any other situation, or an assessment that is not open, is
    // refused with kPermissao under the grid's caption.
    if (situacao != SituacaoApuracao::Aberto || (!situacaoRfb.isEmpty() && situacaoRfb != QLatin1String("NE")))
        throw ErroValidacao(QString::fromUtf8(kPermissao), QString::fromUtf8(d.titulo));
}

// Saves a form row. The steps run in this order: refuse grids without written columns, test
// whether the key exists, apply the send guard, complete derived values, validate, write, then
// re-read. Because the guard comes first, a locked row fails with the permission message before
// any field message.
Registro Lancamentos::salvar(Grade grade, const Registro &entrada, bool permiteAlteracao)
{
    const DefGrade &d = def(grade);
    if (d.gravadas.empty())
        throw Error(QStringLiteral("As linhas desta aba não são alteradas à mão."));
    // A missing or non-numeric key converts through variantToInt64.
    const qint64 chave = variantToInt64(entrada.value(QLatin1String(d.chave)));
    // Existence is tested by the key alone; this decides between UPDATE and INSERT in gravar.
    const bool existe = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :K").arg(QLatin1String(d.tabela), QLatin1String(d.chave)),
                                    {{QStringLiteral("K"), chave}})
                            .toLongLong() > 0;
    // Grids filled by the assessment may only update rows that already exist.
    if (!existe && !d.insere)
        throw Error(QStringLiteral("Registro %1 não encontrado.").arg(chave));
    // An existing row's situation is re-read from the database, not taken from `entrada`, so a
    // stale form cannot bypass the guard.
    if (d.guardaEnvio)
        exigirAlteravel(m_db, d, apuracaoDe(m_db, grade, entrada),
                        existe ? linha(grade, chave).value(QStringLiteral("SITUACAO_RFB")).toString().trimmed() : QString());

    // Derived columns are filled before validation, so R-2050's NUMERO_INSCRICAO and R-4080's
    // ID_ENTIDADE_FONTE_PAGADORA are written with the row.
    Registro r = completar(grade, entrada);
    validar(grade, r, permiteAlteracao);
    // Only columns present in `r` are written; absent ones keep their stored values on update.
    gravar(grade, r, existe);
    // A grid whose query joins a code list (an adjustment's reason) may not list a row with an
    // unknown code: the row as written is answered then.
    const std::vector<Registro> lida = ler(m_db, d, QLatin1String(d.chave), chave);
    return lida.empty() ? r : lida.front();
}

// Adds the values a grid derives from codes. An R-4080 entity code becomes its ID_ENTIDADE (null
// when the code is unknown, which FonteInvalida then reports), and an R-2050 company gets its CGC
// as NUMERO_INSCRICAO. Both lookups are memoised when the cache is on.
Registro Lancamentos::completar(Grade grade, const Registro &entrada)
{
    Registro r = entrada;
    if (grade == Grade::R4080 && !vazio(r.value(QStringLiteral("CODIGO_ENTIDADE")))) {
        const std::vector<QVariant> e =
            linhaConsulta(kFontePagadora, {{QStringLiteral("C"), variantToInt64(r.value(QStringLiteral("CODIGO_ENTIDADE")))}});
        r.insert(QStringLiteral("ID_ENTIDADE_FONTE_PAGADORA"), e.empty() ? QVariant() : e[3]);
    }
    if (grade == Grade::R2050 && !vazio(r.value(QStringLiteral("CODIGO_EMPRESA"))))
        r.insert(QStringLiteral("NUMERO_INSCRICAO"),
                 valorConsulta(QStringLiteral("SELECT SUBSTR(SO_NUMERO(CGC), 1, 50) FROM PELIX_FIS.EMPRESA WHERE CODIGO_EMPRESA = :E"),
                             {{QStringLiteral("E"), variantToInt64(r.value(QStringLiteral("CODIGO_EMPRESA")))}}));
    return r;
}

// The batch path: unlike salvar, it neither tests existence nor applies the send guard, nor
// validates nor re-reads. The caller checks every row first; the write is always an INSERT and
// runs unguarded.
void Lancamentos::incluir(Grade grade, const Registro &r)
{
    if (!def(grade).insere)
        throw Error(QStringLiteral("As linhas desta aba vêm da apuração; não são incluídas à mão."));
    // emLote true turns off the per-statement guard, so one outer transaction can cover the whole
    // batch.
    gravar(grade, completar(grade, r), false, true);
}

// A prepared write statement kept for reuse: escrita builds one per grid, per insert or update,
// and per set of written columns.
struct Lancamentos::Escrita {
    // One column bound per run: where, how, and whether it is the key (bound as a whole number).
    struct Vinculo {
        QString coluna;
        data::ColumnType tipo;
        // The parameter's position, from paramIndex, so binding needs no name lookup per row.
        int indice;
        // The key is bound as a whole number whatever the row holds.
        bool chave;
    };
    explicit Escrita(const data::Database &db) : q(db) {}
    data::Query q;
    std::vector<Vinculo> vinculos;
};

// Returns the cached statement for this grid, operation and column mask, building it on first use.
// For example, with gravadas [A, B, C] and mask 0b101, an update is "UPDATE T SET A = :A, C = :C
// WHERE K = :K" and an insert is "INSERT INTO T (K, A, C, P) VALUES (:K, :A, :C, :P)".
Lancamentos::Escrita &Lancamentos::escrita(Grade grade, bool existe, quint64 colunas)
{
    // The map slot is created empty on first use; grade*2+existe keeps inserts and updates of one
    // grid apart, for example 6 and 7 for grade 3.
    std::unique_ptr<Escrita> &e = (*m_escritas)[{int(grade) * 2 + int(existe), colunas}];
    if (e)
        return *e;
    const DefGrade &d = def(grade);
    const ColunasGrade &c = colunasDe(d);
    QStringList nomes;
    // Bit i selects gravadas[i], so the names follow the grid's declared order.
    for (size_t i = 0; i < c.gravadas.size(); ++i)
        if (colunas & (quint64(1) << i))
            nomes << c.gravadas[i];
    QString sql;
    if (existe) {
        QStringList sets;
        for (const QString &n : std::as_const(nomes))
            sets << QStringLiteral("%1 = :%1").arg(n);
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = :%3").arg(QLatin1String(d.tabela), sets.join(QStringLiteral(", ")), c.chave);
    } else {
        // The parent is written only on insert; an update never moves a row to another parent.
        nomes << c.pai;
        sql = QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (:%2, :%4)")
                  .arg(QLatin1String(d.tabela), c.chave, nomes.join(QStringLiteral(", ")), nomes.join(QStringLiteral(", :")));
    }
    e = std::make_unique<Escrita>(m_db);
    e->q.setSql(sql);
    // The key comes first: the WHERE parameter on update, the first value on insert.
    e->vinculos.push_back({c.chave, tipoDe(*c.tabela, c.chave), e->q.paramIndex(c.chave), true});
    for (const QString &n : std::as_const(nomes))
        e->vinculos.push_back({n, tipoDe(*c.tabela, n), e->q.paramIndex(n), false});
    return *e;
}

// Writes `r` as an insert or update. The mask records which written columns are present as keys in
// `r`, not which are filled: a present key with a blank value writes null. Absent ones are left
// out of the statement.
void Lancamentos::gravar(Grade grade, const Registro &r, bool existe, bool emLote)
{
    const ColunasGrade &c = colunasDe(def(grade));
    quint64 colunas = 0;
    for (size_t i = 0; i < c.gravadas.size(); ++i)
        if (r.contains(c.gravadas[i]))
            colunas |= quint64(1) << i;
    Escrita &e = escrita(grade, existe, colunas);
    // The transaction is opened before binding and committed after executing.
    data::Transacao tr(m_db);
    // A batch is written whole or not at all: no savepoint per row (PostgreSQL).
    e.q.setGuarded(!emLote);
    for (const Escrita::Vinculo &v : e.vinculos) {
        const QVariant valor = r.value(v.coluna);
        // Each binding reads its column from `r`; a column missing from `r` gives an invalid
        // QVariant, which binds as null.
        vincular(e.q, v.indice, v.tipo, v.chave ? QVariant(variantToInt64(valor)) : valor);
    }
    e.q.execSql();
    tr.commit();
}

// Deletes one row after its children, inside the caller's transaction.
static void apagar(data::Database &db, const DefGrade &d, qint64 chave)
{
    // Every child delete and the final delete share the one :CHAVE parameter.
    const QVariantMap p{{QStringLiteral("CHAVE"), chave}};
    // Children run in the grid's listed order, deepest first.
    for (const char *sql : d.filhos)
        db.execute(QLatin1String(sql), p);
    // The row itself goes last, after its children.
    db.execute(QStringLiteral("DELETE FROM %1 WHERE %2 = :CHAVE").arg(QLatin1String(d.tabela), QLatin1String(d.chave)), p);
}

// Deletes one row with its children in one transaction. R-2010 is refused, guarded grids first
// apply the open-assessment and event check, and child and R-4010/R-4020 rows are deleted without
// that check.
void Lancamentos::excluir(Grade grade, qint64 chave)
{
    const DefGrade &d = def(grade);
    if (grade == Grade::R2010)
        throw Error(QStringLiteral("As linhas desta aba não são excluídas à mão."));
    if (d.guardaEnvio) {
        // Reading the row throws if it does not exist, so a missing key fails before any delete.
        const Registro r = linha(grade, chave);
        exigirAlteravel(m_db, d, apuracaoDe(m_db, grade, r), r.value(QStringLiteral("SITUACAO_RFB")).toString().trimmed());
    }
    data::Transacao t(m_db);
    apagar(m_db, d, chave);
    t.commit();
}

// Updates the given columns of one row with a statement built per call, not cached. Column names
// come from the keys of `valores` and each value binds by its declared type, so a blank clears the
// column.
void Lancamentos::gravarValores(Grade grade, qint64 chave, const Registro &valores)
{
    const DefGrade &d = def(grade);
    const database::Table &t = tabelaDe(d);
    QStringList sets;
    for (auto it = valores.begin(); it != valores.end(); ++it)
        sets << QStringLiteral("%1 = :%1").arg(it.key());
    data::Query q(m_db);
    q.setSql(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = :%3")
                 .arg(QLatin1String(d.tabela), sets.join(QStringLiteral(", ")), QLatin1String(d.chave)));
    // The key binds through the same typed path as the values.
    vincular(q, q.paramIndex(QLatin1String(d.chave)), tipoDe(t, QLatin1String(d.chave)), chave);
    for (auto it = valores.begin(); it != valores.end(); ++it)
        vincular(q, q.paramIndex(it.key()), tipoDe(t, it.key()), it.value());
    data::Transacao tr(m_db);
    q.execSql();
    tr.commit();
}

// The amounts a nature fills, all zero.
static Registro valoresZerados(Grade grade)
{
    Registro r;
    const QStringList colunas = grade == Grade::R4010
                                    ? QStringList{QStringLiteral("RENDIMENTO_TRIBUTAVEL"), QStringLiteral("VALOR_IR")}
                                    : QStringList{QStringLiteral("BASE_IR"), QStringLiteral("VALOR_IR"),
                                                  QStringLiteral("BASE_AGREGADO"), QStringLiteral("VALOR_AGREGADO"),
                                                  QStringLiteral("BASE_CSLL"), QStringLiteral("VALOR_CSLL"),
                                                  QStringLiteral("BASE_COFINS"), QStringLiteral("VALOR_COFINS"),
                                                  QStringLiteral("BASE_PIS_PASEP"), QStringLiteral("VALOR_PIS_PASEP")};
    for (const QString &c : colunas)
        r.insert(c, 0);
    return r;
}

// Validates a typed nature for an R-4010/R-4020 row. Blank clears the nature and zeroes the
// amounts; a refused code does the same and then throws; an accepted one is written and the
// amounts are recomputed.
void Lancamentos::informarNatureza(Grade grade, qint64 chave, const QString &codigo)
{
    if (grade != Grade::R4010 && grade != Grade::R4020)
        throw Error(QStringLiteral("A natureza de rendimento só se informa nas linhas R-4010 e R-4020."));
    // The current row supplies the tax type and its description for the checks below.
    const Registro linhaAtual = linha(grade, chave);
    Registro limpo = valoresZerados(grade);
    limpo.insert(QStringLiteral("CODIGO_NATUREZA_RENDIMENTO"), QVariant());
    const QString texto = codigo.trimmed();
    if (texto.isEmpty()) {
        gravarValores(grade, chave, limpo);
        return;
    }
    bool numero = false;
    // Text that is not a number leaves natureza at 0 and is bound as -1 below.
    const qint64 natureza = texto.toLongLong(&numero);
    data::Query q(m_db);
    // Only active natures are found; QTDE_TIPO_IMPOSTO counts the links between the nature and the
    // row's tax type.
    q.setSql(QStringLiteral("SELECT N.DESCRICAO, N.DECLARANTE, (SELECT COUNT(*) FROM PELIX_FIS.NATUREZA_RENDIMENTOS_IMPOSTOS I"
                            " WHERE I.CODIGO_NATUREZA_RENDIMENTO = N.CODIGO_NATUREZA_RENDIMENTO"
                            " AND I.CODIGO_TIPO_IMPOSTO = :T) QTDE_TIPO_IMPOSTO"
                            " FROM PELIX_FIS.NATUREZA_RENDIMENTOS N WHERE N.ATIVA = 1 AND N.CODIGO_NATUREZA_RENDIMENTO = :N"));
    q.setParam(QStringLiteral("T"), variantToInt64(linhaAtual.value(QStringLiteral("CODIGO_TIPO_IMPOSTO"))));
    q.setParam(QStringLiteral("N"), numero ? natureza : -1);
    q.open();
    QString recusa;
    const QString naoPermitida = QStringLiteral("Natureza não permitida para o Imposto %1!")
                                     .arg(linhaAtual.value(QStringLiteral("IMPOSTO_DESCRICAO")).toString());
    // No active nature with that code, including non-numeric text.
    if (q.eof()) {
        recusa = QStringLiteral("Código Natureza Rendimento %1 inválido ou não cadastrado.").arg(texto);
    } else {
        // The rules run in order and the first match refuses. For example, an R-4020 row with a
        // "PF" nature is always refused, even 12052; an R-4010 row with a "PJ" nature is refused
        // unless the code is 12052.
        const QString declarante = q.field(QStringLiteral("DECLARANTE")).asString().trimmed();
        // 12052 (with its accounting date) is offered whatever the tax type and, for R-4010,
        // whatever the declarant.
        if (q.field(QStringLiteral("QTDE_TIPO_IMPOSTO")).asInt64() == 0 && natureza != 12052)
            recusa = naoPermitida;
        else if (grade == Grade::R4010 && declarante == QLatin1String("PJ") && natureza != 12052)
            recusa = naoPermitida;
        else if (grade == Grade::R4020 && declarante == QLatin1String("PF"))
            recusa = naoPermitida;
    }
    // Closed before any write on the same connection.
    q.close();
    if (!recusa.isEmpty()) {
        // A refused code is not kept: the row is cleared and zeroed before the error reaches the
        // form.
        gravarValores(grade, chave, limpo);
        throw ErroValidacao(recusa, QString(), QStringLiteral("DESCRICAO"));
    }
    escolherNatureza(grade, chave, natureza);
}

// Stores the nature code and then recomputes the grid's amounts from it; called by
// informarNatureza after its checks, or directly with a code picked from a list.
void Lancamentos::escolherNatureza(Grade grade, qint64 chave, qint64 codigo)
{
    if (grade != Grade::R4010 && grade != Grade::R4020)
        throw Error(QStringLiteral("A natureza de rendimento só se informa nas linhas R-4010 e R-4020."));
    gravarValores(grade, chave, {{QStringLiteral("CODIGO_NATUREZA_RENDIMENTO"), codigo}});
    if (grade == Grade::R4010)
        PreencheImpostosR4010(chave);
    else
        PreencheImpostosR4020(chave);
}

// Re-reads the row so that the freshly stored nature is used, computes the amounts from the nature
// and the invoice, and writes them as decimal strings, which vincular converts back to money by
// the column type.
void Lancamentos::PreencheImpostosR4010(qint64 idReinf4010)
{
    const Registro r = linha(Grade::R4010, idReinf4010);
    const package::ValoresR4010 v = package::preencheImpostosR4010(
        m_db, r.value(QStringLiteral("CODIGO_NATUREZA_RENDIMENTO")),
        variantToInt64(r.value(QStringLiteral("SEQUENCIAL_NOTA_ENTRADA"))));
    gravarValores(Grade::R4010, idReinf4010,
                  {{QStringLiteral("RENDIMENTO_TRIBUTAVEL"), v.rendimentoTributavel.toDecimalString()},
                   {QStringLiteral("VALOR_IR"), v.valorIr.toDecimalString()}});
}

// Like the R-4010 case, also passing the row's tax type, and writing the ten base and tax amounts
// in one update.
void Lancamentos::PreencheImpostosR4020(qint64 idReinf4020)
{
    const Registro r = linha(Grade::R4020, idReinf4020);
    const package::ValoresR4020 v = package::preencheImpostosR4020(
        m_db, r.value(QStringLiteral("CODIGO_NATUREZA_RENDIMENTO")),
        variantToInt64(r.value(QStringLiteral("SEQUENCIAL_NOTA_ENTRADA"))),
        variantToInt64(r.value(QStringLiteral("CODIGO_TIPO_IMPOSTO"))));
    const std::pair<const char *, Money> valores[] = {
        {"BASE_IR", v.baseIr},         {"VALOR_IR", v.valorIr},         {"BASE_AGREGADO", v.baseAgregado},
        {"VALOR_AGREGADO", v.valorAgregado}, {"BASE_CSLL", v.baseCsll}, {"VALOR_CSLL", v.valorCsll},
        {"BASE_COFINS", v.baseCofins}, {"VALOR_COFINS", v.valorCofins}, {"BASE_PIS_PASEP", v.basePisPasep},
        {"VALOR_PIS_PASEP", v.valorPisPasep},
    };
    Registro g;
    for (const auto &[coluna, valor] : valores)
        g.insert(QLatin1String(coluna), valor.toDecimalString());
    gravarValores(Grade::R4020, idReinf4020, g);
}

// For example, net 1.00 is 100 cents, c = 10000, and (10000 + 32) / 65 = 154, giving 1.54; net
// -1.00 gives (-10000 - 32) / 65 = -154 by truncation, giving -1.54. Since 65 is odd a quotient
// never ends in exactly half, so adding 32 and truncating rounds to the nearest cent.
Money Lancamentos::baseIrR4040(Money liquido)
{
    // net / 0.65 = net * 100 / 65, in cents, half away from zero.
    const qint64 c = liquido.cents() * 100;
    return Money::fromCents((c >= 0 ? c + 32 : c - 32) / 65);
}

// Empties a grid of an open assessment and returns how many events or rows it removed; a non-open
// assessment returns 0 and is left untouched. Afterwards the assessment is stamped with the
// current user and the server time.
int Lancamentos::excluirTudo(ApuracaoService &servico, qint64 idApuracao, Grade grade)
{
    if (servico.apuracao(idApuracao).situacao != SituacaoApuracao::Aberto)
        return 0;
    const DefGrade &d = def(grade);
    const std::vector<Registro> rows = linhas(grade, idApuracao);
    int n = 0;
    // With an authorised closing, events are excluded at the authority through the service instead
    // of deleting rows locally.
    if (engine::TReinfApuracao(m_db, idApuracao).PossuiFechamentoAutrorizado()) {
        // What the authority holds is excluded there; a row it never received has nothing to exclude.
        QSet<qint64> feitos;
        for (const Registro &r : rows) {
            const qint64 ev = variantToInt64(r.value(QStringLiteral("ID_REINF_EVENTO")));
            // Skips rows without an event key, events already excluded (several rows may share one
            // event), and events whose situation is not 'A'.
            if (ev == 0 || feitos.contains(ev) || r.value(QStringLiteral("SITUACAO_RFB")).toString().trimmed() != QLatin1String("A"))
                continue;
            feitos.insert(ev);
            servico.excluirEvento(idApuracao, ev);
            ++n;
        }
    } else {
        // All local deletes happen in one transaction, so either the whole grid goes or nothing
        // does.
        data::Transacao t(m_db);
        QSet<qint64> feitos;
        for (const Registro &r : rows) {
            const qint64 chave = variantToInt64(r.value(QLatin1String(d.chave)));
            // A key can repeat because a select may list one row several times; for R-2055 the
            // left join to its acquisitions does this, and the row is deleted only once.
            if (feitos.contains(chave))
                continue;
            feitos.insert(chave);
            apagar(m_db, d, chave);
            ++n;
        }
        t.commit();
    }
    // The stamp is committed separately from the deletes, and it runs in both branches.
    data::Transacao t(m_db);
    m_db.execute(QStringLiteral("UPDATE PELIX_FIS.REINF_APURACAO SET USUARIO_APURACAO = :U, DATA_APURACAO = :D"
                                " WHERE ID_REINF_APURACAO = :A"),
                 {{QStringLiteral("U"), m_db.currentUser()}, {QStringLiteral("D"), m_db.serverClock()},
                  {QStringLiteral("A"), idApuracao}});
    t.commit();
    return n;
}

// Clears the R-2055 grid with the same rules as excluirTudo.
int Lancamentos::excluirProducaoRural(ApuracaoService &servico, qint64 idApuracao)
{
    return excluirTudo(servico, idApuracao, Grade::R2055);
}

// Only the payment grids are accepted; any other grade throws before anything is read.
int Lancamentos::excluirPagamentos(ApuracaoService &servico, qint64 idApuracao, Grade grade)
{
    if (grade != Grade::R4010 && grade != Grade::R4020)
        throw Error(QStringLiteral("\"Excluir\" de pagamentos só existe nas abas R-4010 e R-4020."));
    return excluirTudo(servico, idApuracao, grade);
}

// Excludes the row's event at the authority only when its situation is 'A'; otherwise it returns
// without doing anything. The row itself is not changed here.
void Lancamentos::retificar(ApuracaoService &servico, Grade grade, qint64 chave)
{
    if (grade != Grade::R2050 && grade != Grade::R2060)
        throw Error(QStringLiteral("\"Retificar Evento\" só existe nas abas R-2050 e CPRB."));
    const Registro r = linha(grade, chave);
    if (r.value(QStringLiteral("SITUACAO_RFB")).toString().trimmed() != QLatin1String("A"))
        return;
    servico.excluirEvento(variantToInt64(r.value(QStringLiteral("ID_REINF_APURACAO"))),
                          variantToInt64(r.value(QStringLiteral("ID_REINF_EVENTO"))));
}

} // namespace reinf::service
