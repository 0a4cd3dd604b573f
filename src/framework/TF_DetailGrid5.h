// The detail base: edits the caller's main query in place (handed over by reference), saves and
// deletes inside transactions, turns read-only without the update permission, asks before
// discarding changes, and takes the focused field's value (and its exit check) before saving.
#pragma once

#include "framework/Comum.h"
#include "framework/FormBase.h"

#include <QHash>
#include <QPointer>
#include <functional>
#include <vector>

class QMenu;
class QAbstractItemView;

namespace reinf::data {
class DataSet;
}

namespace reinf::framework {

class TF_DetailGrid5 : public FormBase {
    Q_OBJECT
public:
    explicit TF_DetailGrid5(QWidget *parent = nullptr);

    struct TSavedObject {
        QPointer<QObject> SavedObject;
        QString SavedClass; // "TSpeedButton", "TMenuItem" or "TDBGrid"
        bool Enabled = false;
        int ReadOnly = 0;   // a grid's former edit triggers
        bool OnShow = false; // entry 0: the form's show handler was set aside
    };

    QMenu *PopupMenu1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    data::DataSet *MainTable = nullptr;
    QPointer<QWidget> FirstTabField;
    std::function<void(bool)> OnCommit;
    std::function<void()> OnCancel;
    bool NO_Insert = false;
    bool NO_Update = false;
    bool NO_Delete = false;

    // Record operations on the caller's query (shown modally, except the deletion).
    void NovoRegistro(data::DataSet &MTable);
    void AlteraRegistro(data::DataSet &MTable);
    void ConsultaRegistro(data::DataSet &MTable);
    void ExcluiRegistro(data::DataSet &MTable, bool Pergunta, int &Retorno);

    void Novo();
    void Altera();
    void Grava();
    void Cancela();
    void ExecutaOnExit();
    // A control's exit check (its OnExit): run when the control loses the focus, and once more
    // by ExecutaOnExit before a save.
    void setOnExit(QWidget *control, std::function<void(QWidget *)> handler);

    virtual void FormCreate();
    virtual void FormShow();
    virtual void FormActivate();
    virtual void B_NovoClick();
    virtual void B_GravaClick();
    virtual void B_SairClick();

    // Read-only bookkeeping, for tests.
    int SavedObjectsCount() const { return m_savedCount; }
    bool SaveObjectsNow() const { return m_saveNow; }
    const std::vector<TSavedObject> &SavedObjects() const { return m_saved; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void lePermissoesDoForm();
    void restauraObjetos();
    void mostraModal();
    void cancelaSePendente();

    std::vector<TSavedObject> m_saved;
    int m_savedCount = 0;
    bool m_saveNow = false;
    bool m_showHandler = true;
    bool m_showing = false;
    QHash<QWidget *, std::function<void(QWidget *)>> m_onExit;
    QSet<QWidget *> m_exitDetached;
};

} // namespace reinf::framework
