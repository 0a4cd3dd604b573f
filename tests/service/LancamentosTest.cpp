// The tabs' rows: each grid's post checks with the forms' messages, saving and re-reading rows,
// the nature of income of R-4010/R-4020 rows, the R-4040 base and the tabs' "Excluir" paths.
#include "ServiceFixture.h"

#include "platform/data/Field.h"
#include "platform/data/Query.h"
#include "reinf/service/Lancamentos.h"
#include "reinf/service/Pesquisas.h"
#include "reinf/service/Validacao.h"

#include "platform/core/Error.h"

#include <algorithm>
#include <map>
#include <set>

namespace reinf::service::test {
using data::variantToInt64;
namespace {

// Fixture for the grids' rows: every test gets its own open assessment and builds rows through
// Lancamentos, so helpers and tests work on the same stored data.
class LancamentosTest : public ServiceTest {
protected:
    // Runs after the base fixture is set up, so svc() and demo() can be used here; each test
    // starts from a fresh assessment of the main company for January 2024.
    void SetUp() override
    {
        ServiceTest::SetUp();
        // Every row built by the tests hangs from this assessment, and its January 2024 period is
        // what the date checks below measure against.
        m_id = svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1), complemento());
    }
    // Each call builds a new Lancamentos over the fixture's database, so callers can take one per
    // loop or per helper without sharing state in the object.
    Lancamentos lanc() { return Lancamentos(db()); }

    // A row of `grade` that passes every check; its parents are stored.
    Registro valido(Grade grade)
    {
        // The helper recurses: a child grid first saves a full chain of valid parents and then
        // builds its own row on the newest parent's key.
        Lancamentos l = lanc();
        // Saves a valid row of `g` and returns its primary key, looked up through chave(). For
        // example, building an R2050Processo row stores a fresh R2050 row and a fresh
        // R2050Comercializacao row first, on every call.
        const auto salvo = [&](Grade g) { return variantToInt64(l.salvar(g, valido(g)).value(chave(g))); };
        Registro r;
        switch (grade) {
        case Grade::R2050:
            // Top-level grids hang from the assessment itself; child grids pass their parent's key
            // to novo() instead.
            r = l.novo(grade, m_id);
            r["CODIGO_EMPRESA"] = demo().kFilial;
            break;
        case Grade::R2050Comercializacao:
            r = l.novo(grade, salvo(Grade::R2050));
            r["INDICATIVO_COMERCIALIZACAO"] = 1;
            r["VALOR_RECEITA_BRUTA"] = "1000.00";
            break;
        case Grade::R2050Processo:
            r = l.novo(grade, salvo(Grade::R2050Comercializacao));
            r["ID_REINF_PROCESSO_SUSPENSAO"] = demo().suspensaoLiminar;
            r["VALOR_CONTRIB_SUSPENSA"] = "-1.00";   // any non-zero value passes
            break;
        case Grade::R2060:
            r = l.novo(grade, m_id);
            r["CODIGO_EMPRESA"] = demo().kMatriz;
            break;
        case Grade::R2060Atividade:
            r = l.novo(grade, salvo(Grade::R2060));
            r["CODIGO_ATIVIDADE_ECONOMICA"] = "30059090";
            r["VALOR_RECEITA_ATIVIDADE"] = "1000.00";
            r["VALOR_CONTRIB_RECEITA_BRUTA"] = "25.00";
            break;
        case Grade::R2060Ajuste:
            r = l.novo(grade, salvo(Grade::R2060Atividade));
            r["TIPO_AJUSTE"] = 1;
            r["CODIGO_AJUSTE"] = 6;
            r["VALOR_AJUSTE"] = "100.00";
            r["DESCRICAO_AJUSTE"] = "AJUSTE";
            break;
        case Grade::R2060Processo:
            r = l.novo(grade, salvo(Grade::R2060Atividade));
            r["ID_REINF_PROCESSO_SUSPENSAO"] = demo().suspensaoLiminar;
            r["VALOR_CONTRIBUICAO_SUSPENSA"] = 0;   // zero passes here
            break;
        case Grade::R4040:
            r = l.novo(grade, m_id);
            r["CODIGO_EMPRESA"] = demo().kMatriz;
            // The base check of the R-4040 grid admits this nature, so the table below can swap it
            // for natures of other groups.
            r["CODIGO_NATUREZA_RENDIMENTO"] = 19009;
            r["DATA_FATO_GERADOR"] = QDate(2024, 1, 5);
            // Net 65.00 over base 100.00 is the ratio that baseIrR4040 applies, so this row's
            // amounts agree with each other.
            r["VALOR_LIQUIDO"] = "65.00";
            r["VALOR_BASE_IR"] = "100.00";
            r["VALOR_IR"] = "35.00";
            r["DESCRICAO_PAGAMENTO"] = "BRINDES";
            break;
        case Grade::R4080:
            r = l.novo(grade, m_id);
            r["CODIGO_EMPRESA"] = demo().kMatriz;
            // The paying source is given by this code. The save test shows it stored as the
            // partner id demo().kFontePagadora.
            r["CODIGO_ENTIDADE"] = 501;
            r["CODIGO_NATUREZA_RENDIMENTO"] = 20010;
            r["DATA_RECEBIMENTO"] = QDate(2024, 1, 15);
            r["VALOR_BRUTO"] = "1000.00";
            r["VALOR_BASE_IR"] = "1000.00";
            r["VALOR_IR"] = "15.00";
            break;
        default:
            // Grids with no case here, such as R2010, R2055, R4010 and R4020, get an empty row,
            // and the test fails.
            ADD_FAILURE() << "no valid row for this grid";
        }
        return r;
    }
    // Maps a grid to its primary-key column. The list is searched one entry at a time, and grids
    // not listed, such as the process and adjustment grids, yield an empty string.
    static QString chave(Grade g)
    {
        const std::pair<Grade, const char *> chaves[] = {
            {Grade::R2050, "ID_REINF_2050"}, {Grade::R2050Comercializacao, "ID_REINF_2050_COMERCIALIZACAO"},
            {Grade::R2060, "ID_REINF_2060"}, {Grade::R2060Atividade, "ID_REINF_2060_ATIVIDADE"},
            {Grade::R4040, "ID_REINF_4040"}, {Grade::R4080, "ID_REINF_4080"},
            {Grade::R4010, "ID_REINF_4010"}, {Grade::R4020, "ID_REINF_4020"}};
        for (const auto &[g2, c] : chaves)
            if (g2 == g)
                return QLatin1String(c);
        return {};
    }
    // "message|caption|control" of the check that refuses `r`; empty when all pass.
    QString recusa(Grade g, const Registro &r, bool permite = true)
    {
        // `permite` is passed straight to validar. With it false, a row is refused as already
        // sent, whatever its fields hold.
        try {
            lanc().validar(g, r, permite);
        } catch (const ErroValidacao &e) {
            // The caption may be empty, as in the R-4040 and R-4080 checks, which gives
            // "message||control". The control may be empty too, giving "message|caption|".
            return e.message() + u'|' + e.titulo() + u'|' + e.campo();
        }
        return {};
    }

