// Fixture of the screen suites: the service suites' demo database and sandbox, the scripted
// seams answering the screens' questions, the errors that reached the guard, a way into the
// modal detail form, and the pictures in build/default/screens/.
#pragma once

#include "ServiceFixture.h"
#include "platform/core/Guard.h"
#include "platform/ui/InteracaoRoteiro.h"
#include "reinf/forms/TF_ApuracaoReinf.h"
#include "reinf/forms/TF_ApuracaoReinfDetalhes.h"

#include <functional>
#include <memory>

namespace reinf::forms::test {

class TelasTest : public service::test::ServiceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The list on the head office, shown.
    std::unique_ptr<TF_ApuracaoReinf> lista();
    // Runs `dentro` on the detail form once its modal loop runs; the form is closed afterwards
    // (answering "No" to a save question) if `dentro` left it open.
    static void naTela(std::function<void(TF_ApuracaoReinfDetalhes &)> dentro);
    // Clicks a button of the form by its object name.
    static void clica(QWidget &form, const char *nome);
    static void foto(QWidget &w, const QString &nome);
    // A new assessment of `mes` typed on the detail form: the period and the responsible person.
    void preencheNova(TF_ApuracaoReinfDetalhes &f, const QDate &mes);
    // The contributor data the package lets the user type once the assessment is stored.
    void preencheContribuinte(TF_ApuracaoReinfDetalhes &f);
    // Follows the closing tab until the assessment is 'EV' (sends, consults the processing
    // kinds); answers the situation reached.
    QString segueAteEnviado(TF_ApuracaoReinfDetalhes &f);

    ui::InteracaoRoteiro *roteiro = nullptr;
    std::vector<QString> erros;

private:
    std::unique_ptr<ui::Interacao> m_anterior;
    ErrorHandler m_handlerAnterior;
};

} // namespace reinf::forms::test
