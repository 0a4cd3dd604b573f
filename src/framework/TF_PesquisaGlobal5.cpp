// The search dialogs.
#include "framework/TF_PesquisaGlobal5.h"

#include "framework/Comum.h"
#include "library/DataModuleLibrary.h"
#include "platform/core/Error.h"
#include "platform/data/Dialect.h"
#include "platform/grid/BandedGrid.h"
#include "platform/grid/DataSetModel.h"
#include "platform/ui/Interacao.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace reinf::framework {

// Each starts null.
TF_PesquisaGlobal *F_PesquisaGlobal = nullptr;
TF_PesquisaGlobal2 *F_PesquisaGlobal2 = nullptr;
TF_PesquisaGlobal5 *F_PesquisaGlobal5 = nullptr;
TF_PesquisaGlobal5Report *F_PesquisaGlobal5Report = nullptr;

namespace {

// SQL comment lines marking where the search's WHERE line and the sort's ORDER BY line go; being
// comments they leave the query's meaning unchanged, and the search and sort code finds them to
// know where to cut and insert.
const QString kWhere = QStringLiteral("/* Clausula WHERE */");
const QString kOrderBy = QStringLiteral("/* Clausula ORDER BY */");

// Last line holding `marcador`, -1 when none.
qsizetype ultimaLinha(const data::SqlLines &sql, const QString &marcador)
{
    // Uses the last occurrence, so a marker that also appears inside the caller's own SQL, which
    // envolve places earlier, is not the one taken.
    return sql.lastIndexContaining(marcador);
}

QStringList comparacoesSimples()
{
    // These operators are copied verbatim into the SQL text; linhaBuscaPalavra accepts only them
    // besides its three LIKE modes.
    return {QStringLiteral("="), QStringLiteral("<"), QStringLiteral("<="), QStringLiteral(">"), QStringLiteral(">="),
            QStringLiteral("<>")};
}

} // namespace

// Builds the single "WHERE ..." line of a word search; the value reaches the SQL only through
// sqlLiteral or sqlLikeLiteral. Example: column NOME, "Contendo", text " ana ", upper case: the
// text is trimmed to "ana", becomes "ANA", and the line is "WHERE Upper(NOME) LIKE " followed by
// the literal built with both flags set, then the escape clause.
QString linhaBuscaPalavra(const QString &colunaSql, const QString &comparacao, const QString &texto, Caixa caixa)
{
    QString coluna = colunaSql;
    QString t = texto.trimmed();
    switch (caixa) {
    case Caixa::Maiusculas:
        coluna = QStringLiteral("Upper(") + coluna + u')';
        t = t.toUpper();
        break;
    case Caixa::Minusculas:
        coluna = QStringLiteral("Lower(") + coluna + u')';
        t = t.toLower();
        break;
    case Caixa::Identico:
        break;
    }
    QString predicado;
    // The two flags are both set for Contendo, only the second for Iniciado and only the first for
    // Finalizado; any comparison outside these and comparacoesSimples throws, so no line is
    // produced.
    if (comparacao == QLatin1String("Contendo"))
        predicado = QStringLiteral("LIKE ") + data::sqlLikeLiteral(t, true, true) + data::likeEscapeClause();
    else if (comparacao == QLatin1String("Iniciado"))
        predicado = QStringLiteral("LIKE ") + data::sqlLikeLiteral(t, false, true) + data::likeEscapeClause();
    else if (comparacao == QLatin1String("Finalizado"))
        predicado = QStringLiteral("LIKE ") + data::sqlLikeLiteral(t, true, false) + data::likeEscapeClause();
    else if (comparacoesSimples().contains(comparacao))
        predicado = comparacao + u' ' + data::sqlLiteral(t);
    else
        throw Error(QStringLiteral("Comparação desconhecida: ") + comparacao);
    return QStringLiteral("WHERE ") + coluna + u' ' + predicado;
}

