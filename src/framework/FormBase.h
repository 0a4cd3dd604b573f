// What every framework form shares: the white toolbar strip built from a table (buttons with
// glyphs, mirrored by pop-up menu items with shortcuts), the translator linked to the library's
// dispatcher, the Enter-key rules, and handlers connected through the error guard.
#pragma once

#include "platform/core/Guard.h"

#include <QToolButton>
#include <QDialog>
#include <QKeySequence>
#include <span>

class QFrame;
class QMenu;
class QAction;

namespace reinf::i18n {
class Translator;
}

namespace reinf::framework {

// One row of a toolbar: a button (`botao`) and/or the menu item mirroring it (`menu`).
struct ItemToolbar {
    enum Tipo { Botao, Separador, Divisor, SeparadorMenu };
    Tipo tipo = Botao;
    const char *botao = nullptr;  // "B_Novo"; null: menu item only
    const char *legenda = nullptr; // "&Novo"
    const char *dica = nullptr;    // hint (Portuguese)
    const char *icone = nullptr;   // glyph name in the icon theme ("document-new")
    const char *menu = nullptr;    // "Novo1"; null: no menu item
    const char *atalho = nullptr;  // "Ins", "Ctrl+Del", "Esc"
    bool oculto = false;
    // A shortcut the form itself answers (false for menus of descendants' grids, whose Enter
    // must not be taken from the other controls).
    bool atalhoDoForm = true;
};

class FormBase : public QDialog {
    Q_OBJECT
public:
    explicit FormBase(QWidget *parent = nullptr);
    ~FormBase() override;

    // The translator named after the form ("siLang_F_EntryGrid5"), linked to the library's
    // dispatcher when the library is loaded; null on forms without one.
    i18n::Translator *translator() const { return m_translator; }
    // The work area below the toolbar strip.
    QWidget *areaTrabalho() const { return m_area; }

    QWidget *Panel_ToolBar = nullptr;
    QWidget *Panel_TopToolBar = nullptr;
    QWidget *ToolBar1 = nullptr;
    QFrame *Bevel_Panel = nullptr;

    // The glyph of a theme icon (enabled; Qt derives the disabled one).
    static QIcon glifo(const char *nome);

protected:
    // Builds the strip inside `container` (the form itself or a template panel).
    void montaFaixa(QWidget *container);
    // Adds the rows' buttons to ToolBar1 and their menu items to `menu`.
    void montaToolbar(QMenu *menu, std::span<const ItemToolbar> itens);
    QToolButton *botao(const char *nome) const;
    QAction *itemMenu(const char *nome) const;
    // Connects a button's click to a handler through the error guard; the handler is virtual,
    // so a descendant's override is the one that runs.
    template <class F>
    void conecta(const char *nomeBotao, void (F::*metodo)())
    {
        F *self = static_cast<F *>(this);
        connect(botao(nomeBotao), &QAbstractButton::clicked, this,
                [self, metodo] { runGuarded([&] { (self->*metodo)(); }); });
    }
    // Connects a menu item to the click of its button (the command lives in one place).
    void espelha(const char *nomeMenu, const char *nomeBotao);
    // Creates the translator and loads the form's texts (`tabela`: the resource's name).
    void criaTradutor(const QString &nome, const QString &tabela);
    // Key preview: the form sees every key first (FormKeyPress).
    void setKeyPreview(bool on);
    bool keyPreview() const { return m_keyPreview; }
    // The base form's Enter rule; `memoGuardaEnter` false for the browse base. True when swallowed.
    bool regraEnter(QWidget *focado, bool memoGuardaEnter);
    // Called with key preview for each key pressed inside the form; true swallows it.
    virtual bool FormKeyPress(QKeyEvent *event);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_area = nullptr;
    i18n::Translator *m_translator = nullptr;
    bool m_keyPreview = false;
};

} // namespace reinf::framework
