// The print preview.
#include "framework/TF_Preview.h"

#include "framework/Impressao.h"
#include "framework/Visualizador.h"
#include "platform/report/Paginador.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace reinf::framework {

namespace {

// Toolbar buttons in order. The constructor gives a minimum width of 87 only to the entries of
// type Botao, so the divider keeps its own size.
constexpr ItemToolbar kBotoes[] = {
    {.botao = "B_Sair", .legenda = "&Sair", .dica = "Fechar a janela", .icone = "system-log-out"},
    {.botao = "B_Imprime", .legenda = "&Imprime", .dica = "Imprimir o relatório", .icone = "document-print"},
    {.tipo = ItemToolbar::Divisor, .botao = "ToolButton1"},
};

// Popup menu items. Imprime1 and Sair1 are mirrored onto B_Imprime and B_Sair. Irparapgina1 and
// Zoom1 have no toolbar twin and are connected directly in the constructor.
constexpr ItemToolbar kMenu[] = {
    {.legenda = "Imprime", .menu = "Imprime1", .atalho = "Ctrl+P"},
    {.tipo = ItemToolbar::SeparadorMenu, .menu = "N1"},
    {.legenda = "Ir para página ...", .menu = "Irparapgina1", .atalho = "Ctrl+G"},
    {.legenda = "Zoom", .menu = "Zoom1", .atalho = "Ctrl+Z"},
    {.tipo = ItemToolbar::SeparadorMenu, .menu = "N3"},
    {.legenda = "Sair", .menu = "Sair1", .atalho = "Esc"},
};

// The zoom box's items and what each does.
struct ItemZoom {
    const char *texto;
    Visualizador::Zoom zoom;
    int percentual;
};
// The combo box gets these texts in table order, so a combo index is also an index here.
// AdrockComboBox1Change relies on that: for example, index 5 ("50%") calls setZoom(Percentual,
// 50). "Tamanho Normal" and "100%" both map to Percentual 100.
constexpr ItemZoom kZoom[] = {
    {"Largura da Página", Visualizador::Zoom::LarguraPagina, 100},
    {"Página Inteira", Visualizador::Zoom::PaginaInteira, 100},
    {"Tamanho Normal", Visualizador::Zoom::Percentual, 100},
    {"10%", Visualizador::Zoom::Percentual, 10},
    {"25%", Visualizador::Zoom::Percentual, 25},
    {"50%", Visualizador::Zoom::Percentual, 50},
    {"75%", Visualizador::Zoom::Percentual, 75},
    {"100%", Visualizador::Zoom::Percentual, 100},
    {"150%", Visualizador::Zoom::Percentual, 150},
};

// One navigation button: its object name, tooltip, icon and the member function its click runs.
struct BotaoNavegacao {
    const char *nome;
    const char *dica;
    const char *icone;
    void (TF_Preview::*handler)();
};
constexpr BotaoNavegacao kNavegacao[] = {
    {"SpeedButton3", "Primeira página", "go-first", &TF_Preview::SpeedButton3Click},
    {"SpeedButton4", "Página anterior", "go-previous", &TF_Preview::SpeedButton4Click},
    {"SpeedButton5", "Próxima página", "go-next", &TF_Preview::SpeedButton5Click},
    {"SpeedButton6", "Última página", "go-last", &TF_Preview::SpeedButton6Click},
};

// Steps that PageUp and PageDown scroll within a page, against 1 for the arrow keys.
constexpr int kPassosPagina = 10;

} // namespace