    // Key of the assessment made in SetUp; zero until SetUp runs.
    qint64 m_id = 0;
};

// One post check: which column to overwrite in a grid's valid row, and the refusal expected from
// it.
struct Caso {
    Grade grade;
    const char *coluna;   // null: the row as it is
    QVariant valor;       // invalid: blank
    // Passed to validar as its permission flag; only the sent-row case sets it false.
    bool permite;
    const char *esperado; // "message|caption|control"; empty: accepted
};

TEST_P(LancamentosTest, EachGridsPostChecksGiveTheFormsMessages)
{
    // A default QVariant is invalid; written into a column, it stands for a field the user left
    // blank.
    const QVariant branco;
    // The cases also pin limits. R-4040 fact dates of 2024-01-31 23:59:59 pass while 2023-12-31
    // and 2024-02-01 fail. A zero suspended value fails for R-2050 but passes for R-2060, where
    // only blank fails. Nature 12052 passes for R-4040 though it is outside group 19.
    const Caso casos[] = {
        {Grade::R2050, "VALOR_CONTRIBUICAO", branco, true,
         "Não foi informado o valor da contribuição previdenciária|Comercialização da Produção|edtContribPrevidenciaria"},
        {Grade::R2050, "VALOR_CONTRIBUICAO_GILRAT", branco, true,
         "Não foi informado o valor da contribuição GILRAT|Comercialização da Produção|edtContribGILRAT"},
        {Grade::R2050, "VALOR_CONTRIBUICAO_SENAR", branco, true,
         "Não foi informado o valor da contribuição SENAR|Comercialização da Produção|edtContribSENAR"},
        {Grade::R2050, "CODIGO_EMPRESA", branco, true,
         "Não foi informada a empresa que comercializou a produção!|Comercialização da Produção|edtEmpresa"},
        {Grade::R2050, "CODIGO_EMPRESA", 3, true,
         "Não foi encontrada a empresa informada!|Informações do estabelecimento|edtEmpresa"},
        {Grade::R2050Comercializacao, nullptr, branco, false,
         "Não é permitido alterar registros que já foram enviados a Receita|Comercialização da Produção|"},
        {Grade::R2050Comercializacao, "INDICATIVO_COMERCIALIZACAO", branco, true,
         "Não foi informado o indicativo de comercialização|Comercialização da Produção|edtIndicador"},
        {Grade::R2050Comercializacao, "VALOR_RECEITA_BRUTA", branco, true,
         "Não foi informado o valor da receita bruta|Comercialização da Produção|edtValorComercializacao"},
        {Grade::R2050Processo, "ID_REINF_PROCESSO_SUSPENSAO", branco, true,
         "Não é foi informado o indicativo de suspensão|Comercialização da Produção|DESCRICAO_INDICATIVO_SUSPENSAO"},
        {Grade::R2050Processo, "VALOR_CONTRIB_SUSPENSA", 0, true,
         "Deve ser informado valor em ao menos um dos campos de valores suspensos|Comercialização da Produção|"
         "VALOR_CONTRIB_SUSPENSA"},
        {Grade::R2060, "TIPO_INSCRICAO", branco, true,
         "Não foi informado tipo de inscrição do estabelecimento|CPRB|cmbTipoInscricao"},
        {Grade::R2060, "CODIGO_EMPRESA", branco, true,
         "Não foi informada a empresa que auferiu a receita bruta!|Comercialização da Produção|edtEmpresa"},
        {Grade::R2060Atividade, "CODIGO_ATIVIDADE_ECONOMICA", branco, true,
         "Não foi informado o código de atividade economica|CPRB|edtAtividadeEconomica"},
        {Grade::R2060Atividade, "VALOR_RECEITA_ATIVIDADE", branco, true,
         "Não foi informado o valor da receita da atividade|CPRB|edtReceitaAtividade"},
        {Grade::R2060Atividade, "VALOR_CONTRIB_RECEITA_BRUTA", branco, true,
         "Não foi informado o valor da CPRB|CPRB|edtValorCPRB"},
        {Grade::R2060Ajuste, "CODIGO_AJUSTE", branco, true,
         "Não foi informado ajuste de suspensão|CPRB - Atividades|CODIGO_AJUSTE_DESCRICAO"},
        {Grade::R2060Ajuste, "TIPO_AJUSTE", branco, true,
         "Não foi informado o tipo de ajuste de suspensão|CPRB - Atividades|TIPO_AJUSTE"},
        {Grade::R2060Ajuste, "VALOR_AJUSTE", branco, true,
         "Não foi informado o valor do ajuste de suspensão|CPRB - Atividades|VALOR_AJUSTE"},
        {Grade::R2060Ajuste, "DESCRICAO_AJUSTE", QStringLiteral("  "), true,
         "Não foi informado a descrição resumida do ajuste de suspensão|CPRB - Atividades|DESCRICAO_AJUSTE"},
        {Grade::R2060Processo, "ID_REINF_PROCESSO_SUSPENSAO", branco, true,
         "Não é foi informado o indicativo de suspensão|CPRB - Atividades|DESCRICAO_INDICATIVO_SUSPENSAO"},
        {Grade::R2060Processo, "VALOR_CONTRIBUICAO_SUSPENSA", branco, true,
         "Deve ser informado valor da contribuição suspensa|CPRB - Atividades|VALOR_CONTRIBUICAO_SUSPENSA"},
        {Grade::R4040, "CODIGO_EMPRESA", branco, true, "Atenção! O Campo Empresa Deve ser informado!||Edit_CodigoEmpresa"},
        {Grade::R4040, "CODIGO_NATUREZA_RENDIMENTO", branco, true,
         "Atenção! O Campo Natureza Rendimento Deve ser informado!||Edit_CodigoNaturezaRendimento"},
        {Grade::R4040, "DATA_FATO_GERADOR", branco, true,
         "Atenção! O Campo Data Fato Gerador Deve ser informado!||Edt_DataRecebimento"},
        {Grade::R4040, "DATA_FATO_GERADOR", QDate(2024, 2, 1), true,
         "Atenção! A Data Fato Gerador deve estar compreendida no período de apuração.!||Edt_DataRecebimento"},
        {Grade::R4040, "DATA_FATO_GERADOR", QDate(2023, 12, 31), true,
         "Atenção! A Data Fato Gerador deve estar compreendida no período de apuração.!||Edt_DataRecebimento"},
        {Grade::R4040, "DATA_FATO_GERADOR", QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59)), true, ""},
        {Grade::R4040, "VALOR_LIQUIDO", branco, true, "Atenção! O Campo Valor Líquido Deve ser informado!||Edt_ValorLiquido"},
        {Grade::R4040, "VALOR_LIQUIDO", 0, true, "Atenção! O Campo Valor Líquido Deve ser maior que zero!||Edt_ValorLiquido"},
        {Grade::R4040, "VALOR_BASE_IR", branco, true, "Atenção! O Campo Valor Base IR Deve ser informado!||Edit_ValorBaseIR"},
        {Grade::R4040, "VALOR_BASE_IR", "-0.01", true,
         "Atenção! O Campo Valor Base IR Deve ser maior que zero!||Edit_ValorBaseIR"},
        {Grade::R4040, "VALOR_IR", branco, true, "Atenção! O Campo Valor IR Deve ser informado!||Edit_ValorIR"},
        {Grade::R4040, "VALOR_IR", 0, true, "Atenção! O Campo Valor IR Deve ser maior que zero!||Edit_ValorIR"},
        {Grade::R4040, "DESCRICAO_PAGAMENTO", branco, true,
         "Atenção! O Campo Descrição Pagamento Deve ser informado!||Memo_DescricaoPagamento"},
        {Grade::R4040, "DATA_ENCERRAMENTO", QDate(2023, 12, 31), true,
         "Atenção! O Campo Data Escrituração Contábil deve estar compreendida no Período da Apuração!||edtDataEncerramento"},
        {Grade::R4040, "DATA_ENCERRAMENTO", QDate(2024, 1, 31), true, ""},
        {Grade::R4040, "CODIGO_EMPRESA", 3, true, "Atenção! Empresa 3 inválida ou não cadastrada.||Edit_CodigoEmpresa"},
        {Grade::R4040, "CODIGO_NATUREZA_RENDIMENTO", 99999, true,
         "Atenção! Código Natureza Rendimento 99999 inválido ou não cadastrado.||Edit_CodigoNaturezaRendimento"},
        {Grade::R4040, "CODIGO_NATUREZA_RENDIMENTO", 20010, true,
         "Atenção! A Natureza informada para este evento não pertente ao Grupo 19 - Pagamento a Beneficiário não "
         "Identificado – Retenção no recebimento!||Edit_CodigoNaturezaRendimento"},
        {Grade::R4040, "CODIGO_NATUREZA_RENDIMENTO", 12052, true, ""},
        {Grade::R4080, "CODIGO_EMPRESA", branco, true, "Atenção! O Campo Empresa Deve ser informado!||Edit_CodigoEmpresa"},
        {Grade::R4080, "CODIGO_ENTIDADE", branco, true,
         "Atenção! O Campo Fonte Pagadora Deve ser informado!||Edit_CodigoEntidade"},
        {Grade::R4080, "CODIGO_NATUREZA_RENDIMENTO", branco, true,
         "Atenção! O Campo Natureza Rendimento Deve ser informado!||Edit_CodigoNaturezaRendimento"},
        {Grade::R4080, "DATA_RECEBIMENTO", branco, true,
         "Atenção! O Campo Data Recebimento Deve ser informado!||Edt_DataRecebimento"},
        {Grade::R4080, "DATA_RECEBIMENTO", QDate(2024, 2, 1), true,
         "Atenção! A Data do Recebimento deve estar compreendida no período de apuração.!||Edt_DataRecebimento"},
        {Grade::R4080, "VALOR_BRUTO", branco, true, "Atenção! O Campo Valor Bruto Deve ser informado!||Edt_ValorBruto"},
        {Grade::R4080, "VALOR_BRUTO", 0, true, "Atenção! O Campo Valor Bruto Deve ser maior que zero!||Edt_ValorBruto"},
        {Grade::R4080, "VALOR_BASE_IR", 0, true,
         "Atenção! O Campo Valor Base IR Deve ser maior que zero!||Edit_ValorBaseIR"},
        {Grade::R4080, "VALOR_IR", branco, true, "Atenção! O Campo Valor IR Deve ser informado!||Edit_ValorIR"},
        {Grade::R4080, "CODIGO_ENTIDADE", 999, true,
         "Atenção! Fonte Pagadora 999 inválida ou não cadastrada.||Edit_CodigoEntidade"},
        {Grade::R4080, "CODIGO_ENTIDADE", 601, true,
         "Atenção! Fonte Pagadora \"ANA PAULA RESPONSAVEL\" não é do tipo Pessoa Jurídica!||Edit_CodigoEntidade"},
        {Grade::R4080, "CODIGO_ENTIDADE", 502, true,
         "Atenção! Fonte Pagadora \"FONTE INATIVA LTDA\" Inativa!||Edit_CodigoEntidade"},
        {Grade::R4080, "CODIGO_NATUREZA_RENDIMENTO", 19009, true,
         "Atenção! A Natureza informada para este evento não pertente ao Grupo 20 - Rendimentos a Pessoa Jurídica – "
         "Retenção no recebimento!||Edit_CodigoNaturezaRendimento"},
    };
    // The unchanged valid row of every grid must pass first; otherwise each refusal below could
    // come from some other field.
    for (const Grade g : {Grade::R2050, Grade::R2050Comercializacao, Grade::R2050Processo, Grade::R2060,
                          Grade::R2060Atividade, Grade::R2060Ajuste, Grade::R2060Processo, Grade::R4040, Grade::R4080})
        EXPECT_EQ(recusa(g, valido(g)), QString()) << "the valid row of grid " << static_cast<int>(g);
    // Each case starts from a new valid row, so one case's change never carries over; each call
    // also stores a new set of parent rows.
    for (const Caso &c : casos) {
        // An invalid QVariant prints as an empty string, so blank cases show as "COLUMN = ".
        SCOPED_TRACE(std::string(c.coluna ? c.coluna : "(row)") + " = " + c.valor.toString().toStdString());
        Registro r = valido(c.grade);
        // A null column leaves the row as valido built it, so only the `permite` flag differs.
        if (c.coluna)
            r[QLatin1String(c.coluna)] = c.valor;
        // The expected texts hold accented characters, hence the UTF-8 conversion before
        // comparing.
        EXPECT_EQ(recusa(c.grade, r, c.permite), QString::fromUtf8(c.esperado));
    }
}

