// The declaration of every table, key, sequence and coded value the module and its stand-in
// host use. Nothing else in the project spells a CREATE TABLE.
#include "database/Schema.h"

namespace reinf::database {

namespace {

// Sets only the name, type and length; every other Column member keeps its default until the
// chained calls adjust the returned copy. Only text columns are given a length.
Column make(const QString &name, ColumnType type, int length = 0)
{
    Column c;
    c.name = name;
    c.type = type;
    c.length = length;
    return c;
}

// Layout-size widths used more than once.
constexpr int kCnpjWidth = 18;   // "99.999.999/9999-99" as the host stores it
// Width of every USUARIO_* column and of the session user's name.
constexpr int kUserWidth = 60;
// Width of names and trade names of companies, partners, suppliers and materials.
constexpr int kNameWidth = 150;
constexpr int kNoteWidth = 200;  // layout observ/descr: at most 200 characters

// Coded value lists shared by flag columns: kSimNao for one-letter text flags, kZeroUm for integer
// flags. Defaults are written as SQL literals, so text defaults carry their quotes ("'N'") and
// numeric ones do not ("0").
const std::vector<CodedValue> kSimNao = {{"S", "Sim"}, {"N", "Não"}};
const std::vector<CodedValue> kZeroUm = {{"0", "Não"}, {"1", "Sim"}};

// ---------------------------------------------------------------------------------------------
// Host stand-ins and reference data read by the module.

void addHost(Catalog &c)
{
    // Keyed by ID_CIDADE. EMPRESA.ID_CIDADE holds such an id, but no foreign key joins them.
    c.add({"PELIX_FIN", "CIDADE", TableRole::Host,
           {idCol("ID_CIDADE").required(), textCol("NOME", 60), textCol("UF", 2),
            intCol("CODIGO_MUNICIPIO_IBGE")}})
        .key({"ID_CIDADE"})
        .describe("Cidades");

    // Filled from pais.csv by loadReferenceData(); ENTIDADE.ID_PAIS references it.
    c.add({"PELIX_FIS", "PAIS", TableRole::Reference,
           {idCol("ID_PAIS").required(), textCol("NOME", 60).required(),
            textCol("CODIGO_SISCOMEX", 5)}})
        .key({"ID_PAIS"})
        .describe("Países; o código SISCOMEX vai para beneficiários residentes no exterior");

    // CGC uses kCnpjWidth, so it holds the punctuated 18-character form. FILIAL (twice),
    // EMPRESAS_PERMITIDAS, NOTA_ENTRADA, PARAMETROS and REINF_APURACAO all reference
    // CODIGO_EMPRESA.
    c.add({"PELIX_FIS", "EMPRESA", TableRole::Host,
           {idCol("CODIGO_EMPRESA").required(), textCol("RAZAO_SOCIAL", kNameWidth).required(),
            textCol("CGC", kCnpjWidth), textCol("UF", 2), idCol("ID_CIDADE"),
            blobCol("LOGOTIPO")}})
        .key({"CODIGO_EMPRESA"})
        .describe("Empresas e estabelecimentos");

    // Both company columns reference EMPRESA. The unique pair lets a company be linked to a given
    // branch company only once. The unique pair leads with CODIGO_EMPRESA, so lookups from the
    // branch side get their own index, named IX_FILIAL_1.
    c.add({"PELIX_FIS", "FILIAL", TableRole::Host,
           {idCol("ID_FILIAL").required(), idCol("CODIGO_EMPRESA").required(),
            idCol("CODIGO_EMPRESA_FILIAL").required(), intCol("CODIGO_FILIAL"),
            intCol("COLIGADA").required().byDefault("0").coded({{"0", "Filial"},
                                                               {"1", "Coligada"}})}})
        .key({"ID_FILIAL"})
        .unique({"CODIGO_EMPRESA", "CODIGO_EMPRESA_FILIAL"})
        .references({"CODIGO_EMPRESA"}, "PELIX_FIS.EMPRESA", {"CODIGO_EMPRESA"})
        .references({"CODIGO_EMPRESA_FILIAL"}, "PELIX_FIS.EMPRESA", {"CODIGO_EMPRESA"})
        .indexOn({"CODIGO_EMPRESA_FILIAL"})
        .describe("Filiais e coligadas de uma matriz");

    // One column, one row per visible company. The key rules out duplicates, and the foreign key
    // rejects codes that EMPRESA lacks.
    c.add({"PELIX", "EMPRESAS_PERMITIDAS", TableRole::Host,
           {idCol("CODIGO_EMPRESA").required()}})
        .key({"CODIGO_EMPRESA"})
        .references({"CODIGO_EMPRESA"}, "PELIX_FIS.EMPRESA", {"CODIGO_EMPRESA"})
        .describe("Empresas que o usuário conectado pode ver");

    // Two identifiers: ID_ENTIDADE is the key and CODIGO_ENTIDADE is unique as well. CPF_CNPJ is
    // indexed for lookup by registration number and is wide enough for a punctuated CNPJ.
    // TIPO_ENTIDADE is F or J.
    c.add({"PELIX_VEN", "ENTIDADE", TableRole::Host,
           {idCol("ID_ENTIDADE").required(), idCol("CODIGO_ENTIDADE").required(),
            textCol("NOME", kNameWidth).required(), textCol("FANTASIA", kNameWidth),
            textCol("CPF_CNPJ", kCnpjWidth),
            textCol("TIPO_ENTIDADE", 1).required().coded({{"F", "Pessoa Física"},
                                                          {"J", "Pessoa Jurídica"}}),
            intCol("ATIVA").required().byDefault("1").coded(kZeroUm), textCol("UF", 2),
            idCol("ID_PAIS")}})
        .key({"ID_ENTIDADE"})
        .unique({"CODIGO_ENTIDADE"})
        .references({"ID_PAIS"}, "PELIX_FIS.PAIS", {"ID_PAIS"})
        .indexOn({"CPF_CNPJ"})
        .describe("Parceiros: produtores, fontes pagadoras, beneficiários, responsáveis");

    // The key is the entity id itself, so an entity is listed at most once, and only if it exists
    // in ENTIDADE.
    c.add({"PELIX_PEC", "PECUARISTA", TableRole::Host, {idCol("ID_ENTIDADE").required()}})
        .key({"ID_ENTIDADE"})
        .references({"ID_ENTIDADE"}, "PELIX_VEN.ENTIDADE", {"ID_ENTIDADE"})
        .describe("Pecuaristas");

    // SITUACAO defaults to 'A'. The index on ID_ENTIDADE serves lookups from a partner to its
    // employee rows.
    c.add({"PELIX_RH", "FUNCIONARIO", TableRole::Host,
           {idCol("ID_FUNCIONARIO").required(), idCol("ID_ENTIDADE").required(),
            textCol("SITUACAO", 1).required().byDefault("'A'").note("'A' ativo")}})
        .key({"ID_FUNCIONARIO"})
        .references({"ID_ENTIDADE"}, "PELIX_VEN.ENTIDADE", {"ID_ENTIDADE"})
        .indexOn({"ID_ENTIDADE"})
        .describe("Funcionários");

    // Loaded from tipo_imposto.csv. ReferenceData's kTributoTipo maps the tribute names IR, CSLL,
    // COFINS, PP and Agreg to codes 1 to 5 of this table.
    c.add({"PELIX_FIS", "TIPO_IMPOSTO", TableRole::Reference,
           {idCol("CODIGO_TIPO_IMPOSTO").required(), textCol("DESCRICAO", 100).required(),
            intCol("RETENCAO_FONTE").required().byDefault("0").coded(kZeroUm)}})
        .key({"CODIGO_TIPO_IMPOSTO"})
        .describe("Tipos de imposto; RETENCAO_FONTE 1 para impostos retidos na fonte");

    // Rows come from naturezas(). TRIBUTO's width of 60 holds the longest joined list, "IR, CSLL,
    // COFINS, PP, Agreg", which is 27 characters. DECLARANTE's width of 2 fits "PF" and "PJ". The
    // index on (GRUPO, code) serves listing a group in code order.
    c.add({"PELIX_FIS", "NATUREZA_RENDIMENTOS", TableRole::Reference,
           {idCol("CODIGO_NATUREZA_RENDIMENTO").required(), textCol("DESCRICAO", 500).required(),
            textCol("OBSERVACAO", 500), intCol("GRUPO").required(), textCol("TRIBUTO", 60),
            textCol("DECIMO_TERCEIRO", 1).required().byDefault("'N'").coded(kSimNao),
            textCol("RRA", 1).required().byDefault("'N'").coded(kSimNao),
            textCol("FCI", 1).required().byDefault("'N'").coded(kSimNao),
            textCol("DECLARANTE", 2).coded({{"A", "Qualquer beneficiário"},
                                            {"PF", "Pessoa física"},
                                            {"PJ", "Pessoa jurídica"}}),
            intCol("ATIVA").required().byDefault("1").coded(kZeroUm)}})
        .key({"CODIGO_NATUREZA_RENDIMENTO"})
        .indexOn({"GRUPO", "CODIGO_NATUREZA_RENDIMENTO"})
        .describe("Naturezas de rendimento da série R-4000 (Tabela 01)");

    // The composite key admits each nature–tax pair once. Deleting a nature cascades to its rows;
    // a tax type still in use is not removed with them.
    c.add({"PELIX_FIS", "NATUREZA_RENDIMENTOS_IMPOSTOS", TableRole::Reference,
           {idCol("CODIGO_NATUREZA_RENDIMENTO").required(), idCol("CODIGO_TIPO_IMPOSTO").required()}})
        .key({"CODIGO_NATUREZA_RENDIMENTO", "CODIGO_TIPO_IMPOSTO"})
        .references({"CODIGO_NATUREZA_RENDIMENTO"}, "PELIX_FIS.NATUREZA_RENDIMENTOS",
                    {"CODIGO_NATUREZA_RENDIMENTO"}, true)
        .references({"CODIGO_TIPO_IMPOSTO"}, "PELIX_FIS.TIPO_IMPOSTO", {"CODIGO_TIPO_IMPOSTO"})
        .describe("Tipos de imposto que cada natureza admite");

    // The V_ objects are views in the host. Here they are plain tables of their schema: an
    // attached SQLite file cannot hold a view over another schema, and these code lists have no
    // source table anyway.
    c.add({"PELIX_FIS", "V_CLASSIFICACAO_TRIBUTARIA", TableRole::Reference,
           {textCol("CODIGO", 2).required(), textCol("DESCRICAO", 300).required()}})
        .key({"CODIGO"})
        .describe("Classificações tributárias do contribuinte (classTrib)");
    // Unlike V_CLASSIFICACAO_TRIBUTARIA, whose two-character codes stay text, this list and the
    // next two have integer codes.
    c.add({"PELIX_FIS", "V_INDICATIVO_COMERCIALIZACAO", TableRole::Reference,
           {intCol("CODIGO").required(), textCol("DESCRICAO", 300).required()}})
        .key({"CODIGO"})
        .describe("Indicativos de comercialização (R-2050 indCom)");
    c.add({"PELIX_FIS", "V_REINF_INDICATIVO_SUSPENSAO", TableRole::Reference,
           {intCol("CODIGO").required(), textCol("DESCRICAO", 300).required()}})
        .key({"CODIGO"})
        .describe("Indicativos de suspensão da exigibilidade (R-1070 indSusp)");
    c.add({"PELIX_FIS", "V_REINF_2060_AJUSTE", TableRole::Reference,
           {intCol("CODIGO").required(), textCol("DESCRICAO", 300).required()}})
        .key({"CODIGO"})
        .describe("Códigos de ajuste da base da CPRB (R-2060 codAjuste)");
    // The code is an Id column. ITEM_ENTRADA.CODIGO_TIPO_SERVICO holds such a code without a
    // foreign key.
    c.add({"PELIX_FIS", "V_REINF_CLASSIFICACAO_SERVICOS", TableRole::Reference,
           {idCol("CODIGO").required(), textCol("DESCRICAO", 300).required()}})
        .key({"CODIGO"})
        .describe("Tipos de serviço sujeitos à retenção previdenciária (Tabela 06, tpServico)");

    // Keyed by the start date and unique on CODIGO, so no two versions start on the same day or
    // share an ordinal.
    c.add({"PELIX_FIS", "REINF_VERSAO_LEIAUTE", TableRole::Reference,
           {dateCol("DATA_INICIO").required(), intCol("CODIGO").required(),
            textCol("DESCRICAO", 20).required()}})
        .key({"DATA_INICIO"})
        .unique({"CODIGO"})
        .describe("Versões do leiaute EFD-Reinf e o início da vigência de cada uma; CODIGO é o "
                  "ordinal da versão no componente de transmissão");

    // No key and no required column, so identical rows can coexist and any field may be null.
    c.add({"PELIX_FIS", "INCONSISTENCIA_CONTABILIZACAO", TableRole::Host,
           {idCol("CODIGO_EMPRESA"), dateCol("DATA"), textCol("CHAVE", 60), textCol("ESPECIE", 10),
            textCol("DOCUMENTO", 60), memoCol("DESCRICAO_ERRO")}})
        .describe("Inconsistências pendentes da contabilização on-line");

    // ID_ENTIDADE is optional but must exist in ENTIDADE when set. CODIGO_NATUREZA_RENDIMENTO has
    // no foreign key to the natures. IND_AQUISICAO_RURAL defaults to 1.
    c.add({"PELIX_MAT", "FORNECEDOR", TableRole::Host,
           {idCol("CODIGO_FORNECEDOR").required(), textCol("CGC", kCnpjWidth),
            textCol("RAZAO_SOCIAL", kNameWidth).required(), idCol("ID_ENTIDADE"),
            intCol("PREVIDENCIA_SOBRE_RECEITA_BRU").required().byDefault("0").coded(kZeroUm),
            textCol("PRODUTOR_RURAL", 1).required().byDefault("'N'").coded(kSimNao),
            intCol("IND_AQUISICAO_RURAL").required().byDefault("1").note("indAquis do leiaute, 1 a 7"),
            textCol("OPCAO_CP_FOLHA", 1).required().byDefault("'N'").coded(kSimNao),
            idCol("CODIGO_NATUREZA_RENDIMENTO")}})
        .key({"CODIGO_FORNECEDOR"})
        .references({"ID_ENTIDADE"}, "PELIX_VEN.ENTIDADE", {"ID_ENTIDADE"})
        .indexOn({"ID_ENTIDADE"})
        .describe("Fornecedores; PRODUTOR_RURAL, IND_AQUISICAO_RURAL, OPCAO_CP_FOLHA e "
                  "CODIGO_NATUREZA_RENDIMENTO alimentam as apurações R-2055, R-4010 e R-4020");

    // Only a key and a description column; NOTA_ENTRADA references it.
    c.add({"PELIX_MAT", "CATEGORIA_NOTA_ENTRADA", TableRole::Host,
           {idCol("SEQUENCIAL_CATEGORIA_ENTRADA").required(), textCol("DESCRICAO", 60).required()}})
        .key({"SEQUENCIAL_CATEGORIA_ENTRADA"});

    // Only a key and a name; ITEM_ENTRADA.CODIGO_MATERIAL references it.
    c.add({"PELIX_MAT", "MATERIAL", TableRole::Host,
           {idCol("CODIGO_MATERIAL").required(), textCol("NOME", kNameWidth).required()}})
        .key({"CODIGO_MATERIAL"});

    // The two indexes lead with the company and then a date, for period searches by emission date
    // or by entry date; the third serves lookups by supplier.
    c.add({"PELIX_MAT", "NOTA_ENTRADA", TableRole::Host,
           {idCol("SEQUENCIAL_NOTA_ENTRADA").required(), idCol("CODIGO_EMPRESA").required(),
            idCol("CODIGO_FORNECEDOR").required(), textCol("ESPECIE", 5), textCol("SERIE", 5),
            idCol("NOTA_ENTRADA").required(), dateCol("DATA_EMISSAO").required(),
            dateCol("DATA_ENTRADA").required(), moneyCol("VALOR_TOTAL").required().byDefault("0"),
            idCol("SEQUENCIAL_CATEGORIA_ENTRADA")}})
        .key({"SEQUENCIAL_NOTA_ENTRADA"})
        .references({"CODIGO_FORNECEDOR"}, "PELIX_MAT.FORNECEDOR", {"CODIGO_FORNECEDOR"})
        .references({"SEQUENCIAL_CATEGORIA_ENTRADA"}, "PELIX_MAT.CATEGORIA_NOTA_ENTRADA",
                    {"SEQUENCIAL_CATEGORIA_ENTRADA"})
        .references({"CODIGO_EMPRESA"}, "PELIX_FIS.EMPRESA", {"CODIGO_EMPRESA"})
        .indexOn({"CODIGO_EMPRESA", "DATA_EMISSAO"})
        .indexOn({"CODIGO_EMPRESA", "DATA_ENTRADA"})
        .indexOn({"CODIGO_FORNECEDOR"})
        .describe("Notas fiscais de entrada");

    // Money columns hold amounts and numCol holds rates in percent, with one base and rate pair
    // for each of the 15, 20 and 25 year columns. The index on the note serves reading all of a
    // note's items.
    c.add({"PELIX_MAT", "ITEM_ENTRADA", TableRole::Host,
           {idCol("SEQUENCIAL_ITEM_ENTRADA").required(), idCol("SEQUENCIAL_NOTA_ENTRADA").required(),
            idCol("CODIGO_MATERIAL"), moneyCol("VALOR_TOTAL").required().byDefault("0"),
            idCol("CODIGO_TIPO_SERVICO"),
            intCol("PREV_POSSUI_CONTRIBUICAO").required().byDefault("0").coded(kZeroUm),
            moneyCol("PREV_BASE_CALCULO"), numCol("PREV_ALIQUOTA"),
            moneyCol("PREV_RETENCAO_PRINCIPAL"), moneyCol("PREV_RETENCAO_SUBCONTRATADO"),
            moneyCol("PREV_RETENCAO_ADICIONAL"), moneyCol("PREV_BASE_15_ANOS"),
            numCol("PREV_ALIQUOTA_15_ANOS"), moneyCol("PREV_BASE_20_ANOS"),
            numCol("PREV_ALIQUOTA_20_ANOS"), moneyCol("PREV_BASE_25_ANOS"),
            numCol("PREV_ALIQUOTA_25_ANOS")}})
        .key({"SEQUENCIAL_ITEM_ENTRADA"})
        .references({"SEQUENCIAL_NOTA_ENTRADA"}, "PELIX_MAT.NOTA_ENTRADA", {"SEQUENCIAL_NOTA_ENTRADA"})
        .references({"CODIGO_MATERIAL"}, "PELIX_MAT.MATERIAL", {"CODIGO_MATERIAL"})
        .indexOn({"SEQUENCIAL_NOTA_ENTRADA"})
        .describe("Itens das notas de entrada com a retenção previdenciária (alíquotas em %)");

    // The key admits one row per note and tax type. BASE_CALCULO, ALIQUOTA and IMPOSTO_CREDITADO
    // may be null.
    c.add({"PELIX_MAT", "TRIBUTACAO_ENTRADA", TableRole::Host,
           {idCol("SEQUENCIAL_NOTA_ENTRADA").required(), idCol("CODIGO_TIPO_IMPOSTO").required(),
            moneyCol("BASE_CALCULO"), numCol("ALIQUOTA"), moneyCol("IMPOSTO_CREDITADO")}})
        .key({"SEQUENCIAL_NOTA_ENTRADA", "CODIGO_TIPO_IMPOSTO"})
        .references({"SEQUENCIAL_NOTA_ENTRADA"}, "PELIX_MAT.NOTA_ENTRADA", {"SEQUENCIAL_NOTA_ENTRADA"})
        .references({"CODIGO_TIPO_IMPOSTO"}, "PELIX_FIS.TIPO_IMPOSTO", {"CODIGO_TIPO_IMPOSTO"})
        .describe("Impostos das notas de entrada");

    // Keyed by the company, so each company has at most one parameter row.
    c.add({"PELIX_NFE", "PARAMETROS", TableRole::Host,
           {idCol("CODIGO_EMPRESA").required(), textCol("ACBR_CAMINHO_CERTIFICADO", 500),
            textCol("ACBR_SENHA_CERTIFICADO", 100), textCol("ACBR_NUMERO_SERIE", 100),
            // Events per EFD-Reinf lot (1 to 50, the lot service's limit); 1 sends one event per lot.
            intCol("REINF_EVENTOS_POR_LOTE").required().byDefault("1")}})
        .key({"CODIGO_EMPRESA"})
        .references({"CODIGO_EMPRESA"}, "PELIX_FIS.EMPRESA", {"CODIGO_EMPRESA"})
        .describe("Parâmetros de NF-e da empresa, com o certificado digital que assina os eventos");
}

// ---------------------------------------------------------------------------------------------
// Processes (a host register in the fiscal schema) and the module's own tables.

void addModule(Catalog &c)
{
    // Declared with role Host although it sits in the module's section. Its sequence, like every
    // other one, is listed by Catalog::sequences().
    c.add({"PELIX_FIS", "REINF_PROCESSO", TableRole::Host,
           {idCol("ID_REINF_PROCESSO").required(), textCol("NUMERO_PROCESSO", 30).required(),
            intCol("CODIGO_TIPO_PROCESSO").required().coded({{"1", "Administrativo"},
                                                             {"2", "Judicial"}}),
            dateCol("INICIO_VALIDADE"), dateCol("FIM_VALIDADE"),
            intCol("CODIGO_AUTORIA_DA_ACAO").coded({{"1", "Próprio contribuinte"},
                                                    {"2", "Outra entidade ou empresa"}}),
            textCol("UF_VARA", 2), idCol("CODIGO_MUNICIPIO"), textCol("ID_VARA", 10)}})
        .key({"ID_REINF_PROCESSO"})
        .withSequence()
        .describe("Processos administrativos e judiciais");

    // CODIGO_INDICATIVO_SUSPENSAO has no foreign key to V_REINF_INDICATIVO_SUSPENSAO. The deposit
    // flag defaults to 'N'.
    c.add({"PELIX_FIS", "REINF_PROCESSO_SUSPENSAO", TableRole::Host,
           {idCol("ID_REINF_PROCESSO_SUSPENSAO").required(), idCol("ID_REINF_PROCESSO").required(),
            textCol("CODIGO_SUSPENSAO", 14), intCol("CODIGO_INDICATIVO_SUSPENSAO").required(),
            dateCol("DATA_DECISAO"),
            textCol("CODIGO_INDICATIVO_DEPOSITO", 1).required().byDefault("'N'").coded(
                {{"S", "Depósito do montante integral"}, {"N", "Sem depósito"}})}})
        .key({"ID_REINF_PROCESSO_SUSPENSAO"})
        .references({"ID_REINF_PROCESSO"}, "PELIX_FIS.REINF_PROCESSO", {"ID_REINF_PROCESSO"})
        .indexOn({"ID_REINF_PROCESSO"})
        .withSequence()
        .describe("Suspensões de exigibilidade de um processo");

    // TIPO is part of the key, so one item and one suspension can hold both a principal ('P') and
    // an additional ('A') row, but never two of the same kind.
    c.add({"PELIX_MAT", "ITEM_ENTRADA_PROCESSO", TableRole::Host,
           {idCol("SEQUENCIAL_ITEM_ENTRADA").required(), idCol("ID_REINF_PROCESSO_SUSPENSAO").required(),
            textCol("TIPO", 1).required().coded({{"P", "Retenção principal"},
                                                 {"A", "Retenção adicional"}}),
            moneyCol("VALOR").required().byDefault("0")}})
        .key({"SEQUENCIAL_ITEM_ENTRADA", "ID_REINF_PROCESSO_SUSPENSAO", "TIPO"})
        .references({"SEQUENCIAL_ITEM_ENTRADA"}, "PELIX_MAT.ITEM_ENTRADA", {"SEQUENCIAL_ITEM_ENTRADA"})
        .references({"ID_REINF_PROCESSO_SUSPENSAO"}, "PELIX_FIS.REINF_PROCESSO_SUSPENSAO",
                    {"ID_REINF_PROCESSO_SUSPENSAO"})
        .describe("Retenção de um item não retida por força de um processo");

    // The unique pair allows one assessment per company per DATA_INICIAL. SITUACAO starts as 'AB'
    // and AMBIENTE as 0. EM_USO_POR and APURACAO_INTERROMPIDA carry the state described in their
    // comments.
    c.add({"PELIX_FIS", "REINF_APURACAO", TableRole::Module,
           {idCol("ID_REINF_APURACAO").required(), idCol("CODIGO_EMPRESA").required(),
            dateCol("DATA_INICIAL").required(),
            textCol("SITUACAO", 2).required().byDefault("'AB'").coded(
                {{"AB", "Aberto"}, {"FE", "Fechado"}, {"EV", "Enviado"}, {"PR", "Em Processamento"}}),
            intCol("AMBIENTE").required().byDefault("0").coded({{"0", "Produção"},
                                                                {"1", "Homologação"}}),
            textCol("CLASSIFICACAO_TRIBUTARIA", 2),
            intCol("INDICATIVO_ESCRITURACAO_ECD").coded({{"0", "Empresa Não obrigada à ECD"},
                                                         {"1", "Empresa obrigada à ECD"}}),
            intCol("INDICATIVO_DESONERACAO_FOLHA").coded(
                {{"0", "Não aplicável"},
                 {"1", "Empresa enquadrada nos termos da Lei 12.546/2011 e alterações"}}),
            intCol("POSSUI_ACORDO_ISENCAO_MULTA").coded({{"0", "Sem acordo"}, {"1", "Com acordo"}}),
            intCol("SITUACAO_PESSOA_JURIDICA").coded({{"0", "Situação Normal"},
                                                      {"1", "Extinção"},
                                                      {"2", "Fusão"},
                                                      {"3", "Cisão"},
                                                      {"4", "Incorporação"}}),
            textCol("CONTATO_NOME", 70), textCol("CONTATO_CPF", 11),
            textCol("CONTATO_TEL_FIXO", 13), textCol("CONTATO_TEL_CELULAR", 13),
            textCol("CONTATO_EMAIL", 60), dateCol("VALIDADE_INICIAL_CONTRIBUINTE"),
            dateCol("VALIDADE_FINAL_CONTRIBUINTE"), dateCol("VALIDADE_INICIAL_AUTORIZADA"),
            dateCol("VALIDADE_FINAL_AUTORIZADA"), idCol("ID_RESONSAVEL_BLOCO_4000"),
            textCol("USUARIO_APURACAO", kUserWidth), dateTimeCol("DATA_APURACAO"),
            textCol("USUARIO_FECHAMENTO", kUserWidth), dateTimeCol("DATA_FECHAMENTO"),
            textCol("USUARIO_TRANSMISSAO", kUserWidth), dateTimeCol("DATA_TRANSMISSAO"),
            textCol("USUARIO_ALTERACAO", kUserWidth), dateTimeCol("DATA_ALTERACAO"),
            textCol("TIPO_APURACAO", 2),
            // The process that holds the assessment for a send, close, assessment or reopening
            // ("host:pid" or the server session); empty = free.
            textCol("EM_USO_POR", 120), dateTimeCol("EM_USO_DESDE"),
            // A kind whose re-assessment stopped after its exclusions went out: the period
            // must be assessed again before it can be closed.
            textCol("APURACAO_INTERROMPIDA", 5)}})
        .key({"ID_REINF_APURACAO"})
        .unique({"CODIGO_EMPRESA", "DATA_INICIAL"})
        .references({"CODIGO_EMPRESA"}, "PELIX_FIS.EMPRESA", {"CODIGO_EMPRESA"})
        .withSequence()
        .describe("Apuração EFD-Reinf de uma empresa em um mês");

    // TIPO_EVENTO's width of 5 fits codes like "R4010". ID_REINF_EVENTO_REFERENCIA and
    // ID_REINF_LOTE are indexed but have no foreign key. The (assessment, type) index serves
    // finding an assessment's events of one kind. SITUACAO_RFB starts at 'NE'.
    c.add({"PELIX_FIS", "REINF_EVENTO", TableRole::Module,
           {idCol("ID_REINF_EVENTO").required(), idCol("ID_REINF_APURACAO").required(),
            textCol("TIPO_EVENTO", 5).required().coded(
                {{"R1000", "Informações do contribuinte"},
                 {"R1070", "Processos administrativos e judiciais"},
                 {"R2010", "Serviços tomados"},
                 {"R2020", "Serviços prestados"},
                 {"R2030", "Recursos recebidos por associação desportiva"},
                 {"R2040", "Recursos repassados para associação desportiva"},
                 {"R2050", "Comercialização da produção"},
                 {"R2055", "Aquisição de produção rural"},
                 {"R2060", "Contribuição previdenciária sobre a receita bruta"},
                 {"R2070", "Pagamentos diversos"},
                 {"R2098", "Reabertura dos eventos periódicos"},
                 {"R2099", "Fechamento dos eventos periódicos"},
                 {"R4010", "Pagamentos a pessoa física"},
                 {"R4020", "Pagamentos a pessoa jurídica"},
                 {"R4040", "Pagamentos a beneficiários não identificados"},
                 {"R4080", "Retenção no recebimento"},
                 {"R4099", "Fechamento/reabertura da série R-4000"},
                 {"R9000", "Exclusão de evento"}}),
            textCol("SITUACAO_EVENTO", 1).required().byDefault("'N'"),
            textCol("SITUACAO_RFB", 2).required().byDefault("'NE'").coded(
                {{"NE", "Com Erro"}, {"P", "Em Processamento"}, {"A", "Autorizado"}}),
            textCol("REFERENCIA", 100), idCol("ID_REINF_EVENTO_REFERENCIA"),
            textCol("NUMERO_PROTOCOLO", 60), textCol("NUMERO_RECIBO", 60),
            dateTimeCol("DATA_TRANSMISSAO"), memoCol("MENSAGEM"), memoCol("XML_ENVIO"),
            memoCol("XML_RETORNO"),
            // The id of the event posted last whose answer never came; a resend keeps it.
            textCol("ID_XML_PENDENTE", 40),
            // The id the authority knows the event by (its last post); a return is applied only
            // to the event whose id it carries.
            textCol("ID_XML", 40), idCol("ID_REINF_LOTE")}})
        .key({"ID_REINF_EVENTO"})
        .references({"ID_REINF_APURACAO"}, "PELIX_FIS.REINF_APURACAO", {"ID_REINF_APURACAO"})
        .indexOn({"ID_REINF_APURACAO", "TIPO_EVENTO"})
        .indexOn({"ID_REINF_EVENTO_REFERENCIA"})
        .indexOn({"ID_REINF_LOTE"})
        .withSequence()
        .describe("Evento EFD-Reinf de uma apuração com o histórico de transmissão");

    // The protocol, envelopes and query result are optional, filled as the lot goes out and is
    // queried. The index serves listing an assessment's lots.
    c.add({"PELIX_FIS", "REINF_LOTE", TableRole::Module,
           {idCol("ID_REINF_LOTE").required(), idCol("ID_REINF_APURACAO").required(),
            textCol("NUMERO_PROTOCOLO", 60), dateTimeCol("DATA_ENVIO"), memoCol("XML_ENVIO"),
            memoCol("XML_RECEPCAO"), memoCol("XML_CONSULTA"), dateTimeCol("DATA_CONSULTA")}})
        .key({"ID_REINF_LOTE"})
        .references({"ID_REINF_APURACAO"}, "PELIX_FIS.REINF_APURACAO", {"ID_REINF_APURACAO"})
        .indexOn({"ID_REINF_APURACAO"})
        .withSequence()
        .describe("Lote enviado à Receita: o envelope, a resposta da recepção e a última consulta");

    // What the authority's return of an event said it totalled: R-9001/R-9005 per periodic
    // event, R-9011/R-9015 per closing. One header per event (replaced by its next return),
    // whose rows are the totals by revenue code.
    c.add({"PELIX_FIS", "REINF_TOTAL_RETORNO", TableRole::Module,
           {idCol("ID_REINF_EVENTO").required(), idCol("ID_REINF_APURACAO").required(),
            textCol("TIPO_EVENTO", 5).required(), textCol("TIPO_RETORNO", 5).required(),
            textCol("SITUACAO", 1).required().coded(
                {{"L", "Totais lidos"}, {"S", "Retorno sem totais"}, {"E", "Totais ilegíveis"}}),
            memoCol("MENSAGEM"), dateTimeCol("DATA_LEITURA")}})
        .key({"ID_REINF_EVENTO"})
        .references({"ID_REINF_EVENTO"}, "PELIX_FIS.REINF_EVENTO", {"ID_REINF_EVENTO"}, true)
        .indexOn({"ID_REINF_APURACAO"})
        .describe("Retorno totalizador de um evento (R-9001, R-9005, R-9011 ou R-9015)");

    // The reference to REINF_TOTAL_RETORNO cascades, and that table's reference to REINF_EVENTO
    // cascades too. Deleting an event therefore removes its return header and then every total of
    // that header. INSCRICAO's width of 14 fits an unpunctuated CNPJ.
    c.add({"PELIX_FIS", "REINF_TOTAL", TableRole::Module,
           {idCol("ID_REINF_TOTAL").required(), idCol("ID_REINF_EVENTO").required(),
            idCol("ID_REINF_APURACAO").required(), textCol("TIPO_EVENTO", 5).required(),
            // The provider (R-2010) or beneficiary (4000 series) the authority totalled by.
            textCol("INSCRICAO", 14), idCol("CODIGO_NATUREZA_RENDIMENTO"),
            textCol("CODIGO_RECEITA", 6).required(),
            // Null where the return gives no base for the code.
            moneyCol("VALOR_BASE"), moneyCol("VALOR").required().byDefault("0"),
            moneyCol("VALOR_SUSPENSO").required().byDefault("0")}})
        .key({"ID_REINF_TOTAL"})
        .references({"ID_REINF_EVENTO"}, "PELIX_FIS.REINF_TOTAL_RETORNO", {"ID_REINF_EVENTO"}, true)
        .indexOn({"ID_REINF_APURACAO"})
        .indexOn({"ID_REINF_EVENTO"})
        .withSequence()
        .describe("Total por código de receita de um retorno totalizador");

    // No sequence: the key is the assessment plus the item, so each item enters an assessment
    // once. ID_REINF_EVENTO stays null until an event is linked.
    c.add({"PELIX_FIS", "REINF_SERVICOS_TOMADOS", TableRole::Module,
           {idCol("ID_REINF_APURACAO").required(), idCol("ID_REINF_EVENTO"),
            idCol("SEQUENCIAL_ITEM_ENTRADA").required()}})
        .key({"ID_REINF_APURACAO", "SEQUENCIAL_ITEM_ENTRADA"})
        .references({"ID_REINF_APURACAO"}, "PELIX_FIS.REINF_APURACAO", {"ID_REINF_APURACAO"})
        // An item is always looked up within its assessment (the key's prefix); a second index
        // on the item alone would only slow down the assessment's bulk insert.
        .indexOn({"ID_REINF_EVENTO"})
        .describe("R-2010: itens de notas com retenção previdenciária");

    // The key admits one row per event and suspension. ID_REINF_EVENTO has no foreign key declared
    // here. TIPO_OPERACAO defaults to 'I'.
    c.add({"PELIX_FIS", "REINF_APURACAO_PROCESSO", TableRole::Module,
           {idCol("ID_REINF_EVENTO").required(), idCol("ID_REINF_PROCESSO_SUSPENSAO").required(),
            textCol("TIPO_OPERACAO", 1).required().byDefault("'I'").coded({{"I", "Inclusão"},
                                                                           {"A", "Alteração"}})}})
        .key({"ID_REINF_EVENTO", "ID_REINF_PROCESSO_SUSPENSAO"})
        .references({"ID_REINF_PROCESSO_SUSPENSAO"}, "PELIX_FIS.REINF_PROCESSO_SUSPENSAO",
                    {"ID_REINF_PROCESSO_SUSPENSAO"})
        .indexOn({"ID_REINF_PROCESSO_SUSPENSAO"})
        .describe("R-1070: suspensões informadas pelos eventos do período");

    // R-2050 family. Children cascade: the editors delete a parent row with one statement.
    c.add({"PELIX_FIS", "REINF_2050", TableRole::Module,
           {idCol("ID_REINF_2050").required(), idCol("ID_REINF_APURACAO").required(),
            idCol("ID_REINF_EVENTO"), idCol("CODIGO_EMPRESA").required(),
            intCol("TIPO_INSCRICAO").required().byDefault("1"), textCol("NUMERO_INSCRICAO", 50),
            moneyCol("VALOR_CONTRIBUICAO").required().byDefault("0"),
            moneyCol("VALOR_CONTRIBUICAO_GILRAT").required().byDefault("0"),
            moneyCol("VALOR_CONTRIBUICAO_SENAR").required().byDefault("0")}})
        .key({"ID_REINF_2050"})
        .references({"ID_REINF_APURACAO"}, "PELIX_FIS.REINF_APURACAO", {"ID_REINF_APURACAO"})
        .indexOn({"ID_REINF_APURACAO"})
        .indexOn({"ID_REINF_EVENTO"})
        .withSequence()
        .describe("R-2050: estabelecimento que comercializou produção");

    // Deleting an R-2050 establishment cascades here, and from here on to REINF_2050_PROCESSO.
    c.add({"PELIX_FIS", "REINF_2050_COMERCIALIZACAO", TableRole::Module,
           {idCol("ID_REINF_2050_COMERCIALIZACAO").required(), idCol("ID_REINF_2050").required(),
            intCol("INDICATIVO_COMERCIALIZACAO").required(),
            moneyCol("VALOR_RECEITA_BRUTA").required().byDefault("0")}})
        .key({"ID_REINF_2050_COMERCIALIZACAO"})
        .references({"ID_REINF_2050"}, "PELIX_FIS.REINF_2050", {"ID_REINF_2050"}, true)
        .indexOn({"ID_REINF_2050"})
        .withSequence()
        .describe("R-2050: tipo de comercialização de um estabelecimento");

    // The suspended amounts default to 0 but are not required, so an explicit null is accepted.
    c.add({"PELIX_FIS", "REINF_2050_PROCESSO", TableRole::Module,
           {idCol("ID_REINF_2050_PROCESSO").required(),
            idCol("ID_REINF_2050_COMERCIALIZACAO").required(),
            idCol("ID_REINF_PROCESSO_SUSPENSAO").required(),
            moneyCol("VALOR_CONTRIB_SUSPENSA").byDefault("0"),
            moneyCol("VALOR_CONTRIB_SUSPENSA_GILRAT").byDefault("0"),
            moneyCol("VALOR_CONTRIB_SUSPENSA_SENAR").byDefault("0")}})
        .key({"ID_REINF_2050_PROCESSO"})
        .references({"ID_REINF_2050_COMERCIALIZACAO"}, "PELIX_FIS.REINF_2050_COMERCIALIZACAO",
                    {"ID_REINF_2050_COMERCIALIZACAO"}, true)
        .references({"ID_REINF_PROCESSO_SUSPENSAO"}, "PELIX_FIS.REINF_PROCESSO_SUSPENSAO",
                    {"ID_REINF_PROCESSO_SUSPENSAO"})
        .indexOn({"ID_REINF_2050_COMERCIALIZACAO"})
        .withSequence()
        .describe("R-2050: contribuição suspensa por processo");

    // NUMERO_INSCRICAO is kCnpjWidth wide, unlike REINF_2050's 50. TIPO_INSCRICAO defaults to 1.
    c.add({"PELIX_FIS", "REINF_2055", TableRole::Module,
           {idCol("ID_REINF_2055").required(), idCol("ID_REINF_APURACAO").required(),
            idCol("ID_REINF_EVENTO"), idCol("CODIGO_EMPRESA").required(),
            intCol("TIPO_INSCRICAO").required().byDefault("1"),
            textCol("NUMERO_INSCRICAO", kCnpjWidth)}})
        .key({"ID_REINF_2055"})
        .references({"ID_REINF_APURACAO"}, "PELIX_FIS.REINF_APURACAO", {"ID_REINF_APURACAO"})
        .indexOn({"ID_REINF_APURACAO"})
        .indexOn({"ID_REINF_EVENTO"})
        .withSequence()
        .describe("R-2055: produtor de quem um estabelecimento adquiriu produção");

    // Cascades from REINF_2055, and REINF_2055_PROCESSO cascades from this table in turn. Every
    // amount defaults to 0 but may be null.
    c.add({"PELIX_FIS", "REINF_2055_AQUISICAO", TableRole::Module,
           {idCol("ID_REINF_2055_AQUISICAO").required(), idCol("ID_REINF_2055").required(),
            intCol("IND_AQUISICAO").required().byDefault("1"), textCol("INDOPCCP", 1),
            moneyCol("VALOR_RECEITA_BRUTA").byDefault("0"), moneyCol("VALOR_CONTRIBUICAO").byDefault("0"),
            moneyCol("VALOR_CONTRIBUICAO_GILRAT").byDefault("0"),
            moneyCol("VALOR_CONTRIBUICAO_SENAR").byDefault("0")}})
        .key({"ID_REINF_2055_AQUISICAO"})
        .references({"ID_REINF_2055"}, "PELIX_FIS.REINF_2055", {"ID_REINF_2055"}, true)
        .indexOn({"ID_REINF_2055"})
        .withSequence()
        .describe("R-2055: aquisição de um produtor por indicativo");

    // No sequence. The key admits one row per acquisition and suspension.
    c.add({"PELIX_FIS", "REINF_2055_PROCESSO", TableRole::Module,
           {idCol("ID_REINF_2055_AQUISICAO").required(), idCol("ID_REINF_PROCESSO_SUSPENSAO").required(),
            moneyCol("VALOR_CONTRIB_SUSPENSA").byDefault("0"),
            moneyCol("VALOR_CONTRIB_SUSPENSA_GILRAT").byDefault("0"),
            moneyCol("VALOR_CONTRIB_SUSPENSA_SENAR").byDefault("0")}})
        .key({"ID_REINF_2055_AQUISICAO", "ID_REINF_PROCESSO_SUSPENSAO"})
        .references({"ID_REINF_2055_AQUISICAO"}, "PELIX_FIS.REINF_2055_AQUISICAO",
                    {"ID_REINF_2055_AQUISICAO"}, true)
        .references({"ID_REINF_PROCESSO_SUSPENSAO"}, "PELIX_FIS.REINF_PROCESSO_SUSPENSAO",
                    {"ID_REINF_PROCESSO_SUSPENSAO"})
        .describe("R-2055: contribuições suspensas de uma aquisição");

    // TIPO_INSCRICAO is coded 1 (CNPJ) or 4 (CNO), defaulting to 1.
    c.add({"PELIX_FIS", "REINF_2060", TableRole::Module,
           {idCol("ID_REINF_2060").required(), idCol("ID_REINF_APURACAO").required(),
            idCol("ID_REINF_EVENTO"), idCol("CODIGO_EMPRESA").required(),
            intCol("TIPO_INSCRICAO").required().byDefault("1").coded({{"1", "CNPJ"}, {"4", "CNO"}}),
            textCol("NUMERO_INSCRICAO", kCnpjWidth)}})
        .key({"ID_REINF_2060"})
        .references({"ID_REINF_APURACAO"}, "PELIX_FIS.REINF_APURACAO", {"ID_REINF_APURACAO"})
        .indexOn({"ID_REINF_APURACAO"})
        .indexOn({"ID_REINF_EVENTO"})
        .withSequence()
        .describe("R-2060: estabelecimento com receita sujeita à CPRB");

    // Cascades from REINF_2060. REINF_2060_PROCESSO and REINF_2060_AJUSTE both cascade from an
    // activity row.
    c.add({"PELIX_FIS", "REINF_2060_ATIVIDADE", TableRole::Module,
           {idCol("ID_REINF_2060_ATIVIDADE").required(), idCol("ID_REINF_2060").required(),
            textCol("CODIGO_ATIVIDADE_ECONOMICA", 8).required(),
            moneyCol("VALOR_RECEITA_ATIVIDADE").required().byDefault("0"),
            moneyCol("VALOR_CONTRIB_RECEITA_BRUTA").required().byDefault("0")}})
        .key({"ID_REINF_2060_ATIVIDADE"})
        .references({"ID_REINF_2060"}, "PELIX_FIS.REINF_2060", {"ID_REINF_2060"}, true)
        .indexOn({"ID_REINF_2060"})
        .withSequence()
        .describe("R-2060: receita de uma atividade econômica");

    // One suspended amount per row; a deleted activity takes its rows with it.
    c.add({"PELIX_FIS", "REINF_2060_PROCESSO", TableRole::Module,
           {idCol("ID_REINF_2060_PROCESSO").required(), idCol("ID_REINF_2060_ATIVIDADE").required(),
            idCol("ID_REINF_PROCESSO_SUSPENSAO").required(),
            moneyCol("VALOR_CONTRIBUICAO_SUSPENSA").byDefault("0")}})
        .key({"ID_REINF_2060_PROCESSO"})
        .references({"ID_REINF_2060_ATIVIDADE"}, "PELIX_FIS.REINF_2060_ATIVIDADE",
                    {"ID_REINF_2060_ATIVIDADE"}, true)
        .references({"ID_REINF_PROCESSO_SUSPENSAO"}, "PELIX_FIS.REINF_PROCESSO_SUSPENSAO",
                    {"ID_REINF_PROCESSO_SUSPENSAO"})
        .indexOn({"ID_REINF_2060_ATIVIDADE"})
        .withSequence()
        .describe("R-2060: CPRB suspensa por processo");

    // TIPO_AJUSTE is 0 for a reduction and 1 for an increase. DATA_AJUSTE is a text column of 7
    // characters, not a date column.
    c.add({"PELIX_FIS", "REINF_2060_AJUSTE", TableRole::Module,
           {idCol("ID_REINF_2060_AJUSTE").required(), idCol("ID_REINF_2060_ATIVIDADE").required(),
            intCol("TIPO_AJUSTE").required().coded({{"0", "Ajuste de Redução"},
                                                    {"1", "Ajuste de Acréscimo"}}),
            intCol("CODIGO_AJUSTE").required(), moneyCol("VALOR_AJUSTE").required().byDefault("0"),
            textCol("DESCRICAO_AJUSTE", 20), textCol("DATA_AJUSTE", 7)}})
        .key({"ID_REINF_2060_AJUSTE"})
        .references({"ID_REINF_2060_ATIVIDADE"}, "PELIX_FIS.REINF_2060_ATIVIDADE",
                    {"ID_REINF_2060_ATIVIDADE"}, true)
        .indexOn({"ID_REINF_2060_ATIVIDADE"})
        .withSequence()
        .describe("R-2060: ajuste da base da CPRB");

    // Declares REINF_4010 and REINF_4020 from one shared column list. The key is named after the
    // table, e.g. "ID_REINF_4010". `pf` chooses between a single taxable income and IR pair, or
    // base and value pairs for five taxes. Keys, references, indexes and sequence are the same for
    // both.
    const auto payment = [&](const QString &table, bool pf) {
        std::vector<Column> cols = {
            idCol("ID_" + table).required(), idCol("ID_REINF_APURACAO").required(),
            idCol("ID_REINF_EVENTO"), idCol("CODIGO_EMPRESA").required(),
            idCol("CODIGO_TIPO_IMPOSTO").required(), idCol("SEQUENCIAL_NOTA_ENTRADA").required(),
            dateCol("DATA"), idCol("CODIGO_FORNECEDOR").required(),
            idCol("CODIGO_NATUREZA_RENDIMENTO"), moneyCol("VALOR_BRUTO").byDefault("0")};
        if (pf) {
            cols.push_back(moneyCol("RENDIMENTO_TRIBUTAVEL").byDefault("0"));
            cols.push_back(moneyCol("VALOR_IR").byDefault("0"));
        } else {
            // Each name yields two columns, so "IR" gives BASE_IR and VALOR_IR. Five names give
            // ten columns, in the order IR, AGREGADO, CSLL, COFINS, PIS_PASEP.
            for (const char *pair : {"IR", "AGREGADO", "CSLL", "COFINS", "PIS_PASEP"}) {
                cols.push_back(moneyCol(QStringLiteral("BASE_") + pair).byDefault("0"));
                cols.push_back(moneyCol(QStringLiteral("VALOR_") + pair).byDefault("0"));
            }
        }
        // The shared trailing columns are added after the variant ones, so they sit at different
        // positions in the two tables.
        cols.push_back(dateCol("DATA_ENCERRAMENTO"));
        cols.push_back(textCol("OBSERVACAO", kNoteWidth));
        c.add({"PELIX_FIS", table, TableRole::Module, std::move(cols)})
            .key({"ID_" + table})
            .references({"ID_REINF_APURACAO"}, "PELIX_FIS.REINF_APURACAO", {"ID_REINF_APURACAO"})
            .indexOn({"ID_REINF_APURACAO"})
            .indexOn({"ID_REINF_EVENTO"})
            .indexOn({"SEQUENCIAL_NOTA_ENTRADA"})
            .withSequence()
            .describe(pf ? "R-4010: pagamento a pessoa física por nota e imposto"
                         : "R-4020: pagamento a pessoa jurídica por nota e imposto");
    };
    payment("REINF_4010", true);
    payment("REINF_4020", false);

    // Like the payment tables, but with no supplier or note: the beneficiary is unidentified, so
    // only a description of the payment is kept.
    c.add({"PELIX_FIS", "REINF_4040", TableRole::Module,
           {idCol("ID_REINF_4040").required(), idCol("ID_REINF_APURACAO").required(),
            idCol("ID_REINF_EVENTO"), idCol("CODIGO_EMPRESA").required(),
            dateCol("DATA_FATO_GERADOR"), textCol("DESCRICAO_PAGAMENTO", kNoteWidth),
            idCol("CODIGO_NATUREZA_RENDIMENTO"), moneyCol("VALOR_LIQUIDO").byDefault("0"),
            moneyCol("VALOR_BASE_IR").byDefault("0"), moneyCol("VALOR_IR").byDefault("0"),
            dateCol("DATA_ENCERRAMENTO")}})
        .key({"ID_REINF_4040"})
        .references({"ID_REINF_APURACAO"}, "PELIX_FIS.REINF_APURACAO", {"ID_REINF_APURACAO"})
        .indexOn({"ID_REINF_APURACAO"})
        .indexOn({"ID_REINF_EVENTO"})
        .withSequence()
        .describe("R-4040: pagamento a beneficiário não identificado");

    // ID_ENTIDADE_FONTE_PAGADORA holds the paying source's entity id without a foreign key.
    c.add({"PELIX_FIS", "REINF_4080", TableRole::Module,
           {idCol("ID_REINF_4080").required(), idCol("ID_REINF_APURACAO").required(),
            idCol("ID_REINF_EVENTO"), idCol("CODIGO_EMPRESA").required(),
            dateCol("DATA_RECEBIMENTO"), idCol("ID_ENTIDADE_FONTE_PAGADORA"),
            idCol("CODIGO_NATUREZA_RENDIMENTO"), moneyCol("VALOR_BRUTO").byDefault("0"),
            moneyCol("VALOR_BASE_IR").byDefault("0"), moneyCol("VALOR_IR").byDefault("0"),
            textCol("OBSERVACAO", kNoteWidth)}})
        .key({"ID_REINF_4080"})
        .references({"ID_REINF_APURACAO"}, "PELIX_FIS.REINF_APURACAO", {"ID_REINF_APURACAO"})
        .indexOn({"ID_REINF_APURACAO"})
        .indexOn({"ID_REINF_EVENTO"})
        .withSequence()
        .describe("R-4080: retenção sofrida no recebimento de uma fonte pagadora");
}

// Session bookkeeping of the stand-in host.
void addSession(Catalog &c)
{
    // No key, so a NAME may repeat. Rows are found through the index on NAME, with the value in
    // either C_VALUE or N_VALUE.
    c.add({"PELIX", "PELIX_SESSION", TableRole::Session,
           {textCol("NAME", 100).required(), textCol("C_VALUE", 2000), numCol("N_VALUE")}})
        .indexOn({"NAME"})
        .describe("Parâmetros que o host entrega à biblioteca (linhas \"*BDE*\")");

    // One row per database user. Each NO_* flag defaults to 0.
    c.add({"PELIX", "PERMISSAO_SESSAO", TableRole::Session,
           {textCol("USUARIO", kUserWidth).required(),
            intCol("NO_INSERT").required().byDefault("0").coded(kZeroUm),
            intCol("NO_UPDATE").required().byDefault("0").coded(kZeroUm),
            intCol("NO_DELETE").required().byDefault("0").coded(kZeroUm)}})
        .key({"USUARIO"})
        .describe("Operações proibidas ao usuário do banco (lidas por PKG_PELIX.GET_NO_*)");

    // The key on VERSAO allows one row per version. install() writes one row, and inspect() reads
    // max(VERSAO) from this table.
    c.add({kMarkerSchema, kMarkerTable, TableRole::Session,
           {intCol("VERSAO").required(), dateTimeCol("DATA_INSTALACAO").required(),
            textCol("DESCRICAO", 100)}})
        .key({"VERSAO"})
        .describe("Versão do esquema instalada");
}

} // namespace

// Each factory passes through make(); only textCol takes a length, and every other type keeps
// length 0.
Column idCol(const QString &name) { return make(name, ColumnType::Id); }
Column intCol(const QString &name) { return make(name, ColumnType::Integer); }
Column numCol(const QString &name) { return make(name, ColumnType::Number); }
Column moneyCol(const QString &name) { return make(name, ColumnType::Money); }
Column textCol(const QString &name, int length) { return make(name, ColumnType::Text, length); }
Column memoCol(const QString &name) { return make(name, ColumnType::LargeText); }
Column dateCol(const QString &name) { return make(name, ColumnType::Date); }
Column dateTimeCol(const QString &name) { return make(name, ColumnType::DateTime); }
Column blobCol(const QString &name) { return make(name, ColumnType::Blob); }

// Linear, case-insensitive search; the first column whose name matches wins. Returns nullptr when
// none does, which insertRows() turns into an error.
const Column *Table::column(const QString &columnName) const
{
    for (const Column &c : columns) {
        if (c.name.compare(columnName, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

// Splits the qualified target, so "PELIX_FIS.EMPRESA" gives schema PELIX_FIS and table EMPRESA. It
// returns the table so the declaration can keep chaining. `cascade` is stored with the key.
Table &Table::references(const QStringList &cols, const QString &qualifiedTarget,
                         const QStringList &targetCols, bool cascade)
{
    const auto [s, t] = reinf::data::Dialect::splitQualified(qualifiedTarget);
    foreignKeys.push_back({cols, s, t, targetCols, cascade});
    return *this;
}

// Names indexes per table by position: NOTA_ENTRADA's three become IX_NOTA_ENTRADA_1, _2 and _3.
// Adding or reordering indexOn calls therefore renames the later ones.
Table &Table::indexOn(const QStringList &cols)
{
    indexes.push_back({QStringLiteral("IX_%1_%2").arg(name).arg(indexes.size() + 1), cols, false});
    return *this;
}

// Schema names in the order addSchema() received them.
QStringList Catalog::schemaNames() const
{
    QStringList out;
    for (const Schema &s : m_schemas)
        out << s.name;
    return out;
}

// Only tables with a non-empty sequence contribute, in declaration order, each under its qualified
// sequence name.
QStringList Catalog::sequences() const
{
    QStringList out;
    for (const Table &t : m_tables) {
        if (!t.sequence.isEmpty())
            out << t.qualifiedSequence();
    }
    return out;
}

// Compares the whole "SCHEMA.TABLE" name case-insensitively, so "pelix_fis.pais" finds
// PELIX_FIS.PAIS. Returns nullptr when no table matches.
const Table *Catalog::find(const QString &qualifiedName) const
{
    for (const Table &t : m_tables) {
        if (t.qualifiedName().compare(qualifiedName, Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

// The pointers point into m_tables. The catalogue that catalog() returns is const and never
// changes after it is built, so they stay valid.
std::vector<const Table *> Catalog::tablesOf(const QString &schema) const
{
    std::vector<const Table *> out;
    for (const Table &t : m_tables) {
        if (t.schema.compare(schema, Qt::CaseInsensitive) == 0)
            out.push_back(&t);
    }
    return out;
}

// Returns a reference to the stored table for chaining. A later add may reallocate the vector, so
// each chain must finish before the next add, as every declaration here does.
Table &Catalog::add(Table table)
{
    m_tables.push_back(std::move(table));
    return m_tables.back();
}

// Schemas are kept in call order, with no check for duplicate names.
void Catalog::addSchema(const QString &name, const QString &comment)
{
    m_schemas.push_back({name, comment});
}

// Built once, on the first call, with C++ guaranteeing a single initialisation even across
// threads. The schemas come first, then the session, host and module tables in that order. Each
// foreign key declared here names a table declared before it.
const Catalog &catalog()
{
    static const Catalog instance = [] {
        Catalog c;
        c.addSchema("PELIX", "Sessão, permissões e funções gerais do host");
        c.addSchema("PELIX_FIS", "Fiscal: empresas, tabelas EFD-Reinf do módulo, referências");
        c.addSchema("PELIX_MAT", "Materiais: fornecedores e notas de entrada");
        c.addSchema("PELIX_VEN", "Vendas: entidades (parceiros)");
        c.addSchema("PELIX_FIN", "Financeiro: cidades");
        c.addSchema("PELIX_NFE", "NF-e: parâmetros e certificado");
        c.addSchema("PELIX_PEC", "Pecuária: pecuaristas");
        c.addSchema("PELIX_RH", "Recursos humanos: funcionários");
        addSession(c);
        addHost(c);
        addModule(c);
        return c;
    }();
    return instance;
}

} // namespace reinf::database
