// The assessment list on both backends: the company combo, the starting values of a new
// assessment, the checks before it is stored, and the framework's filter, sort and print.
#include "TelasFixture.h"

#include "platform/data/DataSet.h"
#include "platform/grid/BandedGrid.h"
#include "reinf/service/Cadastro.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace reinf::forms::test {

using ListaTest = TelasTest;

// Two assessments are created through the service before `lista()` is called, so the list's first
// read already holds them and no reload is needed before counting.
TEST_P(ListaTest, CompanyComboOffersTheServiceCompaniesAndReloadsTheList)
{
    // The companies are taken from the service first, so the combo can be checked against the same
    // sequence item by item and in the same order.
    const std::vector<service::Empresa> empresas = svc().empresas();
    svc().novaApuracao(demo().kMatriz, demo().months[0], complemento());
    svc().novaApuracao(demo().kMatriz, demo().months[1], complemento());
    auto l = lista();
    ASSERT_EQ(l->cmbEmpresa->count(), int(empresas.size()));
    for (size_t i = 0; i < empresas.size(); ++i)
        EXPECT_EQ(l->cmbEmpresa->itemText(int(i)), empresas[i].razaoSocial);
    // Newest period first, with the month's Portuguese name.
    ASSERT_EQ(l->MainTable->recordCount(), 2);
    // `first()` moves to the top row. The expected top row is `months[1]`, which was created after
    // `months[0]`, so this checks the newest-first order.
    l->MainTable->first();
    EXPECT_EQ(l->MainTable->field(QStringLiteral("DATA_INICIAL")).asDate(), demo().months[1]);
    EXPECT_EQ(l->MainTable->field(QStringLiteral("COMPETENCIA")).asString(),
              service::Cadastro::competencia(demo().months[1]));
    EXPECT_EQ(l->MainTable->field(QStringLiteral("SITUACAO_DESC")).asString(), QStringLiteral("Aberto"));
    EXPECT_EQ(l->MainTable->field(QStringLiteral("AMBIENTE_DESC")).asString(), QStringLiteral("Homologação"));
    EXPECT_FALSE(l->MainTable->field(QStringLiteral("VERSAO")).asString().isEmpty());
    foto(*l, QStringLiteral("TF_ApuracaoReinf-lista"));

    // Another company re-reads at once.
    const int outra = l->cmbEmpresa->findData(empresas.back().codigo);
    // If the last company were already current, `setCurrentIndex` would not change the index and
    // nothing would re-read the list. That would make the count check below meaningless.
    ASSERT_NE(outra, l->cmbEmpresa->currentIndex());
    l->cmbEmpresa->setCurrentIndex(outra);
    // The expected count comes from a separate `Cadastro` read on the same database, not from the
    // form's own data.
    EXPECT_EQ(l->MainTable->recordCount(),
              int(service::Cadastro(db()).apuracoes(empresas.back().codigo).size()));
}