TEST_P(LancamentosTest, SavedRowsAreReadBackWithTheirTotals)
{
    Lancamentos l = lanc();
    // salvar returns the row as stored, with derived columns such as the inscription description
    // and the event status.
    Registro estab = l.salvar(Grade::R2060, valido(Grade::R2060));
    const qint64 id2060 = variantToInt64(estab.value("ID_REINF_2060"));
    EXPECT_EQ(estab.value("TIPO_INSCRICAO_DESCRICAO").toString(), "CNPJ");
    // "NE" is what a row reads when no event is linked to it.
    EXPECT_EQ(estab.value("SITUACAO_RFB").toString(), "NE") << "no event yet";

    // novo takes the parent's key, here the establishment just saved.
    Registro atividade = l.novo(Grade::R2060Atividade, id2060);
    atividade["CODIGO_ATIVIDADE_ECONOMICA"] = "30059090";
    atividade["VALOR_RECEITA_ATIVIDADE"] = "1000.00";
    atividade["VALOR_CONTRIB_RECEITA_BRUTA"] = "25.00";
    const qint64 idAtividade = variantToInt64(l.salvar(Grade::R2060Atividade, atividade).value("ID_REINF_2060_ATIVIDADE"));
    // Adjustment type 1 counts as an addition (100.00) and type 0 as an exclusion (40.00); the
    // totals below depend on this split.
    for (const auto &[tipo, valor] : {std::pair{1, "100.00"}, std::pair{0, "40.00"}}) {
        Registro aj = l.novo(Grade::R2060Ajuste, idAtividade);
        // novo fills the adjustment date from the assessment's period, written as year-month.
        EXPECT_EQ(aj.value("DATA_AJUSTE").toString(), "2024-01") << "the assessment's period";
        aj["TIPO_AJUSTE"] = tipo;
        aj["CODIGO_AJUSTE"] = 6;
        aj["VALOR_AJUSTE"] = valor;
        aj["DESCRICAO_AJUSTE"] = "AJUSTE";
        l.salvar(Grade::R2060Ajuste, aj);
    }
    // An entry without suspension (indicator 92) is listed but left out of the suspended total.
    for (const qint64 suspensao : {demo().suspensaoLiminar, demo().suspensaoSem}) {
        Registro p = l.novo(Grade::R2060Processo, idAtividade);
        p["ID_REINF_PROCESSO_SUSPENSAO"] = suspensao;
        p["VALOR_CONTRIBUICAO_SUSPENSA"] = "5.00";
        l.salvar(Grade::R2060Processo, p);
    }
    // Both process entries are listed, including the one without suspension.
    EXPECT_EQ(l.linhas(Grade::R2060Processo, idAtividade).size(), 2u);
    const Registro lida = l.linha(Grade::R2060Atividade, idAtividade);
    // The activity row read back carries the sums of its children: 40.00 excluded and 100.00
    // added.
    EXPECT_EQ(data::Field({}, lida.value("VALOR_AJUSTE_EXCLUSOES")).asMoney(), Money::fromCents(4000));
    EXPECT_EQ(data::Field({}, lida.value("VALOR_AJUSTE_ADICOES")).asMoney(), Money::fromCents(10000));
    // The CPRB base is revenue plus additions minus exclusions: 1000.00 + 100.00 − 40.00 =
    // 1060.00.
    EXPECT_EQ(data::Field({}, lida.value("BASE_CALCULO_CPRB")).asMoney(), Money::fromCents(106000));
    // Two entries of 5.00 each, yet only the one with suspension counts, so the total is 5.00.
    EXPECT_EQ(data::Field({}, lida.value("VALOR_CONTRIBUICAO_SUSPENSA")).asMoney(), Money::fromCents(500));
    const Registro total = l.linha(Grade::R2060, id2060);
    // The establishment row sums its activities: the one activity's 40.00 exclusion becomes the
    // reduction, and its 1000.00 revenue the total.
    EXPECT_EQ(data::Field({}, total.value("AJUSTE_REDUCAO")).asMoney(), Money::fromCents(4000));
    EXPECT_EQ(data::Field({}, total.value("VALOR_RECEITA_ATIVIDADE")).asMoney(), Money::fromCents(100000));

    // Alter, then remove the establishment with its children.
    atividade = l.linha(Grade::R2060Atividade, idAtividade);
    // The amount is given as text and must come back exact to the cent: "2000.10" is 200010 cents.
    atividade["VALOR_RECEITA_ATIVIDADE"] = "2000.10";
    EXPECT_EQ(data::Field({}, l.salvar(Grade::R2060Atividade, atividade).value("VALOR_RECEITA_ATIVIDADE")).asMoney(),
              Money::fromCents(200010));
    // Removing the establishment also removes its activities and their adjustments; the count
    // below covers the whole adjustment table.
    l.excluir(Grade::R2060, id2060);
    EXPECT_TRUE(l.linhas(Grade::R2060, m_id).empty());
    EXPECT_EQ(contar("select count(*) from pelix_fis.reinf_2060_ajuste"), 0);

    // R-4080: the paying source is stored by its partner id; R-4040 rows keep their amounts.
    const Registro r4080 = l.salvar(Grade::R4080, valido(Grade::R4080));
    // The entity code 501 in the valid row comes back as the paying source's partner id, with the
    // partner's name joined in.
    EXPECT_EQ(variantToInt64(r4080.value("ID_ENTIDADE_FONTE_PAGADORA")), demo().kFontePagadora);
    EXPECT_EQ(r4080.value("NOME").toString(), "BANCO EXEMPLO S.A.");
    const Registro r4040 = l.salvar(Grade::R4040, valido(Grade::R4040));
    // The stored base is the 100.00 that was given; saving does not recompute it.
    EXPECT_EQ(data::Field({}, r4040.value("VALOR_BASE_IR")).asMoney(), Money::fromCents(10000));
    EXPECT_EQ(l.linhas(Grade::R4040, m_id).size(), 1u);
}

