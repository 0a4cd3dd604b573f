// Set-up of the screen suites.
#include "TelasFixture.h"

#include "platform/core/Error.h"
#include "reinf/forms/Editores.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace reinf::forms::test {

// Set-up runs in a fixed order: the base fixture first, then a sandbox made current with usar(),
// then a scripted interaction whose clock is set to now. The interaction replaces the global one,
// and the previous interaction and error handler are both kept so that TearDown can put them back.
void TelasTest::SetUp()
{
    ServiceTest::SetUp();
    m_sandbox = std::make_unique<service::test::Sandbox>();
    m_sandbox->usar();
    auto r = std::make_unique<ui::InteracaoRoteiro>();
    r->setAgora(QDateTime::currentDateTime());
    roteiro = r.get();
    m_anterior = ui::instalarInteracao(std::move(r));
    // Errors that reach the guard are collected as text in erros and not shown: an Error gives its
    // message, and any other std::exception gives its what() read as local 8-bit. Exceptions of
    // any other type are not caught inside this handler.
    m_handlerAnterior = setErrorHandler([this](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const Error &err) {
            erros.push_back(err.message());
        } catch (const std::exception &err) {
            erros.push_back(QString::fromLocal8Bit(err.what()));
        }
    });
    // Called both here and in TearDown, so the editors are restored at both ends of every test.
    restauraEditores();
}

void TelasTest::TearDown()
{
    // Any question the script had no answer for fails the test. The streamed front() is only
    // evaluated when the expectation fails, so it never runs on an empty list.
    EXPECT_TRUE(roteiro->inesperadas().empty())
        << "a question nobody expected: " << roteiro->inesperadas().front().texto.toStdString();
    // Restores in reverse order of SetUp, putting back the handler and the interaction saved there
    // before the base fixture is torn down.
    setErrorHandler(std::move(m_handlerAnterior));
    ui::instalarInteracao(std::move(m_anterior));
    restauraEditores();
    ServiceTest::TearDown();
}

std::unique_ptr<TF_ApuracaoReinf> TelasTest::lista()
{
    // The form is shown and events are processed before the search, so the company combo is filled
    // by then. If the head office is missing, a failure is recorded, index -1 is selected and the
    // form is still returned.
    auto l = std::make_unique<TF_ApuracaoReinf>(nullptr, &db());
    l->show();
    QApplication::processEvents();
    const int i = l->cmbEmpresa->findData(database::DemoInfo::kMatriz);
    EXPECT_GE(i, 0);
    l->cmbEmpresa->setCurrentIndex(i);
    return l;
}

void TelasTest::naTela(std::function<void(TF_ApuracaoReinfDetalhes &)> dentro)
{
    // The work is queued on the event loop, so naTela must be called before the code that opens
    // the modal detail form. Until that form is the active modal widget, the lambda re-queues
    // itself on every turn.
    QTimer::singleShot(0, qApp, [dentro = std::move(dentro)]() mutable {
        auto *f = qobject_cast<TF_ApuracaoReinfDetalhes *>(QApplication::activeModalWidget());
        if (!f) {
            naTela(std::move(dentro));
            return;
        }
        dentro(*f);
        if (f->isVisible()) {
            // Whatever the test left unsaved is discarded.
            auto *r = dynamic_cast<ui::InteracaoRoteiro *>(&ui::interacao());
            // A main table that is modified or has pending updates means closing will ask whether
            // to save. "No" is scripted first, so the unsaved rows are discarded rather than
            // stored.
            const bool pendente = f->MainTable && (f->MainTable->modified() || f->MainTable->updatesPending());
            if (r && pendente)
                r->responde(ui::mrNo);
            f->close();
            if (f->isVisible()) {
                ADD_FAILURE() << "the detail form refused to close";
                // done(0) ends the modal loop, so a form that refuses to close cannot hang the
                // test.
                f->done(0);
            }
        }
    });
}