// Builds the toolbar, menus and search panel; the grid is added later by abreQuery, once per
// opened query, below Panel1 in the work area.
PesquisaBase::PesquisaBase(const Variante &v, QWidget *parent, data::Database *db)
    : FormBase(parent), m_v(v), m_db(db)
{
    setObjectName(QString::fromLatin1(v.objeto));
    setWindowTitle(QStringLiteral("Pesquisa "));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMaximizeButtonHint);
    resize(540, 438);
    montaFaixa(this);
    const ItemToolbar itens[] = {
        {.botao = "B_OK", .legenda = "&OK", .icone = "go-next"},
        {.botao = "B_Cancela", .legenda = "&Cancela", .icone = "process-stop"},
        {.tipo = ItemToolbar::Divisor, .botao = "ToolButton2"},
        {.botao = v.botaoBusca, .legenda = v.legendaBusca, .dica = "Localiza um registro", .icone = "edit-find"},
        {.botao = "B_Tabela", .legenda = "&Tabela", .icone = "x-office-spreadsheet", .oculto = true},
    };
    montaToolbar(nullptr, itens);
    B_OK = botao("B_OK");
    B_Cancela = botao("B_Cancela");
    B_Busca = botao(v.botaoBusca);
    // Stays disabled until Word_SearchChange sees some text.
    B_Busca->setEnabled(false);
    connect(B_OK, &QToolButton::clicked, this, guarded(this, &PesquisaBase::B_OKClick));
    connect(B_Cancela, &QToolButton::clicked, this, guarded(this, &PesquisaBase::B_CancelaClick));
    connect(B_Busca, &QToolButton::clicked, this, guarded(this, &PesquisaBase::B_LocalizaClick));

    // The menus show their shortcuts; the keys themselves are taken in FormKeyPress, where the
    // focused control decides between searching and OK.
    const auto item = [this](QMenu *menu, const char *nome, const char *texto, const char *atalho, auto metodo) {
        QAction *a = menu->addAction(QString::fromUtf8(texto));
        a->setObjectName(QString::fromLatin1(nome));
        a->setShortcut(QKeySequence(QString::fromLatin1(atalho)));
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, this, guarded(this, metodo));
        return a;
    };
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    item(PopupMenu1, "Pesquisar1", "&Localizar", "F3", &PesquisaBase::B_LocalizaClick);
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N1"));
    item(PopupMenu1, "OK1", "OK", "Return", &PesquisaBase::B_OKClick);
    item(PopupMenu1, "Cancela1", "Cancela", "Esc", &PesquisaBase::B_CancelaClick);
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    item(PopupMenu2, "Localizar1", "Localizar", "Return", &PesquisaBase::Localizar1Click);

    Panel1 = new QWidget(areaTrabalho());
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMinimumHeight(54);
    auto *g = new QGridLayout(Panel1);
    g->setContentsMargins(2, 2, 2, 2);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(v.comparacoes);
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    // The custom policy replaces the line edit's standard menu with PopupMenu2.
    Word_Search->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Word_Search, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu2->popup(Word_Search->mapToGlobal(p)); });
    connect(Word_Search, &QLineEdit::textChanged, this, guarded(this, &PesquisaBase::Word_SearchChange));
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), Panel1);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    RadioMaiuscula->setChecked(true);
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), Panel1);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), Panel1);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));
    g->addWidget(ComboBox1, 0, 0);
    g->addWidget(ComboBox2, 0, 1);
    g->addWidget(Word_Search, 0, 2, 1, 3);
    auto *radios = new QHBoxLayout;
    radios->addWidget(RadioMaiuscula);
    radios->addWidget(RadioMinuscula);
    radios->addWidget(RadioIdentico);
    radios->addStretch(1);
    g->addLayout(radios, 1, 2, 1, 3);
    g->setColumnStretch(2, 1);
    areaTrabalho()->layout()->addWidget(Panel1);
    setKeyPreview(true);
    criaTradutor(QStringLiteral("siLang_") + objectName(), QStringLiteral("F_PesquisaGlobal"));
}