TEST_P(LancamentosTest, SentRowsAndClosedAssessmentsAreNotChanged)
{
    Lancamentos l = lanc();
    // The row is stored while the assessment is still open, so the refusals below can only come
    // from closing and from the event.
    const Registro r = l.salvar(Grade::R4040, valido(Grade::R4040));
    const qint64 chave = variantToInt64(r.value("ID_REINF_4040"));
    // The same refusal text is expected from both the closed assessment and the authorised event.
    const QString recusa = QStringLiteral("Não é permitido alterar registros que já foram enviados a Receita");

    svc().fechar(m_id);   // closing links the row to an R-4040 event
    // Removing a row of a closed assessment must throw ErroValidacao; reaching the next line means
    // the row went.
    try {
        l.excluir(Grade::R4040, chave);
        ADD_FAILURE() << "a closed assessment's row was removed";
    } catch (const ErroValidacao &e) {
        EXPECT_EQ(e.message(), recusa);
    }
    // Reopening the assessment by SQL and marking the row's event authorised ("A") leaves the
    // event as the only ground for the next refusal.
    db().execute("update pelix_fis.reinf_apuracao set situacao = 'AB' where id_reinf_apuracao = :id", {{"id", m_id}});
    db().execute("update pelix_fis.reinf_evento set situacao_rfb = 'A' where id_reinf_evento ="
                 " (select id_reinf_evento from pelix_fis.reinf_4040 where id_reinf_4040 = :k)",
                 {{"k", chave}});
    // linha reads SITUACAO_RFB from the linked event, so the update above shows up on the row.
    EXPECT_EQ(l.linha(Grade::R4040, chave).value("SITUACAO_RFB").toString(), "A");
    Registro mudado = l.linha(Grade::R4040, chave);
    mudado["VALOR_IR"] = "36.00";
    // Saving an altered row whose event is authorised must throw as well.
    try {
        l.salvar(Grade::R4040, mudado);
        ADD_FAILURE() << "an authorised row was changed";
    } catch (const ErroValidacao &e) {
        EXPECT_EQ(e.message(), recusa);
    }
    // The refused save left the stored tax at the valid row's 35.00.
    EXPECT_EQ(data::Field({}, l.linha(Grade::R4040, chave).value("VALOR_IR")).asMoney(), Money::fromCents(3500));
}