// Builds the shared toolbar and popup menu, then the page and zoom panels, then the viewer with
// its status line. Finally it wires every action through runGuarded.
TF_Preview::TF_Preview(QWidget *parent) : FormBase(parent)
{
    setObjectName(QStringLiteral("F_Preview"));
    setWindowTitle(QStringLiteral("Visualização"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(979, 692);
    setWindowState(Qt::WindowMaximized);
    montaFaixa(this);
    montaToolbar(nullptr, kBotoes);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    montaToolbar(PopupMenu1, kMenu);
    for (const ItemToolbar &i : kBotoes)
        if (i.tipo == ItemToolbar::Botao)
            botao(i.botao)->setMinimumWidth(87);

    Panel4 = new QWidget(ToolBar1);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto *h4 = new QHBoxLayout(Panel4);
    h4->setContentsMargins(4, 0, 0, 0);
    Panel2 = new QWidget(Panel4);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *h2 = new QHBoxLayout(Panel2);
    h2->setContentsMargins(0, 0, 0, 0);
    h2->setSpacing(2);
    for (const BotaoNavegacao &n : kNavegacao) {
        auto *b = new QToolButton(Panel2);
        b->setObjectName(QString::fromLatin1(n.nome));
        b->setToolTip(QString::fromUtf8(n.dica));
        b->setIcon(glifo(n.icone));
        b->setAutoRaise(true);
        b->setIconSize(QSize(20, 20));
        h2->addWidget(b);
        // The member pointer is captured by value, so each button calls its own entry's handler
        // even after the loop has moved on.
        connect(b, &QToolButton::clicked, this, [this, m = n.handler] { runGuarded([&] { (this->*m)(); }); });
    }
    auto *label2 = new QLabel(QStringLiteral("Paginação"), Panel2);
    label2->setObjectName(QStringLiteral("Label2"));
    h2->addSpacing(6);
    h2->addWidget(label2);
    NumEdit1 = new TNumEdit(Panel2);
    NumEdit1->setObjectName(QStringLiteral("NumEdit1"));
    NumEdit1->setToolTip(QStringLiteral("Ir para a página ..."));
    NumEdit1->setDecimals(0);
    NumEdit1->setShowSeparator(false);
    NumEdit1->setAlignmentNum(Qt::AlignCenter);
    NumEdit1->setFixedWidth(70);
    // Routes NumEdit1's focus and key events through eventFilter. That is what turns focus-in,
    // focus-out and navigation keys into NumEdit1Enter, NumEdit1Exit and NumEdit1KeyDown.
    NumEdit1->installEventFilter(this);
    h2->addWidget(NumEdit1);
    Panel3 = new QWidget(Panel4);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *h3 = new QHBoxLayout(Panel3);
    h3->setContentsMargins(12, 0, 0, 0);
    auto *label3 = new QLabel(QStringLiteral("Zoom"), Panel3);
    label3->setObjectName(QStringLiteral("Label3"));
    h3->addWidget(label3);
    AdrockComboBox1 = new QComboBox(Panel3);
    AdrockComboBox1->setObjectName(QStringLiteral("AdrockComboBox1"));
    AdrockComboBox1->setToolTip(QStringLiteral("Zoom"));
    for (const ItemZoom &z : kZoom)
        AdrockComboBox1->addItem(QString::fromUtf8(z.texto));
    h3->addWidget(AdrockComboBox1);
    h4->addWidget(Panel2);
    h4->addWidget(Panel3);
    auto *barra = static_cast<QHBoxLayout *>(ToolBar1->layout());
    // Inserted at count() - 1 so the panel lands just before the toolbar layout's last item rather
    // than after it.
    barra->insertWidget(barra->count() - 1, Panel4);

    ppViewer1 = new Visualizador(areaTrabalho());
    ppViewer1->setObjectName(QStringLiteral("ppViewer1"));
    Panel1 = new QWidget(areaTrabalho());
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *h1 = new QHBoxLayout(Panel1);
    h1->setContentsMargins(6, 2, 6, 2);
    L_Status = new QLabel(QStringLiteral("..."), Panel1);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    h1->addWidget(L_Status);
    auto *v = static_cast<QBoxLayout *>(areaTrabalho()->layout());
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // Stretch factor 1 lets the viewer take all spare height, leaving the status panel at its
    // natural height below it.
    v->addWidget(ppViewer1, 1);
    v->addWidget(Panel1);

    conecta("B_Sair", &TF_Preview::B_SairClick);
    conecta("B_Imprime", &TF_Preview::B_ImprimeClick);
    espelha("Imprime1", "B_Imprime");
    espelha("Sair1", "B_Sair");
    connect(itemMenu("Irparapgina1"), &QAction::triggered, this, [this] { runGuarded([&] { Irparapgina1Click(); }); });
    connect(itemMenu("Zoom1"), &QAction::triggered, this, [this] { runGuarded([&] { Zoom1Click(); }); });
    connect(AdrockComboBox1, &QComboBox::activated, this, [this] { runGuarded([&] { AdrockComboBox1Change(); }); });
    // Keeps NumEdit1 in step with the viewer whenever the page changes by any route: buttons, keys
    // or typed numbers.
    connect(ppViewer1, &Visualizador::paginaMudou, this, [this] { runGuarded([&] { ppViewer1PageChange(); }); });
    connect(ppViewer1, &Visualizador::statusMudou, this, [this] { runGuarded([&] { ppViewer1StatusChange(); }); });
}

// After exec returns, the paginator is detached from the viewer and the report cleared. Without
// this, the window would keep pointers to a report that the caller owns and may destroy.
void TF_Preview::Execute(report::Paginador &relatorio)
{
    setRelatorio(&relatorio);
    exec();
    ppViewer1->setPaginador(nullptr);
    setRelatorio(nullptr);
}

void TF_Preview::showEvent(QShowEvent *event)
{
    FormBase::showEvent(event);
    runGuarded([&] { FormShow(); });
}

// Runs on every showing. Resetting Executed lets the report be attached once per showing. The
// setFocus may already reach NumEdit1Enter through the focus-in filter; the explicit call then
// finds Executed true and only reselects the text.
void TF_Preview::FormShow()
{
    Executed = false;
    AdrockComboBox1->setCurrentIndex(0); // not applied: the viewer starts at page width
    NumEdit1->setFocus();
    NumEdit1Enter();
}

// Attaches the report the first time the box is entered in a showing. With no report set, nothing
// is attached and Executed stays false. Selecting all means a typed number replaces the current
// page number.
void TF_Preview::NumEdit1Enter()
{
    if (!Executed && m_relatorio) {
        ppViewer1->setPaginador(m_relatorio);
        Executed = true;
    }
    NumEdit1->selectAll();
}

void TF_Preview::NumEdit1Exit()
{
    ppViewer1->irPara(static_cast<int>(NumEdit1->Value()));
    ppViewer1PageChange(); // a page out of range shows the page reached
}

// Handled keys return true and eventFilter swallows them; any other key falls through to the edit
// box for typing. soCtrl requires Ctrl alone, so Ctrl+Shift+End acts like plain End.
bool TF_Preview::NumEdit1KeyDown(QKeyEvent *event)
{
    Visualizador &v = *ppViewer1;
    const bool soCtrl = event->modifiers() == Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        NumEdit1Exit();
        return true;
    case Qt::Key_PageUp:
        // Scrolls up while not at the top of the page. At the top it moves to the previous page
        // and shows that page's bottom. On page 1 at the top it does nothing, but the key is still
        // consumed.
        if (!v.noTopo()) {
            v.rolaVertical(-kPassosPagina);
        } else if (v.pagina() > 1) {
            v.anterior();
            v.fundo();
        }
        return true;
    case Qt::Key_PageDown:
        // At the bottom it tries the next page and jumps to the top only if the page number
        // changed. On the last page, proxima leaves the page unchanged, so the view stays at the
        // bottom.
        if (v.noFundo()) {
            const int antes = v.pagina();
            v.proxima();
            if (v.pagina() != antes)
                v.topo();
        } else {
            v.rolaVertical(kPassosPagina);
        }
        return true;
    case Qt::Key_End:
        soCtrl ? v.ultima() : v.fundo();
        return true;
    case Qt::Key_Home:
        soCtrl ? v.primeira() : v.topo();
        return true;
    case Qt::Key_Left:
        v.rolaHorizontal(-1);
        return true;
    case Qt::Key_Right:
        v.rolaHorizontal(1);
        return true;
    case Qt::Key_Up:
        v.rolaVertical(-1);
        return true;
    case Qt::Key_Down:
        v.rolaVertical(1);
        return true;
    default:
        return false;
    }
}

// Only NumEdit1 is intercepted. Focus events are handled but always passed on; a key press is
// swallowed only when NumEdit1KeyDown reports it handled.
bool TF_Preview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == NumEdit1) {
        bool tratado = false;
        switch (event->type()) {
        case QEvent::FocusIn:
            runGuarded([&] { NumEdit1Enter(); });
            break;
        case QEvent::FocusOut:
            runGuarded([&] { NumEdit1Exit(); });
            break;
        case QEvent::KeyPress:
            runGuarded([&] { tratado = NumEdit1KeyDown(static_cast<QKeyEvent *>(event)); });
            break;
        default:
            break;
        }
        if (tratado)
            return true;
    }
    return FormBase::eventFilter(watched, event);
}