data::Database &PesquisaBase::db() const
{
    // The database given at construction wins; with none, the data module's database is used.
    return m_db ? *m_db : library::dataModule().Data_Base();
}

QString PesquisaBase::coluna(const QString &nome) const
{
    return colunaSql(db(), nome);
}

// Wraps the caller's SQL as a sub-query so the WHERE and ORDER BY lines added after the markers
// apply to the wrapper whatever the inner SQL contains; e.g. "SELECT * FROM X" yields five lines,
// the markers last.
QStringList PesquisaBase::envolve(const QString &sql)
{
    // PostgreSQL wants a name for a sub-query in FROM: "T".
    return {QStringLiteral("SELECT * FROM ("), sql, QStringLiteral(") T"), kWhere, kOrderBy};
}

// Returns false, leaving both Query and DBGrid1 null, when `preparar` or open throws (runGuarded
// catches it); the handlers and ajustaColunas check for these nulls.
bool PesquisaBase::abreQuery(const QStringList &linhas, const std::function<void(data::DataSet &)> &preparar)
{
    // The globals are made before the data module: they join its language dispatcher here.
    if (library::DataModule_Library && translator())
        translator()->setDispatcher(library::DataModule_Library->siLangDispatcher_Main);
    // A new query (and the grid over it) per call: nothing passes from one call to the next.
    delete DBGrid1;
    DBGrid1 = nullptr;
    Query = std::make_unique<data::DataSet>(db());
    if (m_v.ocultaRowid)
        Query->fieldSettings(QStringLiteral("ROWID")).visible = false;
    Query->sql().setLines(linhas);
    if (!runGuarded([&] {
            if (preparar)
                preparar(*Query);
            Query->open();
        })) {
        Query.reset();
        return false;
    }
    // A read-only grid whose columns fit their contents (within reason).
    // (SEL, the multiple selection's tick, is the dialog's to change.)
    for (int i = 0; i < Query->fieldCount(); ++i)
        if (Query->fieldName(i).compare(QLatin1String("SEL"), Qt::CaseInsensitive) != 0)
            Query->fieldSettings(Query->fieldName(i)).readOnly = true;
    DBGrid1 = new grid::BandedGrid(Query.get(), {}, {}, areaTrabalho());
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    ajustaColunas();
    areaTrabalho()->layout()->addWidget(DBGrid1);
    connect(DBGrid1, &grid::BandedGrid::titleClicked, this,
            [this](int c) { runGuarded([&] { DBGrid1TitleClick(c); }); });
    // A double-click on a row acts as OK.
    connect(DBGrid1, &grid::BandedGrid::doubleClicked, this, guarded(this, &PesquisaBase::B_OKClick));
    return true;
}

void PesquisaBase::ajustaColunas()
{
    if (!DBGrid1)
        return;
    for (int c = 0; c < DBGrid1->model()->columnCount(); ++c) {
        DBGrid1->view()->resizeColumnToContents(c);
        // Content width plus 8, held to 60..320 pixels: a 20-pixel column becomes 60, a 400-pixel
        // one 320.
        DBGrid1->view()->setColumnWidth(c, std::clamp(DBGrid1->view()->columnWidth(c) + 8, 60, 320));
    }
}

// `defaultField` and `defaultOperator` are 1-based: 1 selects the first item, 0 gives index -1, no
// selection. Needs an open Query, since the field list is read from it.
void PesquisaBase::preparaBusca(int defaultField, int defaultOperator, pgStyle style)
{
    m_buscando = style == pgWordSearch;
    Panel1->setVisible(m_buscando);
    B_Busca->setVisible(m_buscando);
    findChild<QAction *>(QStringLiteral("Pesquisar1"))->setEnabled(m_buscando);
    if (!m_buscando)
        return;
    ComboBox1->clear();
    for (int i = 0; i < Query->fieldCount(); ++i)
        ComboBox1->addItem(Query->fieldName(i));
    ComboBox1->setCurrentIndex(defaultField - 1);
    if (m_v.ocultaRowid) {
        const int rowid = ComboBox1->findText(QStringLiteral("ROWID"), Qt::MatchFixedString);
        if (rowid >= 0)
            ComboBox1->removeItem(rowid);
    }
    ComboBox2->setCurrentIndex(defaultOperator - 1);
}