TEST_P(LancamentosTest, NatureOfIncomeOfAnR4010RowFillsItsTaxes)
{
    // Generating the R-4010 rows fills the grid from the demo month's invoices; the test then
    // works on the first row.
    svc().apurar(m_id, TipoApuracao::R4010);
    Lancamentos l = lanc();
    const std::vector<Registro> linhas = l.linhas(Grade::R4010, m_id);
    ASSERT_FALSE(linhas.empty());
    const Registro r = linhas.front();
    const qint64 chave = variantToInt64(r.value("ID_REINF_4010"));
    const qint64 tipo = variantToInt64(r.value("CODIGO_TIPO_IMPOSTO"));
    // The refusal names the row's own tax description, so the expected text is built from the row.
    const QString naoPermitida = QStringLiteral("Natureza não permitida para o Imposto %1!").arg(r.value("IMPOSTO_DESCRICAO").toString());
    // A nature the row's tax type admits, one it does not, and one for legal entities only.
    const QVariantMap p{{"t", tipo}};
    // The smallest active nature linked to this tax type, with an IR tribute and a declarant other
    // than PJ. Because of SQL's `<>`, natures with a null declarant are left out too.
    const qint64 admitida = contar("select min(n.codigo_natureza_rendimento) from pelix_fis.natureza_rendimentos n"
                                   " join pelix_fis.natureza_rendimentos_impostos i on i.codigo_natureza_rendimento ="
                                   " n.codigo_natureza_rendimento where i.codigo_tipo_imposto = :t and n.ativa = 1"
                                   " and n.declarante <> 'PJ' and n.tributo like '%IR%'",
                                   p);
    // The smallest active nature not linked to this tax type. 12052 is skipped because it is
    // accepted whatever the links say.
    const qint64 semTipo = contar("select min(n.codigo_natureza_rendimento) from pelix_fis.natureza_rendimentos n"
                                  " where n.ativa = 1 and n.codigo_natureza_rendimento <> 12052 and not exists (select 1"
                                  " from pelix_fis.natureza_rendimentos_impostos i where i.codigo_natureza_rendimento ="
                                  " n.codigo_natureza_rendimento and i.codigo_tipo_imposto = :t)",
                                  p);
    // A nature linked to the tax type but declared only for PJ. When the query finds none, the
    // case below falls back to the invalid code 99999.
    const qint64 soPj = contar("select min(n.codigo_natureza_rendimento) from pelix_fis.natureza_rendimentos n"
                               " join pelix_fis.natureza_rendimentos_impostos i on i.codigo_natureza_rendimento ="
                               " n.codigo_natureza_rendimento where i.codigo_tipo_imposto = :t and n.ativa = 1"
                               " and n.declarante = 'PJ'",
                               p);
    // Without these two natures the accepted and refused cases would not test anything.
    ASSERT_GT(admitida, 0);
    ASSERT_GT(semTipo, 0);
    // The cases run one after another on the same row. Refused codes, a non-numeric code and the
    // empty code must each leave the row cleared, while 12052 and the admitted nature fill it.
    const struct {
        QString codigo;
        QString mensagem;   // empty: accepted
    } casos[] = {
        {QStringLiteral("99999"), QStringLiteral("Código Natureza Rendimento 99999 inválido ou não cadastrado.")},
        {QStringLiteral("abc"), QStringLiteral("Código Natureza Rendimento abc inválido ou não cadastrado.")},
        {QString::number(semTipo), naoPermitida},
        {soPj > 0 ? QString::number(soPj) : QStringLiteral("99999"),
         soPj > 0 ? naoPermitida : QStringLiteral("Código Natureza Rendimento 99999 inválido ou não cadastrado.")},
        {QStringLiteral("12052"), {}},
        {QString::number(admitida), {}},
        {QString(), {}},
    };
    // The IR expected after a nature is accepted: the tax credited on the row's own invoice line
    // for its tax type.
    const Money ir = data::Field({}, db().scalar("select imposto_creditado from pelix_mat.tributacao_entrada where"
                                                 " sequencial_nota_entrada = :n and codigo_tipo_imposto = :t",
                                                 {{"n", r.value("SEQUENCIAL_NOTA_ENTRADA")}, {"t", tipo}}))
                         .asMoney();
    for (const auto &c : casos) {
        SCOPED_TRACE(c.codigo.toStdString());
        QString mensagem;
        try {
            // informarNatureza throws ErroValidacao for a refused code; the message stays empty
            // when it is accepted.
            l.informarNatureza(Grade::R4010, chave, c.codigo);
        } catch (const ErroValidacao &e) {
            mensagem = e.message();
        }
        EXPECT_EQ(mensagem, c.mensagem);
        const Registro depois = l.linha(Grade::R4010, chave);
        const Money valorIr = data::Field({}, depois.value("VALOR_IR")).asMoney();
        // A refused code and an empty code both end with no nature and zero IR; an accepted code
        // stores the code and the invoice's IR.
        if (!c.mensagem.isEmpty() || c.codigo.isEmpty()) {
            EXPECT_TRUE(depois.value("CODIGO_NATUREZA_RENDIMENTO").isNull()) << "a refused or empty code clears the row";
            EXPECT_TRUE(valorIr.isZero());
        } else {
            EXPECT_EQ(variantToInt64(depois.value("CODIGO_NATUREZA_RENDIMENTO")), c.codigo.toLongLong());
            EXPECT_EQ(valorIr, ir) << "the invoice's IR line";
        }
    }
    // The bookkeeping date may be the period's last day, not the next month's first.
    Registro d = l.linha(Grade::R4010, chave);
    // The last day of the period is accepted for the bookkeeping date, and the row is saved with
    // it.
    d["DATA_ENCERRAMENTO"] = QDate(2024, 1, 31);
    EXPECT_NO_THROW(l.salvar(Grade::R4010, d));
    // One day later falls outside the period and is refused through the checks alone, without
    // saving.
    d["DATA_ENCERRAMENTO"] = QDate(2024, 2, 1);
    EXPECT_EQ(recusa(Grade::R4010, d),
              "Atenção! O Campo Data Escrituração Contábil deverá ser uma data igual ou anterior ao Período da Apuração!||"
              "DATA_ENCERRAMENTO");
}

