// The error form: an ordinary error shown through the error package with its technical text kept
// for the clipboard; the accounting error listing and resetting the inconsistencies; a failing
// translation query leaving Translate.
#include "database/ErrorTranslation.h"
#include "database/HostCode.h"
#include "library/TF_Erro.h"
#include "library/TF_ProcessarContabilizacaoInconsistencia.h"
#include "platform/core/Error.h"
#include "platform/data/StoredProc.h"
#include "platform/grid/BandedGrid.h"
#include "framework/FormFixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

using namespace reinf;
using reinf::library::TF_Erro;
using reinf::test::FormFixture;

class ErroTest : public FormFixture {
protected:
    // The raw text of a real unique-key violation of this backend.
    QString violacaoDeChave()
    {
        // Inserting ID 1 twice makes the second insert fail, so the table must not already hold ID
        // 1; the caught Error's message is the raw backend text.
        db().execute(QStringLiteral("INSERT INTO PELIX_FIS.NOTA (ID) VALUES (1)"));
        try {
            db().execute(QStringLiteral("INSERT INTO PELIX_FIS.NOTA (ID) VALUES (1)"));
        } catch (const Error &e) {
            return e.message();
        }
        // Reached only if the second insert did not throw; the test is marked failed and an empty
        // string is returned.
        ADD_FAILURE() << "no violation";
        return {};
    }
    // Counts the rows left in the inconsistency table, to check that the accounting path empties
    // it.
    int inconsistencias()
    {
        return db().scalar(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.INCONSISTENCIA_CONTABILIZACAO")).toInt();
    }
};

TEST_P(ErroTest, OrdinaryErrorShowsThePackagesMessageAndKeepsTheTechnicalText)
{
    TF_Erro form(nullptr, &db());
    const QString bruto = violacaoDeChave();
    QString mostrado;
    bool visivel = false;
    // Registered before Translate so that it can inspect the form while Translate is showing it,
    // as the visibility check inside expects.
    quandoModal([&] {
        visivel = form.isVisible();
        mostrado = form.Memo1->toPlainText();
        // Copies the displayed and technical texts to the clipboard in the two-section layout
        // checked below.
        form.Copiarinformaestcnicas1->trigger();
        // Enter while the memo's menu is open closes the form like OK.
        form.PopupMenu1->popup(form.Memo1->mapToGlobal(QPoint(5, 5)));
        QTest::keyClick(form.PopupMenu1, Qt::Key_Return);
    });
    // The raw text goes in as an exception pointer here, while the later calls pass a plain string
    // to Translate.
    form.Translate(std::make_exception_ptr(Error(bruto)));
    EXPECT_TRUE(visivel);
    EXPECT_FALSE(form.isVisible());
    // What the user sees must be exactly what database::mensagemErro returns for the same raw
    // text.
    EXPECT_EQ(mostrado, database::mensagemErro(bruto));
    EXPECT_NE(mostrado, bruto) << "the user reads the package's words";
    EXPECT_EQ(form.sMensagemTecnica, bruto);
    EXPECT_EQ(roteiro->areaDeTransferencia(),
              QStringLiteral("****** Mensagem Exibida ******\n%1\n\n****** Mensagem Técnica ******\n%2").arg(mostrado, bruto));

    // The marker in lower case is an ordinary error.
    quandoModal([&] { form.SpeedButton1->click(); });
    // The marker is matched case-sensitively: this lowercase form takes the ordinary path and
    // keeps its raw text, unlike the uppercase call further down.
    form.Translate(QStringLiteral("ORA-20001: erro ctb_online na contabilização"));
    EXPECT_EQ(form.sMensagemTecnica, QStringLiteral("ORA-20001: erro ctb_online na contabilização"));
}

TEST_P(ErroTest, AccountingErrorListsTheInconsistenciesAndEmptiesTheTable)
{
    TF_Erro form(nullptr, &db());
    // Nothing recorded: no form at all, no message.
    form.Translate(QStringLiteral("ORA-20999: falha CTB_ONLINE ao contabilizar"));
    // With an empty table the accounting marker leaves the table untouched and no inconsistency
    // form is opened.
    EXPECT_EQ(inconsistencias(), 0);

    // Two recorded rows (the stand-in package records nothing itself).
    for (int i = 1; i <= 2; ++i)
        db().execute(QStringLiteral("INSERT INTO PELIX_FIS.INCONSISTENCIA_CONTABILIZACAO (CODIGO_EMPRESA, DATA, CHAVE, "
                                    "ESPECIE, DOCUMENTO, DESCRICAO_ERRO) VALUES (1, :D, 'K%1', 'NFE', 'DOC%1', :E)")
                         .arg(i),
                     {{QStringLiteral("D"), QDate(2024, 3, i)}, {QStringLiteral("E"), QString(300, u'x')}});
    // Starts at -1 so that the check against 2 fails if the callback never runs.
    int linhas = -1;
    QString rodape;
    quandoModal([&] {
        library::TF_ProcessarContabilizacaoInconsistencia *f = nullptr;
        // Looks for a visible inconsistency form among the top-level widgets; if several match,
        // the last one is kept.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *c = qobject_cast<library::TF_ProcessarContabilizacaoInconsistencia *>(w); c && c->isVisible())
                f = c;
        // A failed ASSERT leaves only the lambda, not the test.
        ASSERT_NE(f, nullptr);
        linhas = f->Q_Inconsistencia->recordCount();
        rodape = f->Grade->footerText(0);
        // Descriptions were inserted with 300 characters, but the query field gives back only 250.
        EXPECT_EQ(f->Q_Inconsistencia->field(QStringLiteral("DESCRICAO")).asString().size(), 250);
        f->close();
    });
    // The uppercase marker with two rows recorded opens the inconsistency form instead of the
    // ordinary message.
    form.Translate(QStringLiteral("erro CTB_ONLINE"));
    EXPECT_EQ(linhas, 2);
    EXPECT_EQ(rodape, QStringLiteral("Total:2"));
    EXPECT_EQ(inconsistencias(), 0) << "reset afterwards";
    EXPECT_TRUE(form.sMensagemTecnica.isEmpty()) << "the raw text is never shown in the accounting case";
}

TEST_P(ErroTest, AFailingTranslationQueryLeavesTranslate)
{
    // The translation function is replaced with one that throws, so Translate's lookup fails at
    // once.
    data::ProcedureRegistry::registerFunction("PELIX.PKG_ERRO.MENSAGEM_ERRO", [](data::Database &, const data::ProcParams &) -> QVariant {
        throw DatabaseError(QStringLiteral("conexão perdida"));
    });
    TF_Erro form(nullptr, &db());
    try {
        form.Translate(QStringLiteral("qualquer erro"));
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("conexão perdida"));
    }
    // The error form is never shown when the lookup fails.
    EXPECT_FALSE(form.isVisible());
    database::registerHostCode(); // the real stand-in again
}

// Each test runs once against every backend the macro instantiates.
REINF_INSTANTIATE_BACKENDS(ErroTest);