// Returns the 1-based `resultField` of the current row when the dialog is accepted on a non-empty
// query; otherwise an invalid QVariant, also when the query fails to open. The query is closed but
// kept.
QVariant PesquisaBase::abre(const QStringList &linhas, int resultField, int defaultField, int defaultOperator,
                            pgStyle style)
{
    if (!abreQuery(linhas))
        return {};
    preparaBusca(defaultField, defaultOperator, style);
    QVariant resultado;
    if (exec() == QDialog::Accepted && Query->isActive() && !Query->isEmpty())
        resultado = Query->field(resultField - 1).value();
    Query->close();
    return resultado.isValid() ? resultado : QVariant();
}

void PesquisaBase::showEvent(QShowEvent *event)
{
    FormBase::showEvent(event);
    // The tree view measures only laid-out rows, so the widths taken before showing were the
    // titles' alone.
    ajustaColunas();
    // FormShow.
    if (m_buscando) {
        Word_Search->setFocus();
        Word_Search->selectAll();
    } else if (DBGrid1) {
        DBGrid1->view()->setFocus();
    }
}

void PesquisaBase::contextMenuEvent(QContextMenuEvent *event)
{
    // A right-click anywhere on the dialog, outside widgets with their own menus, shows
    // PopupMenu1.
    PopupMenu1->popup(event->globalPos());
}

// Returns true when the key is consumed. Return in the search text runs the search, elsewhere it
// confirms; F3 is consumed even when searching is off.
bool PesquisaBase::FormKeyPress(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (QApplication::focusWidget() == Word_Search)
            Localizar1Click();
        else
            B_OKClick();
        return true;
    case Qt::Key_Escape:
        B_CancelaClick();
        return true;
    case Qt::Key_F3:
        if (m_buscando)
            B_LocalizaClick();
        return true;
    default:
        return false;
    }
}

void PesquisaBase::Word_SearchChange()
{
    B_Busca->setEnabled(!Word_Search->text().isEmpty());
}

// After the search the focus moves to the grid so a second Return confirms rather than searching
// again; isVisible matters because a single hit can already have closed the dialog through B_OK.
void PesquisaBase::Localizar1Click()
{
    B_LocalizaClick();
    if (isVisible() && DBGrid1)
        DBGrid1->view()->setFocus();
}

void PesquisaBase::B_LocalizaClick()
{
    if (!Query || !m_buscando)
        return;
    CursorEspera espera;
    data::SqlLines &sql = Query->sql();
    const qsizetype w = ultimaLinha(sql, kWhere);
    const qsizetype o = ultimaLinha(sql, kOrderBy);
    const Caixa caixa = RadioMinuscula->isChecked() ? Caixa::Minusculas
                        : RadioIdentico->isChecked() ? Caixa::Identico
                                                     : Caixa::Maiusculas;
    const QString linha =
        linhaBuscaPalavra(coluna(ComboBox1->currentText()), ComboBox2->currentText(), Word_Search->text(), caixa);
    QStringList linhas = sql.lines();
    qsizetype posicao = linhas.size();
    if (w >= 0 && o >= 0) {
        const qsizetype de = std::min(w, o);
        const qsizetype ate = std::max(w, o);
        linhas.remove(de, ate - de);
        posicao = de;
    } else if (w >= 0) {
        // With no ORDER BY marker, everything from the WHERE marker on is dropped; with neither
        // marker the new lines are appended at the end.
        linhas.remove(w, linhas.size() - w);
        posicao = w;
    }
    // Both insertions go at the same position, so the marker, inserted second, ends up above the
    // WHERE line.
    linhas.insert(posicao, linha);
    linhas.insert(posicao, kWhere);
    Query->close();
    sql.setLines(linhas);
    Query->open();
    ajustaColunas();
    const int n = Query->recordCount();
    // A single hit confirms at once only where fechaComUmaLinha is set; two or more move to the
    // first row; zero leaves the grid empty.
    if (n == 1 && m_v.fechaComUmaLinha)
        B_OK->click();
    else if (n >= 2)
        Query->first();
}

