// The shared parts of the framework forms.
#include "framework/FormBase.h"

#include "library/DataModuleLibrary.h"
#include "platform/grid/BandedGrid.h"
#include "platform/grid/GridColumns.h"
#include "platform/i18n/FormTexts.h"
#include "platform/i18n/LangDispatcher.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace reinf::framework {

namespace {
// The icon theme the glyphs come from (Debian's tango-icon-theme).
constexpr const char *kPastaIcones = "/usr/share/icons/Tango/32x32";
// The subfolders are searched in this order, and the first one holding the PNG wins.
constexpr const char *kSubpastas[] = {"actions", "status", "apps", "places", "mimetypes"};
} // namespace

FormBase::FormBase(QWidget *parent) : QDialog(parent)
{
    setAutoFillBackground(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The outer layout holds only the work area. montaFaixa(this) later inserts the toolbar strip
    // above it at index 0, which is why that code casts layout() to QVBoxLayout.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("AreaTrabalho"));
    auto *areaLayout = new QVBoxLayout(m_area);
    areaLayout->setContentsMargins(4, 4, 4, 4);
    // Stretch 1 gives the work area all the extra height, so the strip keeps its natural height.
    layout->addWidget(m_area, 1);
}

FormBase::~FormBase()
{
    // The application-wide filter is removed only when key preview installed it, so qApp never
    // keeps filtering through a destroyed form.
    if (m_keyPreview)
        qApp->removeEventFilter(this);
}

QIcon FormBase::glifo(const char *nome)
{
    for (const char *sub : kSubpastas) {
        const QString path = QStringLiteral("%1/%2/%3.png").arg(QLatin1String(kPastaIcones), QLatin1String(sub),
                                                                 QLatin1String(nome));
        if (QFile::exists(path))
            return QIcon(path);
    }
    // A name found in none of the subfolders falls back to the system icon theme.
    return QIcon::fromTheme(QLatin1String(nome));
}

void FormBase::montaFaixa(QWidget *container)
{
    Panel_ToolBar = new QWidget(container);
    Panel_ToolBar->setObjectName(QStringLiteral("Panel_ToolBar"));
    Panel_ToolBar->setAutoFillBackground(true);
    QPalette branco = Panel_ToolBar->palette();
    branco.setColor(QPalette::Window, Qt::white);
    Panel_ToolBar->setPalette(branco);
    auto *v = new QVBoxLayout(Panel_ToolBar);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    Panel_TopToolBar = new QWidget(Panel_ToolBar);
    Panel_TopToolBar->setObjectName(QStringLiteral("Panel_TopToolBar"));
    // The strip stacks three pieces: a 5-pixel top gap, ToolBar1, and a 3-pixel sunken line.
    Panel_TopToolBar->setFixedHeight(5);
    ToolBar1 = new QWidget(Panel_ToolBar);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    auto *h = new QHBoxLayout(ToolBar1);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto *sep = new QWidget(ToolBar1);
    sep->setObjectName(QStringLiteral("Panel_Separator_1"));
    sep->setFixedWidth(1);
    h->addWidget(sep);
    // The stretch stays last. montaToolbar inserts every item just before it, so items appear left
    // to right in table order after the 1-pixel separator.
    h->addStretch(1);
    Bevel_Panel = new QFrame(Panel_ToolBar);
    Bevel_Panel->setObjectName(QStringLiteral("Bevel_Panel"));
    Bevel_Panel->setFrameShape(QFrame::HLine);
    Bevel_Panel->setFrameShadow(QFrame::Sunken);
    Bevel_Panel->setFixedHeight(3);
    v->addWidget(Panel_TopToolBar);
    v->addWidget(ToolBar1);
    v->addWidget(Bevel_Panel);
    // montaToolbar reads ToolBar1's layout, so montaFaixa must run before it.
    if (container == this)
        static_cast<QVBoxLayout *>(layout())->insertWidget(0, Panel_ToolBar);
    else
        container->layout()->addWidget(Panel_ToolBar);
}

void FormBase::montaToolbar(QMenu *menu, std::span<const ItemToolbar> itens)
{
    auto *h = static_cast<QHBoxLayout *>(ToolBar1->layout());
    QFont fonte = font();
    fonte.setBold(true);
    QPalette navy = palette();
    // Navy while enabled; a disabled button keeps the style's grey caption next to its grey glyph.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        navy.setColor(g, QPalette::ButtonText, grid::namedColor(grid::NamedColor::ToolbarCaption));
    int separadores = 0;
    for (const ItemToolbar &item : itens) {
        // This is recomputed for each item because every insertion grows the count. With the
        // separator and the stretch the count is 2, so the first item goes at index 1, the next at
        // 2, and so on.
        const int antesDoFim = h->count() - 1; // before the stretch
        switch (item.tipo) {
        case ItemToolbar::Separador:
        case ItemToolbar::Divisor: {
            auto *s = new QFrame(ToolBar1);
            // Separators without a name are numbered Template_Separator1, 2 and so on, in their
            // order among the unnamed ones of this call.
            s->setObjectName(item.botao ? QString::fromLatin1(item.botao)
                                        : QStringLiteral("Template_Separator%1").arg(++separadores));
            if (item.tipo == ItemToolbar::Divisor) {
                s->setFrameShape(QFrame::VLine);
                s->setFrameShadow(QFrame::Sunken);
                s->setFixedWidth(8);
            } else {
                s->setFixedWidth(5);
            }
            h->insertWidget(antesDoFim, s);
            continue;
        }
        // This is a menu-only separator; it is ignored when there is no menu.
        case ItemToolbar::SeparadorMenu:
            if (menu)
                menu->addSeparator()->setObjectName(QString::fromLatin1(item.menu));
            continue;
        case ItemToolbar::Botao:
            break;
        }
        QToolButton *b = nullptr;
        // A row without botao creates only a menu item, as in a grid menu. b then stays null and
        // no click connection is made.
        if (item.botao) {
            b = new QToolButton(ToolBar1);
            b->setObjectName(QString::fromLatin1(item.botao));
            b->setText(QString::fromUtf8(item.legenda));
            b->setToolTip(QString::fromUtf8(item.dica));
            b->setAutoRaise(true);
            b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            b->setIconSize(QSize(22, 22));
            b->setMinimumSize(65, 26);
            b->setFont(fonte);
            b->setPalette(navy);
            b->setCursor(Qt::PointingHandCursor);
            if (item.icone)
                b->setIcon(glifo(item.icone));
            // A hidden button still exists, so botao() can find it and the menu item can still
            // connect to its click.
            b->setVisible(!item.oculto);
            if (item.oculto)
                b->hide();
            h->insertWidget(antesDoFim, b);
        }
        // A row with a menu name but no menu to add it to is skipped without error.
        if (item.menu && menu) {
            auto *a = new QAction(QString::fromUtf8(item.legenda), this);
            a->setObjectName(QString::fromLatin1(item.menu));
            if (item.atalho)
                a->setShortcut(QKeySequence(QString::fromLatin1(item.atalho)));
            menu->addAction(a);
            // Added to the form, the shortcut works anywhere in it. With WidgetShortcut it fires
            // only while the menu itself has the focus, so keys such as Return stay with the other
            // controls.
            if (item.atalhoDoForm)
                addAction(a);
            else
                a->setShortcutContext(Qt::WidgetShortcut);
            // The menu item clicks its button, so the command has a single connection: the
            // button's.
            if (b)
                connect(a, &QAction::triggered, b, &QToolButton::click);
        }
    }
}

void FormBase::espelha(const char *nomeMenu, const char *nomeBotao)
{
    QAction *a = itemMenu(nomeMenu);
    QToolButton *b = botao(nomeBotao);
    // If either name is missing, the menu item is left unconnected without error.
    if (a && b)
        connect(a, &QAction::triggered, b, &QToolButton::click);
}

QToolButton *FormBase::botao(const char *nome) const
{
    // findChild searches all descendants, so with duplicate names whichever match is found first
    // is returned.
    return findChild<QToolButton *>(QString::fromLatin1(nome));
}

QAction *FormBase::itemMenu(const char *nome) const
{
    return findChild<QAction *>(QString::fromLatin1(nome));
}

void FormBase::criaTradutor(const QString &nome, const QString &tabela)
{
    // The translator is a child of the form and is freed with it.
    m_translator = new i18n::Translator(this, nome);
    m_translator->setObjectName(nome);
    i18n::carregaTextos(*m_translator, tabela);
    // When the library is loaded, its dispatcher drives the translation; otherwise the texts are
    // applied once, now.
    if (library::DataModule_Library)
        m_translator->setDispatcher(library::DataModule_Library->siLangDispatcher_Main);
    else
        m_translator->translate();
}

void FormBase::setKeyPreview(bool on)
{
    // This stops the filter from being installed twice, or removed when it was never installed.
    if (on == m_keyPreview)
        return;
    m_keyPreview = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool FormBase::regraEnter(QWidget *focado, bool memoGuardaEnter)
{
    // The loop walks from the focused widget up to the form. An Enter inside a grid moves to the
    // next column, unless a cell is being edited, and is never swallowed.
    for (QWidget *w = focado; w && w != this; w = w->parentWidget()) {
        if (auto *view = qobject_cast<grid::GridView *>(w)) {
            // A cell being edited takes its Enter itself.
            if (!view->isEditing())
                view->moveToNextColumn();
            return false;
        }
    }
    // Memos keep Enter for new lines only when the caller asks for it.
    if (memoGuardaEnter && (qobject_cast<QPlainTextEdit *>(focado) || qobject_cast<QTextEdit *>(focado)))
        return false;
    // Otherwise Enter acts like Tab: the focus moves to the next control and the key is swallowed.
    focusNextChild();
    return true;
}

bool FormBase::FormKeyPress(QKeyEvent *event)
{
    // Only Return and Enter have a base rule; every other key returns false and goes on.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return regraEnter(QApplication::focusWidget(), true);
    return false;
}

bool FormBase::eventFilter(QObject *watched, QEvent *event)
{
    // Key preview: each key once, as it reaches the focused control of this form.
    if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget() && isVisible()
        && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this) {
        bool engolida = false;
        // If FormKeyPress throws, engolida stays false and the key goes on to the control.
        runGuarded([&] { engolida = FormKeyPress(static_cast<QKeyEvent *>(event)); });
        return engolida;
    }
    return QDialog::eventFilter(watched, event);
}

void FormBase::keyPressEvent(QKeyEvent *event)
{
    // Without key preview the form sees only the keys its controls leave.
    if (!m_keyPreview)
        runGuarded([&] { FormKeyPress(event); });
    // QDialog would take Enter for a default button and Esc for reject: the forms' rules and
    // their Sair items decide instead.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        // The key is accepted so it does not propagate to the parent widget either.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace reinf::framework