TEST_P(LancamentosTest, NatureOfIncomeOfAnR4020RowFillsTheWithholdingsOfItsTaxLine)
{
    // Same flow as R-4010, but the row stands for a legal entity, so natures of individuals are
    // refused.
    svc().apurar(m_id, TipoApuracao::R4020);
    Lancamentos l = lanc();
    const std::vector<Registro> linhas = l.linhas(Grade::R4020, m_id);
    ASSERT_FALSE(linhas.empty());
    const Registro r = linhas.front();
    const qint64 chave = variantToInt64(r.value("ID_REINF_4020"));
    const QVariantMap p{{"t", r.value("CODIGO_TIPO_IMPOSTO")}};
    // coalesce counts a null declarant as "A", so such natures stay admissible; only PF-only
    // natures are excluded.
    const qint64 admitida = contar("select min(n.codigo_natureza_rendimento) from pelix_fis.natureza_rendimentos n"
                                   " join pelix_fis.natureza_rendimentos_impostos i on i.codigo_natureza_rendimento ="
                                   " n.codigo_natureza_rendimento where i.codigo_tipo_imposto = :t and n.ativa = 1"
                                   " and coalesce(n.declarante, 'A') <> 'PF'",
                                   p);
    // Any active PF nature will do; it does not need to be linked to the row's tax type.
    const qint64 soPf = contar("select min(n.codigo_natureza_rendimento) from pelix_fis.natureza_rendimentos n"
                               " where n.ativa = 1 and n.declarante = 'PF'");
    ASSERT_GT(admitida, 0);
    ASSERT_GT(soPf, 0);
    try {
        // The refusal must come before anything is written; reaching the next line means the PF
        // nature was accepted.
        l.informarNatureza(Grade::R4020, chave, QString::number(soPf));
        ADD_FAILURE() << "a nature of individuals was accepted for a legal entity";
    } catch (const ErroValidacao &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Natureza não permitida para o Imposto %1!").arg(r.value("IMPOSTO_DESCRICAO").toString()));
    }
    l.informarNatureza(Grade::R4020, chave, QString::number(admitida));
    const Registro depois = l.linha(Grade::R4020, chave);
    // The five withholding columns are summed, so whichever one the tax type fills, the total must
    // match the invoice's tax line.
    Money soma;
    for (const char *c : {"VALOR_IR", "VALOR_AGREGADO", "VALOR_CSLL", "VALOR_COFINS", "VALOR_PIS_PASEP"})
        soma += data::Field({}, depois.value(c)).asMoney();
    EXPECT_EQ(soma, data::Field({}, db().scalar("select imposto_creditado from pelix_mat.tributacao_entrada where"
                                                " sequencial_nota_entrada = :n and codigo_tipo_imposto = :t",
                                                {{"n", r.value("SEQUENCIAL_NOTA_ENTRADA")}, {"t", r.value("CODIGO_TIPO_IMPOSTO")}}))
                        .asMoney())
        << "the row's own tax line fills the withholding its type stands for";
    // A zero sum would make the equality above pass on a row left unfilled.
    EXPECT_FALSE(soma.isZero());
}

// The R-2010 grid's rows: one line per item, grouped under "01 - NAME", the total withheld
// computed by the database with the items' suspension processes of each type.
TEST_P(LancamentosTest, ServicesTakenRowsCarryTheCompanyGroupAndTheirTotal)
{
    // Generates the R-2010 lines for the assessment before reading the grid.
    svc().apurar(m_id, TipoApuracao::R2010);
    const std::vector<Registro> linhas = lanc().linhas(Grade::R2010, m_id);
    ASSERT_FALSE(linhas.empty());
    // One grid line per stored service item of the assessment, so nothing is merged or dropped.
    EXPECT_EQ(qint64(linhas.size()), contar("select count(*) from pelix_fis.reinf_servicos_tomados where id_reinf_apuracao = :id",
                                            {{"id", m_id}}));
    const auto valor = [](const Registro &r, const char *c) { return data::Field({}, r.value(QLatin1String(c))).asMoney(); };
    bool comProcesso = false;
    for (const Registro &r : linhas) {
        const qint64 empresa = variantToInt64(r.value("CODIGO_EMPRESA"));
        // The group caption begins with the company code padded to two digits and " - ", for
        // example company 1 gives "01 - ".
        EXPECT_EQ(r.value("RAZAO_SOCIAL").toString().left(5), QStringLiteral("%1 - ").arg(empresa, 2, 10, QLatin1Char('0')));
        // The total is principal withheld minus (subcontracted plus principal under process), plus
        // additional minus additional under process. For example 110 − (10 + 20) + (5 − 0) = 85.
        const Money esperado = (valor(r, "PREV_RETENCAO_PRINCIPAL") -
                                (valor(r, "PREV_RETENCAO_SUBCONTRATADO") + valor(r, "PREV_PROCESSO_PRINCIPAL"))) +
                               (valor(r, "PREV_RETENCAO_ADICIONAL") - valor(r, "PREV_PROCESSO_ADICIONAL"));
        EXPECT_EQ(valor(r, "PREV_TOTAL_GERAL"), esperado);
        // At least one line must carry a principal amount under a suspension process, or the
        // process terms in the formula would go untested.
        comProcesso = comProcesso || valor(r, "PREV_PROCESSO_PRINCIPAL") != Money();
    }
    EXPECT_TRUE(comProcesso) << "the demo month cites a suspension process";
}

