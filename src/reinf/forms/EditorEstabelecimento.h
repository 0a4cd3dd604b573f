// What the R-2050 and R-2060 editors share: the establishment editor's company row, its search
// and exit check, its grid of children opened through a child editor, and the child editors'
// process search and immediate removal; with the entry dialogs, their texts per language.
#pragma once

#include "framework/TF_DetailGrid5.h"
#include "reinf/forms/ConjuntoLancamentos.h"

#include <QString>

#include <initializer_list>
#include <memory>
#include <utility>

class QFormLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace reinf::framework {
class Binder;
}
namespace reinf::grid {
class BandedGrid;
}

namespace reinf::forms {

namespace editor {

bool editando(data::DataSet &ds);
// A read-only text beside a code.
QLineEdit *texto(QWidget *pai, const char *nome);
QLineEdit *campo(QWidget *pai, const char *nome, int largura);
// The labelled fields above a grid; its own spacing (inherited from the work area it would be
// none, and the labels would touch their fields).
QFormLayout *camposDoTopo();
// A label the form's texts name.
QLabel *rotulo(QWidget *pai, const char *nome, const char *texto);
QToolButton *reticencias(QWidget *pai, const char *nome);
// "Remover", "Adicionar" (and "Alterar") at the right of a grid.
QVBoxLayout *botoesDaGrade(QWidget *pai, std::initializer_list<std::pair<const char *, const char *>> botoes);
// A grid whose cells the user edits in place: Enter to the next cell, Tab between cells,
// several cells selected.
void gradeEditavel(grid::BandedGrid *g);
// Posts a parent row still being inserted (its exit checks first) and keeps it in edit, so
// that its children have a stored parent. True when it was posted.
bool gravaPaiNovo(framework::TF_DetailGrid5 &form, data::DataSet &pai);
// Posts a child row with unsaved changes.
void postaPendente(data::DataSet &ds);
// Drops a pending new row, or deletes the current one at once (no question).
void removeAgora(data::DataSet &ds);
// The ellipsis of "Indicativo de Suspensão" on the current row of `processos`: the search of
// every suspension entry; a choice fills the entry, its indicator and process number; a cancel
// drops the row's pending insert or edit.
void escolheProcesso(QWidget *form, grid::BandedGrid *grade, data::DataSet &processos);
// Shows a check's refusal as the editors do and stops the action.
[[noreturn]] void recusa(QWidget *form, const QString &mensagem, const QString &titulo);

} // namespace editor

// The establishment editor's half common to R-2050 and R-2060: edits the caller's establishment
// row in place and keeps the grid of its children (`grdTipo`), each opened in a child editor.
class EditorEstabelecimento : public framework::TF_DetailGrid5 {
    Q_OBJECT
public:
    ~EditorEstabelecimento() override;

    grid::BandedGrid *grdTipo = nullptr;

    void FormShow() override;
    void btnEmpresaClick();
    void edtEmpresaExit();

protected:
    EditorEstabelecimento(QWidget *pOwner, ConjuntoLancamentos &estabelecimentos, service::Grade filhos,
                          bool permiteAlterar);
    // The "Empresa" row of `topo`: code, search button, name.
    void montaEmpresa(QFormLayout *topo);
    // The group of the children's grid with its buttons at the right; connects them.
    void montaFilhos(const QString &titulo, grid::BandedGrid *grade, const char *remover, const char *adicionar,
                     const char *alterar);
    virtual std::unique_ptr<framework::TF_DetailGrid5> criaEditorFilho() = 0;
    void lerFilhos();
    void gravaEstabelecimentoNovo();
    void adicionaFilho();
    void alteraFilho();
    virtual void removeFilho() = 0;

    ConjuntoLancamentos &m_estabelecimentos;
    ConjuntoLancamentos m_filhos;
    framework::Binder *m_binder = nullptr;
};

} // namespace reinf::forms