// `naTela` registers a callback that runs while the detail form is shown. The form opens when the
// following `clica` presses `B_Novo`, so each callback must be registered before its click.
TEST_P(ListaTest, NewAssessmentStartsFromFixedValuesThenFromTheLatestOne)
{
    auto l = lista();
    // First assessment of the company: the fixed starting values.
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        data::DataSet &r = *f.MainTable;
        EXPECT_EQ(r.state(), data::DataSetState::Insert);
        EXPECT_EQ(r.field(QStringLiteral("SITUACAO")).asString(), QStringLiteral("AB"));
        EXPECT_EQ(r.field(QStringLiteral("AMBIENTE")).asInt(), 0);
        EXPECT_EQ(r.field(QStringLiteral("CLASSIFICACAO_TRIBUTARIA")).asString().trimmed(), QStringLiteral("06"));
        for (const char *c : {"INDICATIVO_ESCRITURACAO_ECD", "INDICATIVO_DESONERACAO_FOLHA",
                              "POSSUI_ACORDO_ISENCAO_MULTA", "SITUACAO_PESSOA_JURIDICA"})
            EXPECT_EQ(r.field(QLatin1String(c)).asInt(), 0) << c;
        EXPECT_TRUE(r.field(QStringLiteral("CONTATO_NOME")).isNull());
        // The end of validity is a fixed date. The start only has to fall on day 1 of whatever
        // month the form chooses.
        EXPECT_EQ(r.field(QStringLiteral("VALIDADE_FINAL_CONTRIBUINTE")).asDate(), QDate(2099, 12, 1));
        EXPECT_EQ(r.field(QStringLiteral("VALIDADE_INICIAL_CONTRIBUINTE")).asDate().day(), 1);
        EXPECT_TRUE(f.edtCompetencia->isEnabled());
        EXPECT_EQ(f.cmbClassificacao->currentData().toString(), QStringLiteral("06"));
    });
    clica(*l, "B_Novo");

    // With an earlier assessment: its contributor data.
    svc().novaApuracao(demo().kMatriz, demo().months[0], complemento());
    // `B_LocalizaClick` re-runs the list's query, so the assessment the service just created is
    // the latest one seen by the next `B_Novo`.
    l->B_LocalizaClick();
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        data::DataSet &r = *f.MainTable;
        EXPECT_EQ(r.field(QStringLiteral("CLASSIFICACAO_TRIBUTARIA")).asString().trimmed(), QStringLiteral("99"));
        EXPECT_EQ(r.field(QStringLiteral("AMBIENTE")).asInt(), 1);
        EXPECT_EQ(r.field(QStringLiteral("CONTATO_NOME")).asString(), *complemento().contatoNome);
        EXPECT_EQ(f.edtContatoNome->text(), *complemento().contatoNome);
    });
    clica(*l, "B_Novo");
    // The count is 1 because neither callback presses `B_Grava`. Only the assessment created by
    // the service was stored.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_apuracao")), 1);
}

// `roteiro->responde` queues the message expected next and the button that answers it. A message
// box whose text differs from the queued one does not match the script.
TEST_P(ListaTest, SavingWithoutAPeriodOrInAnOccupiedMonthIsRefused)
{
    svc().novaApuracao(demo().kMatriz, demo().months[0], complemento());
    auto l = lista();
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        roteiro->responde(ui::mrOk, QStringLiteral("Não foi informado o período da apuração."));
        clica(f, "B_Grava");
        EXPECT_TRUE(f.isVisible());
        // Any day of an occupied month.
        f.edtCompetencia->setFocus();
        // Typing day 21 of `months[0]` (`addDays(20)`) must still clash with the assessment stored
        // for that month. This shows the check works on the month, not on the exact date.
        QTest::keyClicks(f.edtCompetencia, demo().months[0].addDays(20).toString(QStringLiteral("dd/MM/yyyy")));
        roteiro->responde(ui::mrOk, QStringLiteral("Já existe uma apuração cadastrada no período informado. Altere a "
                                                   "competencia da apuração"));
        clica(f, "B_Grava");
        EXPECT_TRUE(f.isVisible());
        // A refused save leaves the record in Insert state, still open for correction rather than
        // cancelled.
        EXPECT_EQ(f.MainTable->state(), data::DataSetState::Insert);
        // A short text changes nothing; a free month is stored with its layout version.
        f.edtCompetencia->setFocus();
        f.edtCompetencia->clear();
        QTest::keyClicks(f.edtCompetencia, QStringLiteral("03/2024"));
        // `ExecutaOnExit` runs the field's exit handling directly, and that handling turns the
        // typed text into `DATA_INICIAL`. "03/2024" is too short, so the earlier `months[0]` value
        // stays.
        f.ExecutaOnExit();
        EXPECT_EQ(f.MainTable->field(QStringLiteral("DATA_INICIAL")).asDate(), demo().months[0]);
        f.edtCompetencia->setFocus();
        f.edtCompetencia->clear();
        QTest::keyClicks(f.edtCompetencia, demo().months[2].addDays(16).toString(QStringLiteral("dd/MM/yyyy")));
        f.ExecutaOnExit();
        // Typing the 17th of `months[2]` stores `months[2]` itself, so a date inside the month is
        // reduced to the month's start.
        EXPECT_EQ(f.MainTable->field(QStringLiteral("DATA_INICIAL")).asDate(), demo().months[2]);
        EXPECT_FALSE(f.MainTable->field(QStringLiteral("VERSAO")).asString().isEmpty());
        // After a valid date, the edit's text is rewritten in the `competencia` form that the
        // service produces.
        EXPECT_EQ(f.edtCompetencia->text(), service::Cadastro::competencia(demo().months[2]));
        clica(f, "B_Grava");
    });
    clica(*l, "B_Novo");
    // `roteiroCumprido` confirms that both queued refusals were actually shown.
    EXPECT_TRUE(roteiro->roteiroCumprido());
    // Two rows remain: the one created by the service and the one this form saved for `months[2]`.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_apuracao")), 2);
    ASSERT_TRUE(svc().apuracaoDoPeriodo(demo().kMatriz, demo().months[2]).has_value());
    // The list shows the saved row without an explicit `B_LocalizaClick`, so saving from the
    // detail form re-reads the list.
    EXPECT_EQ(l->MainTable->recordCount(), 2);
}