void TF_Preview::ppViewer1PageChange()
{
    NumEdit1->setValue(ppViewer1->pagina());
}

void TF_Preview::ppViewer1StatusChange()
{
    L_Status->setText(ppViewer1->status());
}

void TF_Preview::SpeedButton3Click()
{
    ppViewer1->primeira();
}

void TF_Preview::SpeedButton4Click()
{
    ppViewer1->anterior();
}

void TF_Preview::SpeedButton5Click()
{
    ppViewer1->proxima();
}

void TF_Preview::SpeedButton6Click()
{
    ppViewer1->ultima();
}

void TF_Preview::AdrockComboBox1Change()
{
    const int i = AdrockComboBox1->currentIndex();
    // Guards against an index of -1 (no selection) or past the table's end.
    if (i >= 0 && i < static_cast<int>(std::size(kZoom)))
        ppViewer1->setZoom(kZoom[i].zoom, kZoom[i].percentual);
    // Moving focus back restores keyboard paging and, through the filter, reselects the page text.
    NumEdit1->setFocus();
}

void TF_Preview::B_ImprimeClick()
{
    // Prints only while a report is set, which means between setRelatorio and the end of Execute.
    if (m_relatorio)
        imprimeRelatorio(*m_relatorio, this);
}

void TF_Preview::B_SairClick()
{
    close();
}

void TF_Preview::Irparapgina1Click()
{
    // Ctrl+G only focuses the page box; the focus-in handler selects its text, ready for a number.
    NumEdit1->setFocus();
}

void TF_Preview::Zoom1Click()
{
    // Ctrl+Z opens no dialog; it focuses the zoom box, and the zoom applies when an item is
    // activated.
    AdrockComboBox1->setFocus();
}

void TF_Preview::contextMenuEvent(QContextMenuEvent *event)
{
    // Shows the menu at the click's screen position.
    PopupMenu1->popup(event->globalPos());
}

} // namespace reinf::framework
