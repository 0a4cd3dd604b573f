// The browse base.
#include "framework/TF_EntryGrid5.h"

#include "library/DataModuleLibrary.h"
#include "platform/grid/BandedGrid.h"
#include "platform/grid/DataSetModel.h"
#include "platform/i18n/LangDispatcher.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QVBoxLayout>

namespace reinf::framework {

namespace {

// Every entry with a .botao names a button that botao() finds later, and every .menu names an item
// that itemMenu() finds later. Ativa_Desativa_Botoes depends on B_Novo, B_Altera, B_Exclui,
// B_Print and on the items Novo1, Altera1, Exclui1 and Imprime1 existing here.
// B_Pesquisa_Principal is created hidden.
constexpr ItemToolbar kToolbar[] = {
    {.tipo = ItemToolbar::Separador, .botao = "Template_Separator1"},
    {.botao = "B_Novo", .legenda = "&Novo", .dica = "Cria um novo registro", .icone = "document-new", .menu = "Novo1",
     .atalho = "Ins"},
    {.botao = "B_Altera", .legenda = "&Altera", .dica = "Altera o registro corrente", .icone = "document-properties",
     .menu = "Altera1", .atalho = "Alt+Return"},
    {.botao = "B_Exclui", .legenda = "&Exclui", .dica = "Exclui o registro corrente", .icone = "edit-delete",
     .menu = "Exclui1", .atalho = "Ctrl+Del"},
    {.tipo = ItemToolbar::SeparadorMenu, .menu = "N1"},
    {.tipo = ItemToolbar::Divisor, .botao = "Template_Separator2"},
    {.botao = "B_Localiza", .legenda = "&Localiza", .dica = "Localiza um registro", .icone = "edit-find"},
    {.botao = "B_Pesquisa_Principal", .legenda = "&Pesquisa", .dica = "Localiza um registro", .icone = "system-search",
     .oculto = true},
    {.botao = "B_Filtro", .legenda = "&Filtro", .dica = "Filtra os dados", .icone = "view-refresh", .menu = "Filtro1",
     .atalho = "Ctrl+F"},
    {.botao = "B_Print", .legenda = "&Imprime", .dica = "Imprime relatório de conferência", .icone = "document-print",
     .menu = "Imprime1", .atalho = "Ctrl+P"},
    {.tipo = ItemToolbar::SeparadorMenu, .menu = "N2"},
    {.tipo = ItemToolbar::Divisor, .botao = "Template_Separator3"},
    {.botao = "B_Sair", .legenda = "&Sair", .dica = "Fechar a janela", .icone = "system-log-out", .menu = "Sair1",
     .atalho = "Alt+F4"},
};

// A function-local static, so every TF_EntryGrid5 shares one filter dialog. It stays empty until
// instalaFiltro runs, and B_FiltroClick does nothing while it is empty.
TF_EntryGrid5::DialogoFiltro &dialogoFiltro()
{
    static TF_EntryGrid5::DialogoFiltro d;
    return d;
}

// The shared listing works the same way: B_PrintClick returns at once until instalaListagem has
// stored a callable.
TF_EntryGrid5::Listagem &listagem()
{
    static TF_EntryGrid5::Listagem l;
    return l;
}

// Appends every row of `de` to `para` (reopened empty first), column by column by position.
void copiaCriterios(data::DataSet &de, data::DataSet &para)
{
    // Closing and reopening `para` throws away its old rows, so the copy replaces them rather than
    // adding to them. An inactive `de` leaves `para` open and empty. Columns are copied by
    // position up to the smaller field count, so two five-column criteria sets copy all five.
    para.close();
    para.open();
    if (!de.isActive())
        return;
    for (int r = 0; r < de.recordCount(); ++r) {
        para.append();
        for (int c = 0; c < std::min(de.fieldCount(), para.fieldCount()); ++c)
            para.field(c).setValue(de.value(r, c));
        para.post();
    }
}

} // namespace

// Replaces the dialog for every form, including those already open, because they all read the same
// static.
void TF_EntryGrid5::instalaFiltro(DialogoFiltro dialogo)
{
    dialogoFiltro() = std::move(dialogo);
}

void TF_EntryGrid5::instalaListagem(Listagem l)
{
    listagem() = std::move(l);
}

// m_db is a reference fixed here. A null `db` binds it to the data module's Data_Base for the
// form's whole life.
TF_EntryGrid5::TF_EntryGrid5(QWidget *parent, data::Database *db)
    : FormBase(parent), m_db(db ? *db : library::dataModule().Data_Base())
{
    setObjectName(QStringLiteral("F_EntryGrid5"));
    setWindowTitle(QStringLiteral("EntryGrid5"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(619, 323);

    MainTable = std::make_unique<data::DataSet>(m_db);
    MainTable->setCachedUpdates(true);
    MainTable->setUpdateObject(&UPD_MainTable);
    // Re-enabling the buttons after open, post and delete keeps Altera, Exclui and Imprime in step
    // with whether MainTable has rows.
    auto ativa = [this](data::DataSet &) { Ativa_Desativa_Botoes(); };
    MainTable->events.afterOpen = ativa;
    MainTable->events.afterPost = ativa;
    MainTable->events.afterDelete = ativa;

    // The criteria: five text columns held only in memory.
    Q_Criterio_Filtro2 = std::make_unique<data::DataSet>(m_db);
    // "WHERE 1 = 0" gives the five typed columns and no rows. Every criterion is then a row added
    // in memory under cached updates.
    Q_Criterio_Filtro2->sql() << QStringLiteral("SELECT CAST(NULL AS VARCHAR(2)) AS CONECTOR,")
                              << QStringLiteral("CAST(NULL AS VARCHAR(30)) AS CAMPO,")
                              << QStringLiteral("CAST(NULL AS VARCHAR(15)) AS OPERADOR,")
                              << QStringLiteral("CAST(NULL AS VARCHAR(40)) AS VALOR1,")
                              << QStringLiteral("CAST(NULL AS VARCHAR(40)) AS VALOR2")
                              << QStringLiteral("WHERE 1 = 0");
    Q_Criterio_Filtro2->setCachedUpdates(true);
    // Each statement is only an SQL comment. Their own text says they exist so that editing,
    // inserting and deleting are allowed on the in-memory criteria.
    Upd_Criterio.modifySql() << QStringLiteral("/* inserido para permitir alterar */");
    Upd_Criterio.insertSql() << QStringLiteral("/* inserido para permitir inserir */");
    Upd_Criterio.deleteSql() << QStringLiteral("/* inserido para permitir excluir */");
    Q_Criterio_Filtro2->setUpdateObject(&Upd_Criterio);

    Template_Panel1 = new QWidget(this);
    Template_Panel1->setObjectName(QStringLiteral("Template_Panel1"));
    auto *tl = new QVBoxLayout(Template_Panel1);
    tl->setContentsMargins(0, 0, 0, 0);
    // Index 0 puts the band above whatever FormBase's layout already holds.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, Template_Panel1);
    montaFaixa(Template_Panel1);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    montaToolbar(PopupMenu1, kToolbar);
    conecta("B_Novo", &TF_EntryGrid5::B_NovoClick);
    conecta("B_Altera", &TF_EntryGrid5::B_AlteraClick);
    conecta("B_Exclui", &TF_EntryGrid5::B_ExcluiClick);
    conecta("B_Localiza", &TF_EntryGrid5::B_LocalizaClick);
    conecta("B_Filtro", &TF_EntryGrid5::B_FiltroClick);
    conecta("B_Print", &TF_EntryGrid5::B_PrintClick);
    conecta("B_Sair", &TF_EntryGrid5::B_SairClick);
    criaTradutor(QStringLiteral("siLang_F_EntryGrid5"), QStringLiteral("F_EntryGrid5"));
    if (library::DataModule_Library)
        library::DataModule_Library->RegisterDataSet(this, [this] { MainTable->close(); });
}

TF_EntryGrid5::~TF_EntryGrid5()
{
    // FormDestroy.
    if (MainTable)
        MainTable->close();
}

void TF_EntryGrid5::setGrade(grid::BandedGrid *grade)
{
    cxGridBandTV = grade;
    areaTrabalho()->layout()->addWidget(grade);
    connect(grade, &grid::BandedGrid::titleClicked, this,
            [this, grade](int column) { runGuarded([&] { CliqueTituloCxGrid(grade, column); }); });
}

void TF_EntryGrid5::showEvent(QShowEvent *event)
{
    FormBase::showEvent(event);
    // FormShow runs once per showing. Later show events are ignored until closeEvent clears
    // m_showing.
    if (m_showing)
        return;
    m_showing = true;
    runGuarded([this] { FormShow(); });
}

void TF_EntryGrid5::closeEvent(QCloseEvent *event)
{
    // FormClose runs before the base close. Clearing m_showing makes the next showing run FormShow
    // again, and that starts the criteria empty.
    runGuarded([this] { FormClose(); });
    m_showing = false;
    FormBase::closeEvent(event);
}

void TF_EntryGrid5::contextMenuEvent(QContextMenuEvent *event)
{
    PopupMenu1->popup(event->globalPos());
}

void TF_EntryGrid5::FormShow()
{
    // Close then open resets the criteria to no rows each time the form is shown, so a filter's
    // criteria last only for that showing.
    Q_Criterio_Filtro2->close();
    Q_Criterio_Filtro2->open();
    QApplication::processEvents();
    // The permissions are read before MainTable opens because the afterOpen handler enables the
    // buttons from the NO_* flags. Reading them later would let a first pass run on the defaults
    // (all false).
    const Permissoes p = lePermissoes(m_db);
    NO_Insert = p.NO_Insert;
    NO_Update = p.NO_Update;
    NO_Delete = p.NO_Delete;
    MainTable->open();
    Ativa_Desativa_Botoes();
}

void TF_EntryGrid5::FormClose()
{
    Q_Criterio_Filtro2->close();
}

void TF_EntryGrid5::Ativa_Desativa_Botoes()
{
    QToolButton *novo = botao("B_Novo");
    QToolButton *altera = botao("B_Altera");
    QToolButton *exclui = botao("B_Exclui");
    QToolButton *print = botao("B_Print");
    // Novo depends only on the permission. NO_Update is never consulted, so Altera is enabled
    // whenever a row exists.
    novo->setEnabled(!NO_Insert);
    const bool temLinha = MainTable->isActive() && !MainTable->isEmpty();
    // isHidden: "visible" as the form sets it, whether or not the form is on screen yet.
    if (temLinha) {
        // Hidden buttons keep whatever state they had. Exclui also needs NO_Delete false, while
        // the empty branch disables all three visible buttons whatever the permissions.
        if (!altera->isHidden())
            altera->setEnabled(true);
        if (!exclui->isHidden() && !NO_Delete)
            exclui->setEnabled(true);
        if (!print->isHidden())
            print->setEnabled(true);
    } else {
        for (QToolButton *b : {altera, exclui, print})
            if (!b->isHidden())
                b->setEnabled(false);
    }
    // The menu items copy their buttons' states, so each item of a hidden button follows that
    // button's untouched state.
    itemMenu("Novo1")->setEnabled(novo->isEnabled());
    itemMenu("Altera1")->setEnabled(altera->isEnabled());
    itemMenu("Exclui1")->setEnabled(exclui->isEnabled());
    itemMenu("Imprime1")->setEnabled(print->isEnabled());
}

bool TF_EntryGrid5::FormKeyPress(QKeyEvent *event)
{
    // Return and Enter go to regraEnter for the focused widget, and its answer is returned. Every
    // other key returns false and is not consumed here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return regraEnter(QApplication::focusWidget(), false);
    return false;
}

void TF_EntryGrid5::B_LocalizaClick()
{
    // Localiza only drops the focus, which sets off the focused control's leave handling.
    if (QWidget *f = focusWidget())
        f->clearFocus();
}

void TF_EntryGrid5::B_FiltroClick()
{
    if (!dialogoFiltro())
        return;
    // The dialog works on a copy of the criteria; only a confirmed dialog hands them back.
    data::DataSet copia(m_db);
    // The copy takes the same SQL and Upd_Criterio so it has the five columns and accepts edits.
    // When the dialog is cancelled, Q_Criterio_Filtro2 is never touched.
    copia.sql().setLines(Q_Criterio_Filtro2->sql().lines());
    copia.setUpdateObject(&Upd_Criterio);
    copiaCriterios(*Q_Criterio_Filtro2, copia);
    if (dialogoFiltro()(*this, copia))
        copiaCriterios(copia, *Q_Criterio_Filtro2);
}

void TF_EntryGrid5::B_PrintClick()
{
    // cxGridTV is preferred when both are set. The report title is the translated IDS_0 text
    // followed by the window title.
    grid::BandedGrid *grade = cxGridTV ? cxGridTV : cxGridBandTV;
    if (!grade || !listagem())
        return;
    listagem()(*this, *grade, translator()->getText(QStringLiteral("IDS_0")) + windowTitle());
}

void TF_EntryGrid5::B_SairClick()
{
    close();
}

void TF_EntryGrid5::CliqueTituloCxGrid(grid::BandedGrid *pGrid, int column)
{
    // The direction flips. A column now sorted ascending is re-sorted DESC with a descending
    // indicator; in every other case it becomes ASC.
    const bool desc = pGrid->isSortedAscending(column);
    ordenaPorCampo(*pGrid->dataSet(), pGrid->model()->column(column).field,
                   desc ? QStringLiteral("DESC") : QStringLiteral("ASC"), MarcadorWhere::SeSqlSemWhere);
    pGrid->setSortIndicator(column, desc ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TF_EntryGrid5::CliqueTitulo(grid::BandedGrid *pGrid, int column)
{
    // The empty direction leaves the order to the database's default.
    ordenaPorCampo(*pGrid->dataSet(), pGrid->model()->column(column).field, QString(), MarcadorWhere::SeSqlSemWhere);
}

} // namespace reinf::framework