void TelasTest::clica(QWidget &form, const char *nome)
{
    auto *b = form.findChild<QAbstractButton *>(QLatin1String(nome));
    // These ASSERTs return only from this helper, so the calling test keeps running after a
    // failure here.
    ASSERT_NE(b, nullptr) << nome;
    ASSERT_TRUE(b->isEnabled()) << nome;
    b->click();
}

void TelasTest::foto(QWidget &w, const QString &nome)
{
    const QString dir = QStringLiteral(REINF_BINARY_DIR "/screens");
    QDir().mkpath(dir);
    // Pending paints are processed before grab(), so the picture shows the form's current state.
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(dir + u'/' + nome + QStringLiteral(".png"))) << nome.toStdString();
}

namespace {

void digita(QLineEdit *e, const QString &texto)
{
    // Selecting first makes the typed text replace the old text. keyClicks sends one key event per
    // character, as a user typing would.
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, texto);
}

} // namespace

void TelasTest::preencheNova(TF_ApuracaoReinfDetalhes &f, const QDate &mes)
{
    // The date 16 days after the first of the month always falls inside it: 2024-01-01 gives
    // "17/01/2024". ExecutaOnExit runs the field's exit check as if the focus had moved on.
    digita(f.edtCompetencia, mes.addDays(16).toString(QStringLiteral("dd/MM/yyyy")));
    f.ExecutaOnExit();
    digita(f.Edt_CodigoResponsavel, QString::number(*complemento().codigoResponsavel));
    f.ExecutaOnExit();
}

void TelasTest::preencheContribuinte(TF_ApuracaoReinfDetalhes &f)
{
    // setCurrentIndex alone emits no activated(), so the signal is emitted by hand to run the
    // form's user-choice handling. A failed ASSERT returns only from this lambda.
    const auto escolhe = [](QComboBox *c, const QVariant &codigo) {
        const int i = c->findData(codigo);
        ASSERT_GE(i, 0) << c->objectName().toStdString();
        ASSERT_TRUE(c->isEnabled()) << c->objectName().toStdString();
        c->setCurrentIndex(i);
        emit c->activated(i);
    };
    escolhe(f.cmbClassificacao, QStringLiteral("99"));
    escolhe(f.cmbAmbiente, 1);
    const service::Complemento c = complemento();
    digita(f.edtContatoNome, *c.contatoNome);
    digita(f.edtContatoCpf, *c.contatoCpf);
    digita(f.edtContatoTelFixo, *c.contatoTelFixo);
    digita(f.edtContatoEmail, *c.contatoEmail);
    // The contributor data hold from the first month the company reports.
    ASSERT_TRUE(f.edtValidadeInicial->isEnabled());
    f.edtValidadeInicial->setDate(*c.validadeInicial);
}

QString TelasTest::segueAteEnviado(TF_ApuracaoReinfDetalhes &f)
{
    const auto sit = [&f] { return f.MainTable->field(QStringLiteral("SITUACAO")).asString(); };
    // The loop makes at most 60 turns. It stops early once SITUACAO is "EV", or when nothing is
    // processing and Enviar is disabled.
    for (int i = 0; i < 60 && sit() != QLatin1String("EV"); ++i) {
        // What is processing is read first: a closing waits for its whole series.
        bool processando = false;
        for (const TF_ApuracaoReinfDetalhes::Painel &p : f.paineis)
            if (p.lblUpdate->isVisible()) {
                processando = true;
                // Activating a visible update link consults that panel. The whole turn is then
                // spent waiting, and nothing is sent while any panel is still processing.
                emit p.lblUpdate->linkActivated(QStringLiteral("#"));
            }
        if (processando) {
            // The sandbox answers in real time: give it a moment before the next consult.
            QThread::msleep(50);
            continue;
        }
        if (!f.btnEnviar->isEnabled())
            break;
        // "Yes" is scripted to the send confirmation before each click, so every send is confirmed
        // without an unexpected question.
        roteiro->responde(ui::mrYes, QStringLiteral("Deseja enviar o Reinf para a Receita?"));
        f.btnEnviar->click();
    }
    return sit();
}

} // namespace reinf::forms::test
