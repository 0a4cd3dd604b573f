// The detail form's entry points into the editors, dialogs and viewer.
#include "reinf/forms/JanelasLancamentos.h"

#include "reinf/forms/ConjuntoLancamentos.h"
#include "reinf/forms/TF_ApuracaoReinfDetalhesR2050.h"
#include "reinf/forms/TF_ApuracaoReinfDetalhesR2060.h"
#include "reinf/forms/TF_ApuracaoReinfDetalhesRetencao.h"
#include "reinf/forms/TF_ReinfRetorno.h"

namespace reinf::forms {

namespace {

// Opens the assessment's establishment rows and runs the editor modally on them; Args carries the
// editor's extra constructor arguments, such as permiteAlterar for R-2050.
template <class Editor, class... Args>
void editarEstabelecimento(QWidget *pai, data::Database &db, qint64 idApuracao, service::Grade grade, qint64 chave,
                           Args... args)
{
    // The set is declared before the editor, so it outlives the editor, which holds a reference to
    // it.
    ConjuntoLancamentos estabelecimentos(db, grade);
    estabelecimentos.abrir(idApuracao);
    Editor f(pai, estabelecimentos, args...);
    // Both a key of 0 and a key not found in the set fall back to a new row; a successful locate
    // makes that row current, so AlteraRegistro edits it.
    if (chave != 0 && estabelecimentos.ds().locate(service::Lancamentos::chave(grade), chave))
        f.AlteraRegistro(estabelecimentos.ds());
    else
        f.NovoRegistro(estabelecimentos.ds());
}

// Same pattern for the entry dialogs, which always start a new row of the opened set.
template <class Dialogo>
void novoLancamento(QWidget *pai, data::Database &db, qint64 idApuracao, service::Grade grade)
{
    ConjuntoLancamentos conjunto(db, grade);
    conjunto.abrir(idApuracao);
    Dialogo dialogo(pai, conjunto);
    dialogo.NovoRegistro(conjunto.ds());
}

} // namespace

void abrirEditorR2050(QWidget *pai, data::Database &db, qint64 idApuracao, qint64 idReinf2050, bool permiteAlterar)
{
    // permiteAlterar goes through Args to the R-2050 editor's constructor; the R-2060 editor
    // receives no extra argument.
    editarEstabelecimento<TF_ApuracaoReinfDetalhesR2050>(pai, db, idApuracao, service::Grade::R2050, idReinf2050,
                                                         permiteAlterar);
}

void abrirEditorR2060(QWidget *pai, data::Database &db, qint64 idApuracao, qint64 idReinf2060)
{
    editarEstabelecimento<TF_ApuracaoReinfDetalhesR2060>(pai, db, idApuracao, service::Grade::R2060, idReinf2060);
}

void abrirEditorR4040(QWidget *pai, data::Database &db, qint64 idApuracao)
{
    novoLancamento<TF_ApuracaoReinfDetalhesR4040>(pai, db, idApuracao, service::Grade::R4040);
}

void abrirEditorR4080(QWidget *pai, data::Database &db, qint64 idApuracao)
{
    novoLancamento<TF_ApuracaoReinfDetalhesR4080>(pai, db, idApuracao, service::Grade::R4080);
}

void abrirRetornos(QWidget *pai, data::Database &db, qint64 idApuracao, engine::EnumTipoEvento tipo)
{
    // exec blocks until the viewer is closed, so the caller rereads its grid only afterwards.
    TF_ReinfRetorno f(pai, db, idApuracao, tipo);
    f.exec();
}

} // namespace reinf::forms
