// The base form and the single form.
#include "framework/TF_Single_Form5.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>

namespace reinf::framework {

namespace {
// The table montaToolbar turns into the toolbar button and the popup entry; descendants append
// theirs through adicionaBotoes.
constexpr ItemToolbar kToolbar[] = {
    {.botao = "B_Sair", .legenda = "&Sair", .dica = "Fechar a tela", .icone = "system-log-out", .menu = "Sair1",
     .atalho = "Esc"},
};
} // namespace

TF_Global_Form5::TF_Global_Form5(QWidget *parent) : FormBase(parent)
{
    setObjectName(QStringLiteral("F_Global_Form5"));
    setWindowTitle(QStringLiteral("<Inserir um Título>"));
    resize(398, 210);
    // Builds the white toolbar strip into this form before any descendant adds controls.
    montaFaixa(this);
}

TF_Single_Form5::TF_Single_Form5(QWidget *parent) : TF_Global_Form5(parent)
{
    setObjectName(QStringLiteral("F_Single_Form5"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The popup is parented to the form, which frees it; montaToolbar fills it from the same table
    // as the toolbar.
    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    montaToolbar(PopupMenu3, kToolbar);
    // B_SairClick is virtual, so a descendant's override handles the button once the object is
    // fully built.
    conecta("B_Sair", &TF_Single_Form5::B_SairClick);
    setKeyPreview(true);
    criaTradutor(QStringLiteral("siLang_F_Single_Form5"), QStringLiteral("F_Single_Form5"));
    // FormCreate runs last, through runGuarded, after the toolbar and the translator exist.
    runGuarded([this] { FormCreate(); });
}

void TF_Single_Form5::FormCreate()
{
    // Lets pending events be processed before the constructor returns.
    QApplication::processEvents();
}

void TF_Single_Form5::B_SairClick()
{
    close();
}

void TF_Single_Form5::contextMenuEvent(QContextMenuEvent *event)
{
    // Opens the popup at the pointer's screen position for any right click that reaches the form.
    PopupMenu3->popup(event->globalPos());
}

} // namespace reinf::framework