// Drops everything from the last ORDER BY marker on and appends the marker and an ORDER BY on the
// clicked column's quoted name, so the WHERE part is kept and each click replaces the previous
// order, including Open's OrderField.
void PesquisaBase::DBGrid1TitleClick(int indice)
{
    if (!Query || !DBGrid1)
        return;
    CursorEspera espera;
    const QString campo = DBGrid1->model()->column(indice).field;
    data::SqlLines &sql = Query->sql();
    QStringList linhas = sql.lines();
    if (const qsizetype o = ultimaLinha(sql, kOrderBy); o >= 0)
        linhas = linhas.first(o);
    linhas << kOrderBy << QStringLiteral("ORDER BY ") + coluna(campo);
    Query->close();
    sql.setLines(linhas);
    Query->open();
    ajustaColunas();
}

void PesquisaBase::B_OKClick()
{
    accept();
}

void PesquisaBase::B_CancelaClick()
{
    reject();
}

// Iniciado is listed first, so DefaultOperator 1 means "starts with"; ROWID is hidden and a single
// hit confirms at once.
TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget *parent, data::Database *db)
    : PesquisaBase({.objeto = "F_PesquisaGlobal5",
                    .botaoBusca = "B_Localiza",
                    .legendaBusca = "&Localizar",
                    .comparacoes = QStringList{QStringLiteral("Iniciado"), QStringLiteral("Finalizado"),
                                               QStringLiteral("Contendo")}
                                   + comparacoesSimples(),
                    .ocultaRowid = true,
                    .fechaComUmaLinha = true},
                   parent, db)
{
}

QVariant TF_PesquisaGlobal5::Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator,
                                  pgStyle Style, const QString &OrderField)
{
    QStringList linhas = envolve(SQL);
    if (!OrderField.trimmed().isEmpty())
        linhas << QStringLiteral("ORDER BY ") + coluna(OrderField.trimmed());
    return abre(linhas, ResultField, DefaultField, DefaultOperator, Style);
}

// Contendo is listed first here, so DefaultOperator 1 means "contains".
TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget *parent, data::Database *db)
    : PesquisaBase({.objeto = "F_PesquisaGlobal2",
                    .botaoBusca = "B_Pesquisa",
                    .legendaBusca = "&Pesquisar",
                    .comparacoes = QStringList{QStringLiteral("Contendo"), QStringLiteral("Iniciado"),
                                               QStringLiteral("Finalizado")}
                                   + comparacoesSimples(),
                    .ocultaRowid = false,
                    .fechaComUmaLinha = false},
                   parent, db)
{
}

QVariant TF_PesquisaGlobal2::Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator,
                                  pgStyle Style)
{
    return abre(envolve(SQL), ResultField, DefaultField, DefaultOperator, Style);
}

// Three modes only, which its B_LocalizaClick maps by index to where the % signs go.
TF_PesquisaGlobal::TF_PesquisaGlobal(QWidget *parent, data::Database *db)
    : PesquisaBase({.objeto = "F_PesquisaGlobal",
                    .botaoBusca = "B_Localiza",
                    .legendaBusca = "&Localizar",
                    .comparacoes = {QStringLiteral("Conteúdo"), QStringLiteral("Iniciado por"),
                                    QStringLiteral("Finalizado por")},
                    .ocultaRowid = false,
                    .fechaComUmaLinha = false},
                   parent, db)
{
    // The bar is a text and a mode: no column list, no case option (the text is upper-cased).
    for (QWidget *w : {static_cast<QWidget *>(ComboBox1), static_cast<QWidget *>(RadioMaiuscula),
                       static_cast<QWidget *>(RadioMinuscula), static_cast<QWidget *>(RadioIdentico)})
        w->hide();
    // With "%" the first parameter built by Open is "%%%", which matches any value under LIKE.
    Word_Search->setText(QStringLiteral("%"));
}

