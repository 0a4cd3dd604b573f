// The error form: every error that escapes a form's handler ends here. An ordinary error is
// translated by the database's error package and shown in a borderless message form, its raw
// text kept as the technical message the user can copy; an online-accounting error
// ("CTB_ONLINE") lists the recorded accounting inconsistencies instead, then resets them.
#pragma once

#include <QDialog>
#include <exception>

class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QToolButton;

namespace reinf::data {
class Database;
}
namespace reinf::i18n {
class Translator;
}

namespace reinf::library {

class TF_Erro : public QDialog {
    Q_OBJECT
public:
    // `db`: the connection the error package is asked on (Data_Base when null).
    explicit TF_Erro(QWidget *parent = nullptr, data::Database *db = nullptr);

    QLabel *Image1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QLabel *Image2 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Copiarinformaestcnicas1 = nullptr;
    QAction *Fechar1 = nullptr;
    QString sMensagemTecnica;

    // The handler: shows (modally) what the error means. A failure of the error package's query
    // is not caught: it leaves Translate and the form stays hidden.
    void Translate(std::exception_ptr error);
    void Translate(const QString &rawText);
    void SpeedButton1Click();
    void Copiarinformaestcnicas1Click();

    // The raw text of an error as the handler receives it.
    static QString textoDoErro(std::exception_ptr error);
    i18n::Translator *translator() const { return m_translator; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    data::Database &db();
    void contabilizacao();

    data::Database *m_db;
    i18n::Translator *m_translator = nullptr;
};

// The global error form (created at load when a widget application runs, freed by LibExit).
extern TF_Erro *F_Erro;

// Installs the filter dialog as the browse forms' B_Filtro (the load step does it).
void instalaDialogoFiltro();

// Registers the global search dialogs and F_Erro with the load step, DBSync's handler installation,
// the filter dialog and the listing the browse forms print (idempotent).
void registraFormulariosGlobais();

} // namespace reinf::library
