// Set-up of the framework suites.
#include "framework/FormFixture.h"

#include "database/Ddl.h"
#include "database/HostCode.h"
#include "database/HostFunctions.h"
#include "database/Schema.h"
#include "framework/Impressao.h"
#include "library/TF_Erro.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

namespace reinf::test {

// The three host tables are built from the catalog in the backend's dialect. PostgreSQL also gets
// the host functions. The scripted interaction and the error handler are installed here, and the
// previous ones are kept so TearDown can restore them.
void FormFixture::SetUp()
{
    GridFixture::SetUp();
    for (const char *name : {"PELIX_FIS.EMPRESA", "PELIX.PERMISSAO_SESSAO", "PELIX_FIS.INCONSISTENCIA_CONTABILIZACAO"}) {
        const database::Table *t = database::catalog().find(QLatin1String(name));
        ASSERT_NE(t, nullptr) << name;
        db().execute(database::createTableSql(*t, db().dialect()));
    }
    if (db().backend() == data::Backend::Postgres)
        for (const QString &sql : database::postgresHostFunctionStatements())
            db().execute(sql);
    database::registerHostCode();
    auto r = std::make_unique<ui::InteracaoRoteiro>();
    roteiro = r.get();
    anterior = ui::instalarInteracao(std::move(r));
    // Every error that reaches the guard is stored as its display text, so tests can assert on it
    // or on an empty list.
    handlerAnterior = setErrorHandler([this](std::exception_ptr e) { erros.push_back(library::TF_Erro::textoDoErro(e)); });
    // The print dialog is a seam too: cancelled unless a test prints.
    dialogoImpressaoAnterior = framework::instalaDialogoImpressao([](QPrinter &, QWidget *) { return false; });
}

void FormFixture::TearDown()
{
    // googletest evaluates the streamed message only when the check fails, so front() is called
    // only on a non-empty list.
    EXPECT_TRUE(roteiro->inesperadas().empty()) << "a question nobody expected: "
                                                << roteiro->inesperadas().front().texto.toStdString();
    // Restores the print dialog, error handler and interaction that SetUp replaced.
    setErrorHandler(std::move(handlerAnterior));
    framework::instalaDialogoImpressao(std::move(dialogoImpressaoAnterior));
    ui::instalarInteracao(std::move(anterior));
}

void FormFixture::permissoes(bool noInsert, bool noUpdate, bool noDelete)
{
    database::setPermissoes(db(), db().currentUser(), noInsert, noUpdate, noDelete);
}

void FormFixture::quandoModal(std::function<void()> inside)
{
    // A zero-delay timer fires only when the event loop runs. That happens once the modal form's
    // loop has started, which makes this safe to call before the form is opened.
    QTimer::singleShot(0, qApp, [inside = std::move(inside)]() mutable {
        // A form's creation may process events before its modal loop starts: wait for it.
        if (!QApplication::activeModalWidget()) {
            // If no modal widget exists yet, the call reschedules itself and checks again on the
            // next turn of the loop.
            quandoModal(std::move(inside));
            return;
        }
        inside();
        // A form left open by `inside` is closed so the test never hangs.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isModal())
                w->close();
    });
}

void FormFixture::foto(QWidget *w, const QString &nome)
{
    const QString dir = QStringLiteral(REINF_BINARY_DIR "/screens");
    QDir().mkpath(dir);
    // Pending layout and paint events are processed first, so that grab() captures the form as
    // currently shown.
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(dir + u'/' + nome + QStringLiteral(".png"))) << nome.toStdString();
}

} // namespace reinf::test