TEST_P(LancamentosTest, NatureSearchOffersTheActiveNaturesOfTheTaxTypeForTheDeclarant)
{
    // Every active nature with its declarant and tax types; the rule applied here, row by row.
    struct Natureza {
        QString declarante;
        std::set<qint64> tipos;
    };
    // Keyed by nature code; the left join keeps natures with no tax type as entries whose type set
    // is empty.
    std::map<qint64, Natureza> naturezas;
    std::set<qint64> tipos;
    data::Query q(db());
    q.setSql("select n.codigo_natureza_rendimento, n.declarante, i.codigo_tipo_imposto from pelix_fis.natureza_rendimentos n"
             " left join pelix_fis.natureza_rendimentos_impostos i on i.codigo_natureza_rendimento = n.codigo_natureza_rendimento"
             " where n.ativa = 1");
    for (q.open(); !q.eof(); q.next()) {
        Natureza &n = naturezas[variantToInt64(q.value(0))];
        // The declarant is trimmed so that padded values compare equal to "PF", "PJ" and "A".
        n.declarante = q.value(1).toString().trimmed();
        // A null tax type comes from a nature with no links, and is not recorded as a type.
        if (!q.value(2).isNull()) {
            n.tipos.insert(variantToInt64(q.value(2)));
            tipos.insert(variantToInt64(q.value(2)));
        }
    }
    // With no tax types the loops below would check nothing.
    ASSERT_FALSE(tipos.empty());
    int recusadasPeloDeclarante = 0;
    // Every tax type is checked for both declarants, comparing the search's result with the rule
    // worked out here.
    for (const qint64 tipo : tipos)
        for (const char *declarante : {"PF", "PJ"}) {
            SCOPED_TRACE(testing::Message() << tipo << ' ' << declarante);
            std::vector<qint64> esperadas;
            for (const auto &[codigo, n] : naturezas) {
                // Natures not linked to this tax type are never offered.
                if (!n.tipos.count(tipo))
                    continue;
                // Offered when the declarant is empty, "A" or equal to the one searched for; 12052
                // is offered in every case.
                if (n.declarante.isEmpty() || n.declarante == "A" || n.declarante == QLatin1String(declarante) || codigo == 12052)
                    esperadas.push_back(codigo);
                else
                    ++recusadasPeloDeclarante;
            }
            // The search comes as SQL, named parameters and column captions; it is run here just
            // as it is given.
            const ConsultaPesquisa c = pesquisaNaturezas(tipo, QLatin1String(declarante));
            EXPECT_EQ(c.legendas, (QStringList{"Código", "Descrição"}));
            data::Query p(db());
            p.setSql(c.sql);
            // Every parameter the search declares is bound by its own name.
            for (auto it = c.parametros.begin(); it != c.parametros.end(); ++it)
                p.setParam(it.key(), it.value());
            std::vector<qint64> oferecidas;
            for (p.open(); !p.eof(); p.next())
                oferecidas.push_back(variantToInt64(p.value(0)));
            // The map yields the expected codes in ascending order, while the query's order is not
            // checked, so both are compared sorted.
            std::sort(oferecidas.begin(), oferecidas.end());
            EXPECT_EQ(oferecidas, esperadas);
        }
    // At least one nature must be turned away by its declarant, or the rule's refusing branch
    // would go unused.
    EXPECT_GT(recusadasPeloDeclarante, 0) << "the demo natures exercise the declarant rule";
}

TEST(BaseIrR4040Test, NetGrossedUpByPointSixtyFive)
{
    const struct {
        qint64 liquido, base;
    } casos[] = {{6500, 10000}, {650000, 1000000}, {100, 154}, {1, 2}, {0, 0}};
    for (const auto &c : casos)
        EXPECT_EQ(Lancamentos::baseIrR4040(Money::fromCents(c.liquido)), Money::fromCents(c.base)) << c.liquido;
}

// Each tab's exclusion path runs on an open assessment whose closing was never authorised, and
// must delete the tab's rows directly.
TEST_P(LancamentosTest, ExcluirWithoutAnAuthorisedClosingDeletesTheTabsRows)
{
    const struct {
        Grade grade;
        TipoApuracao apuracao;
        const char *filhos;   // a child table emptied with the rows, or null
    } casos[] = {
        {Grade::R2055, TipoApuracao::R2055, "reinf_2055_aquisicao"},
        {Grade::R4010, TipoApuracao::R4010, nullptr},
        {Grade::R4020, TipoApuracao::R4020, nullptr},
    };
    // One Lancamentos serves all three tabs, since each case works on the same assessment.
    Lancamentos l = lanc();
    for (const auto &c : casos) {
        SCOPED_TRACE(static_cast<int>(c.grade));
        // Generating the tab's rows first gives the exclusion something to delete.
        svc().apurar(m_id, c.apuracao);
        ASSERT_FALSE(l.linhas(c.grade, m_id).empty()) << "the demo month has rows of this tab";
        // Clearing the assessment's user lets the check below prove that the exclusion stamps the
        // assessment.
        db().execute("update pelix_fis.reinf_apuracao set usuario_apuracao = null where id_reinf_apuracao = :id", {{"id", m_id}});
        // R-2055 has its own path; the payment tabs share one that takes the grid. Both return how
        // many items they removed.
        const int n = c.grade == Grade::R2055 ? l.excluirProducaoRural(svc(), m_id) : l.excluirPagamentos(svc(), m_id, c.grade);
        EXPECT_GT(n, 0);
        EXPECT_TRUE(l.linhas(c.grade, m_id).empty());
        // Only R-2055 names a child table to check; the counts cover the whole table.
        if (c.filhos) {
            EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.%1").arg(QLatin1String(c.filhos))), 0);
        }
        EXPECT_FALSE(svc().apuracao(m_id).usuarioApuracao.isEmpty()) << "the assessment is stamped";
    }
    // The R-2055 path also empties the process table of its acquisitions.
    EXPECT_EQ(contar("select count(*) from pelix_fis.reinf_2055_processo"), 0);

    // Not open: nothing happens.
    svc().apurar(m_id, TipoApuracao::R2055);
    db().execute("update pelix_fis.reinf_apuracao set situacao = 'FE' where id_reinf_apuracao = :id", {{"id", m_id}});
    // On an assessment that is not open, the path returns 0 and leaves the rows in place.
    EXPECT_EQ(l.excluirProducaoRural(svc(), m_id), 0);
    EXPECT_FALSE(l.linhas(Grade::R2055, m_id).empty());
}