TEST_P(ListaTest, FilterSortAndPrintWorkThroughTheFrameworkMarkers)
{
    // `fechada` is the id of a closed assessment known to the service fixture. Together with the
    // one created next, it gives the list its two rows.
    const qint64 fechada = ServiceTest::fechada();
    svc().novaApuracao(demo().kMatriz, demo().months[1], complemento());
    auto l = lista();
    ASSERT_EQ(l->MainTable->recordCount(), 2);
    const QString sql = l->MainTable->sql().text();
    EXPECT_TRUE(sql.contains(QStringLiteral("/* Clausula WHERE */")));
    EXPECT_TRUE(sql.contains(QStringLiteral("/* Clausula ORDER BY */")));

    // What the filter dialog writes after the WHERE marker (names as the backend keeps them).
    const bool pg = db().backend() == data::Backend::Postgres;
    data::SqlLines &linhas = l->MainTable->sql();
    // `truncateFrom` drops the last WHERE marker and every line after it. The lines appended next
    // therefore replace the old clauses instead of adding a second copy.
    linhas.truncateFrom(linhas.lastIndexContaining(QStringLiteral("/* Clausula WHERE */")));
    linhas << QStringLiteral("/* Clausula WHERE */") << QStringLiteral("WHERE ")
           << QStringLiteral("  \"%1\" = 'FE'").arg(pg ? QStringLiteral("situacao") : QStringLiteral("SITUACAO"))
           << QStringLiteral("/* Clausula ORDER BY */") << QStringLiteral("ORDER BY DATA_INICIAL DESC");
    l->B_LocalizaClick();
    ASSERT_EQ(l->MainTable->recordCount(), 1);
    // Only the closed assessment has situation 'FE', so the filtered read must return that row.
    EXPECT_EQ(l->MainTable->field(QStringLiteral("ID_REINF_APURACAO")).asInt64(), fechada);

    // A title click re-sorts by that column.
    l->MainTable->sql().truncateFrom(l->MainTable->sql().lastIndexContaining(QStringLiteral("/* Clausula WHERE */")));
    // Both markers are put back with no clause, leaving the title click free to write its own
    // ORDER BY.
    l->MainTable->sql() << QStringLiteral("/* Clausula WHERE */") << QStringLiteral("/* Clausula ORDER BY */");
    // Two rows come back because the WHERE clause stays empty. The first row being `fechada` shows
    // the order the click wrote was used.
    l->CliqueTituloCxGrid(l->grdPrincipal, l->grdPrincipal->columnIndex(QStringLiteral("ID_REINF_APURACAO")));
    ASSERT_EQ(l->MainTable->recordCount(), 2);
    l->MainTable->first();
    EXPECT_EQ(l->MainTable->field(QStringLiteral("ID_REINF_APURACAO")).asInt64(), fechada);

    // Print hands the list's grid to the listing.
    grid::BandedGrid *impressa = nullptr;
    // The listing hook is replaced by a lambda that records the grid it receives. It captures the
    // local `impressa` by reference, so it is uninstalled with `{}` before this test ends.
    framework::TF_EntryGrid5::instalaListagem(
        [&](framework::TF_EntryGrid5 &, grid::BandedGrid &g, const QString &) { impressa = &g; });
    clica(*l, "B_Print");
    framework::TF_EntryGrid5::instalaListagem({});
    EXPECT_EQ(impressa, l->grdPrincipal);
}

// Each `TEST_P` of this suite runs once for every backend parameter.
REINF_INSTANTIATE_BACKENDS(ListaTest);

} // namespace reinf::forms::test