// Opens the SQL member as it stands, without envolve's wrapper, filling WordSearch when that
// parameter exists; on acceptance every column of the chosen row is kept for GetResults and the
// 1-based ResultField is returned.
QVariant TF_PesquisaGlobal::Open()
{
    m_escolhida.clear();
    const auto parametro = [this] {
        return QStringLiteral("%") + Word_Search->text().trimmed().toUpper() + QStringLiteral("%");
    };
    if (!abreQuery(SQL, [&](data::DataSet &q) {
            if (q.hasParam(QStringLiteral("WordSearch")))
                q.setParam(QStringLiteral("WordSearch"), parametro());
        }))
        return {};
    preparaBusca(1, 1, WordSearch ? pgWordSearch : pgSingle);
    B_Busca->setEnabled(!Word_Search->text().isEmpty());
    QVariant resultado;
    if (exec() == QDialog::Accepted && Query->isActive() && !Query->isEmpty()) {
        for (int c = 0; c < Query->fieldCount(); ++c)
            m_escolhida << Query->field(c).value();
        resultado = m_escolhida.value(ResultField - 1);
    }
    Query->close();
    return resultado.isValid() ? resultado : QVariant();
}

QVariant TF_PesquisaGlobal::GetResults(int index) const
{
    // 1-based over the row chosen by the last accepted Open; out of range, or after a cancelled
    // Open, gives an invalid QVariant.
    return m_escolhida.value(index - 1);
}

// Changes only the WordSearch parameter, never the SQL, and does nothing without it. Index 1 gives
// "T%", index 2 "%T", any other "%T%"; e.g. "ana" in mode 0 becomes "%ANA%".
void TF_PesquisaGlobal::B_LocalizaClick()
{
    if (!Query || !m_buscando || !Query->hasParam(QStringLiteral("WordSearch")))
        return;
    CursorEspera espera;
    const QString t = Word_Search->text().trimmed().toUpper();
    const int modo = ComboBox2->currentIndex();
    const QString valor = modo == 1 ? t + u'%' : modo == 2 ? u'%' + t : u'%' + t + u'%';
    Query->close();
    Query->setParam(QStringLiteral("WordSearch"), valor);
    Query->open();
    ajustaColunas();
}

void TF_PesquisaGlobal::DBGrid1TitleClick(int indice)
{
    if (!Query || !DBGrid1)
        return;
    const QString campo = coluna(DBGrid1->model()->column(indice).field);
    const QStringList antes = Query->sql().lines();
    QString texto = antes.join(u'\n');
    const QString minusculo = texto.toLower();
    const qsizetype order = minusculo.lastIndexOf(QLatin1String("order by"));
    const bool eraAsc = texto.contains(QLatin1String("/* ORDER ASC */"))
                        && texto.mid(order).contains(campo);
    const QString direcao = eraAsc ? QStringLiteral(" DESC /* ORDER DESC */") : QStringLiteral(" ASC /* ORDER ASC */");
    if (order >= 0)
        texto = texto.left(order);
    else if (minusculo.lastIndexOf(QLatin1String("where")) < 0 && !texto.endsWith(u'\n'))
        texto += u'\n';
    texto += QStringLiteral("order by ") + campo + direcao;
    // Parameter values are saved by position before the SQL changes and reassigned by position
    // after, up to the shorter of the two lists.
    const QVariantList valores = [this] {
        QVariantList v;
        for (const QString &p : Query->paramNames())
            v << Query->paramValue(p);
        return v;
    }();
    const auto reabre = [&](const QStringList &linhas) {
        Query->close();
        Query->sql().setLines(linhas);
        const QStringList nomes = Query->paramNames();
        for (qsizetype i = 0; i < nomes.size() && i < valores.size(); ++i)
            Query->setParam(nomes[i], valores[i]);
        Query->open();
    };
    CursorEspera espera;
    try {
        reabre(texto.split(u'\n'));
    } catch (const std::exception &) {
        ui::interacao().erro(this, QStringLiteral("Erro no filtro!"));
        reabre(antes);
    }
    ajustaColunas();
}