TEST_P(LancamentosTest, RetificarAsksTheExclusionAndReportsItsFailureWithTheTabsSentence)
{
    const struct {
        Grade grade;
        const char *tabela;
        const char *tipo;
        const char *frase;
    } casos[] = {
        {Grade::R2050, "REINF_2050", "R2050", "Não foi possivel excluir o evento R-2050 na Receita."},
        {Grade::R2060, "REINF_2060", "R2060", "Não foi possivel excluir o evento R-2060 na Receita."},
    };
    // No certificate: the exclusion stops before anything goes out.
    db().execute("update pelix_nfe.parametros set acbr_caminho_certificado = '/nao/existe.pfx'");
    // Each tab runs on a new Lancamentos and a freshly saved row.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.tipo);
        Lancamentos l = lanc();
        // The row is saved from the tab's valid row, and its key is read through chave().
        const Registro r = l.salvar(c.grade, valido(c.grade));
        const qint64 k = variantToInt64(r.value(chave(c.grade)));
        l.retificar(svc(), c.grade, k);   // not authorised: nothing to exclude

        // An authorised event ("A", with protocol and receipt) is made by hand and linked to the
        // row, so that the second call has something to exclude.
        const qint64 ev = db().nextSequence("PELIX_FIS.SQ_REINF_EVENTO");
        db().execute("insert into pelix_fis.reinf_evento (id_reinf_evento, id_reinf_apuracao, tipo_evento, situacao_evento,"
                     " situacao_rfb, numero_protocolo, numero_recibo) values (:e, :a, :t, 'N', 'A', '1.2.3', '1.2.3')",
                     {{"e", ev}, {"a", m_id}, {"t", QString::fromLatin1(c.tipo)}});
        // The table and key column come from the case and chave(), linking just this row to the
        // new event.
        db().execute(QStringLiteral("update pelix_fis.%1 set id_reinf_evento = :e where %2 = :k")
                         .arg(QLatin1String(c.tabela), chave(c.grade)),
                     {{"e", ev}, {"k", k}});
        // The exclusion must fail before sending; any Error is caught, not only validation errors.
        try {
            l.retificar(svc(), c.grade, k);
            ADD_FAILURE() << "the exclusion went out without a certificate";
        } catch (const Error &e) {
            // The message is the tab's sentence, then "\rSegue abaixo o erro retornado.\r", then
            // the cause.
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.frase) + "\rSegue abaixo o erro retornado.\r"))
                << e.message().toStdString();
            // The cause carries the certificate path that could not be opened.
            EXPECT_TRUE(e.message().contains("/nao/existe.pfx")) << "the cause follows";
        }
        // The event must still be current, so the failed exclusion left no trace on it.
        EXPECT_TRUE(svc().evento(ev).corrente) << "no exclusion recorded";
    }
}

TEST_P(LancamentosTest, R2055ExcluirWithTheClosingAuthorisedExcludesTheAuthorisedEvents)
{
    // This test needs a sandbox of its own, installed here and stored in the fixture, rather than
    // the shared assessment.
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    // road() returns an assessment that reads "EV"; reopening it must bring it back to "AB" before
    // the exclusion.
    const qint64 id = road(demo().months[0]);
    ASSERT_EQ(situacao(id), "EV");
    svc().reabrir(id);
    ASSERT_EQ(situacao(id), "AB");
    Lancamentos l = lanc();
    std::set<qint64> eventos;
    // A set collects the distinct authorised events, since several rows may share one event.
    for (const Registro &r : l.linhas(Grade::R2055, id))
        if (r.value("SITUACAO_RFB").toString() == "A")
            eventos.insert(variantToInt64(r.value("ID_REINF_EVENTO")));
    ASSERT_FALSE(eventos.empty());
    // Row count before the exclusion, so that the check below can show no rows were added.
    const qint64 linhas = contar("select count(*) from pelix_fis.reinf_2055 where id_reinf_apuracao = :id", {{"id", id}});

    // With an authorised closing, the path excludes events at the authority and returns one per
    // distinct authorised event.
    EXPECT_EQ(l.excluirProducaoRural(svc(), id), static_cast<int>(eventos.size()));
    for (qint64 ev : eventos)
        EXPECT_FALSE(svc().evento(ev).corrente) << "excluded at the authority: " << ev;
    // The count may drop but must not grow.
    EXPECT_LE(contar("select count(*) from pelix_fis.reinf_2055 where id_reinf_apuracao = :id", {{"id", id}}), linhas)
        << "the form deletes no row itself; the release frees what the authority excluded";
    // No row may still read as authorised after the exclusion.
    for (const Registro &r : l.linhas(Grade::R2055, id))
        EXPECT_NE(r.value("SITUACAO_RFB").toString(), "A");
}

TEST(FraseExclusaoTest, EachTabsOwnSentence)
{
    // R-2050 and R-2060 have sentences of their own; the other types listed share the sentence
    // about reopening.
    const std::pair<engine::EnumTipoEvento, const char *> casos[] = {
        {engine::teR2050, "Não foi possivel excluir o evento R-2050 na Receita."},
        {engine::teR2060, "Não foi possivel excluir o evento R-2060 na Receita."},
        {engine::teR2055, "Não foi possivel reabrir o Reinf na Receita."},
        {engine::teR4010, "Não foi possivel reabrir o Reinf na Receita."},
        {engine::teR4020, "Não foi possivel reabrir o Reinf na Receita."},
        {engine::teR2010, "Não foi possivel reabrir o Reinf na Receita."},
    };
    for (const auto &[tipo, frase] : casos)
        EXPECT_EQ(fraseExclusao(tipo), QString::fromUtf8(frase));
}

// Runs each TEST_P above once per backend; the plain TEST cases run once.
REINF_INSTANTIATE_BACKENDS(LancamentosTest);

} // namespace
} // namespace reinf::service::test
