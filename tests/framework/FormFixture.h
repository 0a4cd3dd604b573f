// The framework suites' set-up: the invoices table of the grid suites, the host tables the bases
// read (permissions, accounting inconsistencies, companies), the scripted seams, and a helper
// that writes a form's picture to build/default/screens/.
#pragma once

#include "framework/Impressao.h"
#include "platform/core/Guard.h"
#include "platform/ui/InteracaoRoteiro.h"
#include "grid/GridFixture.h"

#include <QWidget>
#include <exception>

namespace reinf::i18n {
class LangDispatcher;
}

namespace reinf::test {

class FormFixture : public GridFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    void permissoes(bool noInsert, bool noUpdate, bool noDelete);
    // Runs `inside` once the next modal loop has started (the form under test is then shown).
    static void quandoModal(std::function<void()> inside);
    // build/default/screens/<nome>.png
    static void foto(QWidget *w, const QString &nome);

    ui::InteracaoRoteiro *roteiro = nullptr;
    std::unique_ptr<ui::Interacao> anterior;
    // Errors that reached the guard's handler.
    std::vector<QString> erros;
    ErrorHandler handlerAnterior;
    framework::DialogoImpressao dialogoImpressaoAnterior;
};

} // namespace reinf::test
