// The simplest bases: TF_Global_Form5 (layout only: the white toolbar strip) and TF_Single_Form5
// (a Sair button mirrored by Sair1 on Esc, key preview with the Enter rule).
#pragma once

#include "framework/FormBase.h"

class QMenu;

namespace reinf::framework {

class TF_Global_Form5 : public FormBase {
    Q_OBJECT
public:
    explicit TF_Global_Form5(QWidget *parent = nullptr);
};

class TF_Single_Form5 : public TF_Global_Form5 {
    Q_OBJECT
public:
    explicit TF_Single_Form5(QWidget *parent = nullptr);

    QMenu *PopupMenu3 = nullptr;

    virtual void FormCreate();
    virtual void B_SairClick();

protected:
    // Adds buttons after Sair (descendants' own commands).
    void adicionaBotoes(std::span<const ItemToolbar> itens) { montaToolbar(PopupMenu3, itens); }
    void contextMenuEvent(QContextMenuEvent *event) override;
};

} // namespace reinf::framework