// Adds a selection bar: mark all, unmark all and invert pass modes 1, 0 and 2 to marca; the combo
// filters rows by the active field.
TF_PesquisaGlobal5Report::TF_PesquisaGlobal5Report(QWidget *parent, data::Database *db)
    : PesquisaBase({.objeto = "F_PesquisaGlobal5Report",
                    .botaoBusca = "B_Localiza",
                    .legendaBusca = "&Localizar",
                    .comparacoes = QStringList{QStringLiteral("Iniciado"), QStringLiteral("Finalizado"),
                                               QStringLiteral("Contendo")}
                                   + comparacoesSimples(),
                    .ocultaRowid = true,
                    .fechaComUmaLinha = false},
                   parent, db)
{
    auto *barra = new QWidget(areaTrabalho());
    barra->setObjectName(QStringLiteral("PanelSelecao"));
    auto *h = new QHBoxLayout(barra);
    h->setContentsMargins(2, 2, 2, 2);
    const auto botaoSelecao = [&](const char *nome, const char *texto, int modo) {
        auto *b = new QToolButton(barra);
        b->setObjectName(QString::fromLatin1(nome));
        b->setText(QString::fromUtf8(texto));
        connect(b, &QToolButton::clicked, this, [this, modo] { runGuarded([&] { marca(modo); }); });
        h->addWidget(b);
        return b;
    };
    B_MarcaTodos = botaoSelecao("B_MarcaTodos", "Marcar todos", 1);
    B_DesmarcaTodos = botaoSelecao("B_DesmarcaTodos", "Desmarcar todos", 0);
    B_Inverte = botaoSelecao("B_Inverte", "Inverter seleção", 2);
    h->addStretch(1);
    cmbAtivo = new QComboBox(barra);
    cmbAtivo->setObjectName(QStringLiteral("cmbAtivo"));
    cmbAtivo->addItems({QStringLiteral("Todos"), QStringLiteral("Ativos"), QStringLiteral("Inativos")});
    connect(cmbAtivo, &QComboBox::currentIndexChanged, this, guarded(this, &TF_PesquisaGlobal5Report::filtraAtivos));
    h->addWidget(cmbAtivo);
    areaTrabalho()->layout()->addWidget(barra);
}

namespace {
// Active when the trimmed, upper-cased value is S, 1, A, T or TRUE; anything else, a null too,
// counts as inactive.
bool ativo(const QVariant &v)
{
    static const QStringList sim = {QStringLiteral("S"), QStringLiteral("1"), QStringLiteral("A"),
                                    QStringLiteral("T"), QStringLiteral("TRUE")};
    return sim.contains(v.toString().trimmed().toUpper());
}
} // namespace

