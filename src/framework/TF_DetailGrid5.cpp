// The detail base.
#include "framework/TF_DetailGrid5.h"

#include "framework/Binder.h"
#include "library/SessionRoutines.h"
#include "platform/core/Error.h"
#include "platform/data/DataSet.h"
#include "platform/grid/BandedGrid.h"
#include "platform/i18n/LangDispatcher.h"
#include "platform/ui/Interacao.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTimer>

namespace reinf::framework {

namespace {

// Rows give the button order left to right and the menu order. Separador and Divisor rows shape
// only the strip, and SeparadorMenu rows only the menu.
constexpr ItemToolbar kToolbar[] = {
    {.tipo = ItemToolbar::Separador, .botao = "Template_Separator1"},
    {.botao = "B_Novo", .legenda = "&Novo", .dica = "Gravar e inserir um registro", .icone = "document-new",
     .menu = "Novo1", .atalho = "Ins"},
    {.botao = "B_Grava", .legenda = "&Grava", .dica = "Gravar e fechar a tela", .icone = "document-save",
     .menu = "Grava1", .atalho = "Ctrl+S"},
    {.tipo = ItemToolbar::SeparadorMenu, .menu = "N1"},
    {.tipo = ItemToolbar::Divisor, .botao = "Template_Separator2"},
    {.botao = "B_Sair", .legenda = "&Sair", .dica = "Fechar a janela", .icone = "system-log-out", .menu = "Sair1",
     .atalho = "Esc"},
};

// The second menu, for descendants' grids: no handlers here, and its Enter is not the form's.
constexpr ItemToolbar kMenuGrade[] = {
    {.legenda = "&Adiciona", .menu = "Adiciona1", .atalho = "Ins", .atalhoDoForm = false},
    {.legenda = "&Modifica", .menu = "Modifica1", .atalho = "Return", .atalhoDoForm = false},
    {.legenda = "&Exclui", .menu = "Exclui1", .atalho = "Ctrl+Del", .atalhoDoForm = false},
};

// The building blocks need the caller's query: a form shown without a record operation has none.
data::DataSet &registro(data::DataSet *ds)
{
    // MainTable is null until NovoRegistro, AlteraRegistro, ConsultaRegistro or ExcluiRegistro
    // sets it. Novo, Altera, Grava and Cancela then fail with this message instead of
    // dereferencing null.
    if (!ds)
        throw Error(QStringLiteral("Nenhum registro foi entregue ao formulário."));
    return *ds;
}

// A save or delete: inside a transaction started when none is open; whatever transaction is open
// at the end is committed (the shared connection's). On failure: roll back, `desfaz`, rethrow.
void emTransacao(data::Database &db, const std::function<void()> &passo, const std::function<void()> &desfaz)
{
    // When the caller already has a transaction open, none is started, but the commit below still
    // commits that outer transaction.
    if (!db.inTransaction())
        db.startTransaction();
    try {
        passo();
        // This is checked again because the step may itself have ended the transaction.
        if (db.inTransaction())
            db.commit();
    } catch (...) {
        if (db.inTransaction())
            db.rollback();
        // desfaz runs after the rollback, and then the original exception continues unchanged.
        desfaz();
        throw;
    }
}

bool editando(const data::DataSet *ds)
{
    // A null data set counts as not editing.
    return ds && (ds->state() == data::DataSetState::Edit || ds->state() == data::DataSetState::Insert);
}

} // namespace

TF_DetailGrid5::TF_DetailGrid5(QWidget *parent) : FormBase(parent)
{
    setObjectName(QStringLiteral("F_DetailGrid5"));
    setWindowTitle(QStringLiteral("F_DetailGrid5"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    resize(525, 347);
    montaFaixa(this);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    // The first menu gets the toolbar's items and the second gets the grid items, which have no
    // buttons. Both need ToolBar1 from montaFaixa above.
    montaToolbar(PopupMenu1, kToolbar);
    montaToolbar(PopupMenu2, kMenuGrade);
    conecta("B_Novo", &TF_DetailGrid5::B_NovoClick);
    conecta("B_Grava", &TF_DetailGrid5::B_GravaClick);
    conecta("B_Sair", &TF_DetailGrid5::B_SairClick);
    m_saved.resize(513);
    // The qApp filter installed here also means setOnExit adds no filters of its own on controls.
    setKeyPreview(true);
    criaTradutor(QStringLiteral("siLang_F_DetailGrid5"), QStringLiteral("F_DetailGrid5"));
    // FormCreate runs only after the toolbar, the menus and the translator exist.
    runGuarded([this] { FormCreate(); });
}

void TF_DetailGrid5::FormCreate()
{
    OnCommit = [](bool) {};
    OnCancel = [] {};
    // This remembers whichever widget has the focus at construction, which may be null.
    FirstTabField = focusWidget();
}

void TF_DetailGrid5::lePermissoesDoForm()
{
    const Permissoes p = lePermissoes(MainTable->database());
    NO_Insert = p.NO_Insert;
    NO_Update = p.NO_Update;
    NO_Delete = p.NO_Delete;
}

void TF_DetailGrid5::restauraObjetos()
{
    // This brings back the show flag that FormActivate moved into slot 0.
    if (m_savedCount > 0 && m_saved[0].OnShow)
        m_showHandler = true;
    for (int i = 1; i < m_savedCount; ++i) {
        TSavedObject &s = m_saved[size_t(i)];
        if (!s.SavedObject)
            continue;
        // Grids get their edit triggers back from ReadOnly; every other object gets back its
        // enabled state.
        if (s.SavedClass == QLatin1String("TDBGrid"))
            static_cast<QAbstractItemView *>(s.SavedObject.data())->setEditTriggers(QAbstractItemView::EditTriggers(s.ReadOnly));
        else
            s.SavedObject->setProperty("enabled", s.Enabled);
        // Clearing the slot drops the QPointer, so a restored object is never restored twice.
        s = {};
    }
    m_savedCount = 0;
    m_saveNow = false;
}

void TF_DetailGrid5::mostraModal()
{
    exec();
}

void TF_DetailGrid5::cancelaSePendente()
{
    if (editando(MainTable))
        MainTable->cancel();
}

void TF_DetailGrid5::NovoRegistro(data::DataSet &MTable)
{
    MainTable = &MTable;
    lePermissoesDoForm();
    // A new record always starts editable, because any read-only state left by an earlier
    // AlteraRegistro is undone first.
    restauraObjetos();
    Novo();
    mostraModal();
    // After the dialog closes, an insert or edit that was never saved is cancelled.
    cancelaSePendente();
}

void TF_DetailGrid5::AlteraRegistro(data::DataSet &MTable)
{
    MainTable = &MTable;
    lePermissoesDoForm();
    // When objects were saved earlier, FormShow runs on show to put the focus back on the first
    // field.
    if (!m_showHandler && m_savedCount > 0)
        m_showHandler = true;
    // With NO_Update set, FormActivate makes the form read-only when it is shown.
    m_saveNow = NO_Update;
    Altera();
    mostraModal();
    cancelaSePendente();
}

void TF_DetailGrid5::ConsultaRegistro(data::DataSet &MTable)
{
    MainTable = &MTable;
    // Save and New, as buttons and as menu items, are disabled while viewing and restored
    // afterwards. The itens and estados arrays match index for index.
    QObject *itens[] = {botao("B_Grava"), botao("B_Novo"), itemMenu("Grava1"), itemMenu("Novo1")};
    bool estados[4];
    for (int i = 0; i < 4; ++i) {
        estados[i] = itens[i]->property("enabled").toBool();
        itens[i]->setProperty("enabled", false);
    }
    mostraModal();
    for (int i = 0; i < 4; ++i)
        itens[i]->setProperty("enabled", estados[i]);
}

void TF_DetailGrid5::ExcluiRegistro(data::DataSet &MTable, bool Pergunta, int &Retorno)
{
    // Without the question, the caller must already have set Retorno; only mrYes deletes.
    if (Pergunta)
        Retorno = ui::interacao().mensagem(this, translator()->getText(QStringLiteral("IDS_0")),
                                           ui::tituloPadrao(ui::Icone::Pergunta), ui::Icone::Pergunta,
                                           ui::btSim | ui::btNao);
    if (Retorno != ui::mrYes)
        return;
    MainTable = &MTable;
    emTransacao(
        MainTable->database(),
        [this] {
            MainTable->remove();
            MainTable->applyUpdates();
            // OnCommit gets true after a delete and false after a save.
            OnCommit(true);
        },
        [this] { Cancela(); });
    // Cached updates are marked as applied only after the transaction has committed.
    MainTable->commitUpdates();
}

void TF_DetailGrid5::Novo()
{
    registro(MainTable).insert();
}

void TF_DetailGrid5::Altera()
{
    registro(MainTable).edit();
}

void TF_DetailGrid5::Grava()
{
    emTransacao(
        registro(MainTable).database(),
        [this] {
            MainTable->post();
            MainTable->applyUpdates();
            OnCommit(false);
        },
        [this] {
            // If a failed save had already posted, the row is back in Browse. Editing it again
            // lets the user correct the row and save once more.
            if (MainTable->state() == data::DataSetState::Browse && !MainTable->isEmpty())
                MainTable->edit();
        });
    MainTable->commitUpdates();
}

void TF_DetailGrid5::Cancela()
{
    registro(MainTable);
    if (editando(MainTable))
        MainTable->cancel();
    MainTable->cancelUpdates();
}

void TF_DetailGrid5::setOnExit(QWidget *control, std::function<void(QWidget *)> handler)
{
    // The exit handler is looked up by the control's pointer, both here and in ExecutaOnExit.
    m_onExit.insert(control, std::move(handler));
    // With key preview the form already filters every event of the application: a filter on
    // the control too would run the exit check twice for one focus change.
    if (!keyPreview())
        control->installEventFilter(this);
}

void TF_DetailGrid5::ExecutaOnExit()
{
    // The control with the focus in this form (also while the window is not the active one).
    QPointer<QWidget> focado = focusWidget();
    std::function<void(QWidget *)> handler;
    if (focado && m_onExit.contains(focado.data())) {
        handler = m_onExit.value(focado.data());
        // Marked as detached, the control's handler does not run a second time from the event
        // filter when clearFocus below sends a focus-out.
        m_exitDetached.insert(focado.data());
    }
    // Reata runs on every exit, exceptions included. It undoes the detach and gives the focus back
    // if the control still exists and is enabled and visible.
    struct Reata {
        TF_DetailGrid5 *form;
        QPointer<QWidget> controle;
        ~Reata()
        {
            if (controle) {
                form->m_exitDetached.remove(controle.data());
                if (controle->isEnabled() && controle->isVisible())
                    controle->setFocus();
            }
        }
    } reata{this, focado};
    if (focado) {
        // When the window is active, clearing the focus sends the focus-out that makes a Binder
        // commit.
        focado->clearFocus();
        // The bound edit writes its text even when the window was not active (no focus-out).
        if (auto *edit = qobject_cast<QLineEdit *>(focado.data()))
            for (Binder *b : findChildren<Binder *>())
                b->commit(edit);
    }
    // The handler runs after the commit, so it sees the written field value. Its exceptions go to
    // the caller.
    if (handler)
        handler(focado.data());
}

bool TF_DetailGrid5::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        const auto it = m_onExit.constFind(w);
        // Controls that ExecutaOnExit is handling itself are skipped.
        if (it != m_onExit.cend() && !m_exitDetached.contains(w)) {
            const auto handler = *it;
            runGuarded([&] { handler(w); });
        }
    }
    return FormBase::eventFilter(watched, event);
}

void TF_DetailGrid5::showEvent(QShowEvent *event)
{
    FormBase::showEvent(event);
    // m_showing keeps FormShow and FormActivate from running again on a later show until
    // closeEvent resets it.
    if (m_showing)
        return;
    m_showing = true;
    // FormShow runs only when it was requested; FormActivate runs on every first show.
    if (m_showHandler)
        runGuarded([this] { FormShow(); });
    runGuarded([this] { FormActivate(); });
}

void TF_DetailGrid5::FormShow()
{
    if (FirstTabField && FirstTabField->isEnabled())
        FirstTabField->setFocus();
}

void TF_DetailGrid5::FormActivate()
{
    // This runs only when AlteraRegistro asked for read-only mode.
    if (!m_saveNow)
        return;
    // Read-only: every speed button but Sair, every menu item but Sair1, and the data grids.
    m_saved[0] = {};
    m_saved[0].OnShow = m_showHandler;
    m_showHandler = false;
    m_savedCount = 1;
    auto guarda = [this](QObject *o, const char *classe, bool enabled, int readOnly) {
        // Objects beyond the array's capacity are still disabled below, but their state is not
        // saved.
        if (m_savedCount >= int(m_saved.size()))
            return;
        m_saved[size_t(m_savedCount++)] = {o, QString::fromLatin1(classe), enabled, readOnly, false};
    };
    for (QToolButton *b : findChildren<QToolButton *>()) {
        if (b->objectName() == QLatin1String("B_Sair"))
            continue;
        guarda(b, "TSpeedButton", b->isEnabled(), 0);
        b->setEnabled(false);
    }
    for (QAction *a : findChildren<QAction *>()) {
        if (a->objectName() == QLatin1String("Sair1") || a->isSeparator() || a->objectName().isEmpty())
            continue;
        guarda(a, "TMenuItem", a->isEnabled(), 0);
        a->setEnabled(false);
    }
    for (grid::GridView *v : findChildren<grid::GridView *>()) {
        // A grid's edit triggers are stored as an int in ReadOnly, and the grid is then made
        // non-editable.
        guarda(v, "TDBGrid", false, int(v->editTriggers()));
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    m_saveNow = false;
}

void TF_DetailGrid5::B_NovoClick()
{
    ExecutaOnExit();
    // The order matters: the exit check writes any pending text, then the row is saved, a new
    // insert begins and the focus returns to the first field.
    Grava();
    Novo();
    FormShow();
}

void TF_DetailGrid5::B_GravaClick()
{
    ExecutaOnExit();
    Grava();
    // close goes through closeEvent, which asks again only if changes are still pending.
    close();
}

void TF_DetailGrid5::B_SairClick()
{
    close();
}

void TF_DetailGrid5::closeEvent(QCloseEvent *event)
{
    bool fecha = true;
    const bool ok = runGuarded([&] {
        // Without a table, or when updates are forbidden, the form closes without asking.
        if (!MainTable || NO_Update)
            return;
        if (editando(MainTable))
            ExecutaOnExit();
        // The question is asked only with cached updates when updates are pending or the record
        // has changed.
        if (!MainTable->cachedUpdates() || !(MainTable->updatesPending() || library::RegistroAlterado(MainTable)))
            return;
        const int r = ui::interacao().mensagem(this, translator()->getText(QStringLiteral("IDS_1")),
                                               ui::tituloPadrao(ui::Icone::Pergunta), ui::Icone::Pergunta,
                                               ui::btSim | ui::btNao | ui::btCancelar);
        if (r == ui::mrYes)
            Grava();
        else if (r == ui::mrNo)
            Cancela();
        else
            fecha = false;
    });
    // An error, for example from Grava, or the Cancel answer keeps the form open.
    if (!ok || !fecha) {
        event->ignore();
        return;
    }
    // This reset lets the next show run FormShow and FormActivate again.
    m_showing = false;
    FormBase::closeEvent(event);
}

void TF_DetailGrid5::contextMenuEvent(QContextMenuEvent *event)
{
    // A right-click anywhere in the form opens the toolbar's menu.
    PopupMenu1->popup(event->globalPos());
}

} // namespace reinf::framework
