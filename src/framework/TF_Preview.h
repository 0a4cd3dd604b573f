// The print preview: a report page by page with navigation, a page box, a zoom choice, and
// printing. The caller creates it per report and calls Execute.
#pragma once

#include "framework/FormBase.h"
#include "framework/TNumEdit.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;

namespace reinf::report {
class Paginador;
}

namespace reinf::framework {

class Visualizador;

class TF_Preview : public FormBase {
    Q_OBJECT
public:
    explicit TF_Preview(QWidget *parent = nullptr);

    // Shows the report modally; returns when the window is closed. The caller keeps the report.
    void Execute(report::Paginador &relatorio);
    // The report the window shows when it is shown (Execute sets it and shows modally).
    void setRelatorio(report::Paginador *relatorio) { m_relatorio = relatorio; }

    QWidget *Panel2 = nullptr;
    QWidget *Panel3 = nullptr;
    QWidget *Panel4 = nullptr;
    TNumEdit *NumEdit1 = nullptr;
    QComboBox *AdrockComboBox1 = nullptr;
    Visualizador *ppViewer1 = nullptr;
    QWidget *Panel1 = nullptr;
    QLabel *L_Status = nullptr;
    QMenu *PopupMenu1 = nullptr;

    // The report's pages have been produced for this showing.
    bool Executed = false;

    void FormShow();
    void NumEdit1Enter();
    void NumEdit1Exit();
    // True when the key was a navigation key and was handled.
    bool NumEdit1KeyDown(QKeyEvent *event);
    void ppViewer1PageChange();
    void ppViewer1StatusChange();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void AdrockComboBox1Change();
    virtual void B_ImprimeClick();
    void B_SairClick();
    void Irparapgina1Click();
    void Zoom1Click();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    report::Paginador *m_relatorio = nullptr;
};

} // namespace reinf::framework