// The active field defaults to ATIVO when the SQL mentions that word anywhere, in any case. With
// multiple selection a SEL column, 0 for every row, is added by the wrapper.
QStringList TF_PesquisaGlobal5Report::Open()
{
    TParametrosPesquisa &p = parametrosPesquisa;
    if (p.nomeCampoAtivo.isEmpty() && p.Sql.toUpper().contains(QLatin1String("ATIVO")))
        p.nomeCampoAtivo = QStringLiteral("ATIVO");
    const bool multipla = p.utilizaMultiplasSelecao;
    // The check column is the dialog's own, made by the wrapper.
    const QStringList linhas = {multipla ? QStringLiteral("SELECT T.*, 0 AS SEL  FROM (") : QStringLiteral("SELECT T.*  FROM ("),
                                p.Sql, QStringLiteral(") T "), kWhere, kOrderBy};
    if (!abreQuery(linhas))
        return {};
    Query->setCachedUpdates(true);
    // Up to ten columns, and SEL.
    for (int i = 10; i < Query->fieldCount(); ++i)
        if (Query->fieldName(i).compare(QLatin1String("SEL"), Qt::CaseInsensitive) != 0)
            DBGrid1->view()->setColumnHidden(DBGrid1->columnIndex(Query->fieldName(i)), true);
    // Missing defaults fall back to the first field and the first operator.
    preparaBusca(p.DefaultField.isValid() ? p.DefaultField.toInt() : 1,
                 p.DefaultOperator.isValid() ? p.DefaultOperator.toInt() : 1, p.Style);
    for (QToolButton *b : {B_MarcaTodos, B_DesmarcaTodos, B_Inverte})
        b->setVisible(multipla);
    cmbAtivo->setVisible(!p.nomeCampoAtivo.isEmpty());
    cmbAtivo->setCurrentIndex(0);
    QStringList resultado;
    if (exec() == QDialog::Accepted && Query->isActive() && !Query->isEmpty()) {
        // ResultField is used directly as a column index here, with no -1.
        const int coluna = p.ResultField.toInt();
        const int sel = Query->fieldIndex(QStringLiteral("SEL"));
        // With several rows under multiple selection, the result column of each row whose SEL is 1
        // is returned, in row order; otherwise the current row's value alone, ticked or not.
        // Cancelled: empty list.
        if (multipla && Query->recordCount() > 1) {
            for (int r = 0; r < Query->recordCount(); ++r)
                if (Query->value(r, sel).toInt() == 1)
                    resultado << Query->value(r, coluna).toString();
        } else {
            resultado << Query->field(coluna).asString();
        }
    }
    Query->close();
    return resultado;
}

// Mode 1 ticks every row, 0 clears every one, 2 inverts each (1 - 0 = 1, 1 - 1 = 0); records are
// 1-based, and the current record is restored when there was one.
void TF_PesquisaGlobal5Report::marca(int modo)
{
    if (!Query || !Query->isActive() || !Query->hasField(QStringLiteral("SEL")))
        return;
    const int atual = Query->recNo();
    for (int r = 1; r <= Query->recordCount(); ++r) {
        Query->setRecNo(r);
        const int agora = Query->field(QStringLiteral("SEL")).asInt();
        Query->edit();
        Query->field(QStringLiteral("SEL")).setValue(modo == 2 ? 1 - agora : modo);
        Query->post();
    }
    if (atual > 0)
        Query->setRecNo(atual);
}

void TF_PesquisaGlobal5Report::alternaLinha()
{
    if (!Query || Query->isEmpty() || !Query->hasField(QStringLiteral("SEL")))
        return;
    const int agora = Query->field(QStringLiteral("SEL")).asInt();
    Query->edit();
    Query->field(QStringLiteral("SEL")).setValue(1 - agora);
    Query->post();
}

// Only hides grid rows, without requerying: mode 0 shows all, 1 only active rows, 2 only inactive
// ones; without the active field every row stays visible. Grid row r is taken as record r.
void TF_PesquisaGlobal5Report::filtraAtivos()
{
    if (!Query || !DBGrid1 || !Query->isActive())
        return;
    const int c = Query->fieldIndex(parametrosPesquisa.nomeCampoAtivo);
    const int modo = cmbAtivo->currentIndex();
    for (int r = 0; r < Query->recordCount(); ++r) {
        const bool mostra = c < 0 || modo == 0 || ativo(Query->value(r, c)) == (modo == 1);
        DBGrid1->view()->setRowHidden(r, QModelIndex(), !mostra);
    }
}

bool TF_PesquisaGlobal5Report::FormKeyPress(QKeyEvent *event)
{
    // Space in the grid ticks or unticks the current row.
    if (event->key() == Qt::Key_Space && DBGrid1 && QApplication::focusWidget() == DBGrid1->view()
        && parametrosPesquisa.utilizaMultiplasSelecao) {
        alternaLinha();
        return true;
    }
    return PesquisaBase::FormKeyPress(event);
}

} // namespace reinf::framework
