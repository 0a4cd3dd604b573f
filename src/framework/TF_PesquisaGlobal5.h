// The global search dialogs over a caller's SELECT: a grid of its rows, a word search on one
// column (the WHERE line after "/* Clausula WHERE */", the typed text through sqlLiteral), a
// title click that re-sorts, and the chosen row's value for the caller. TF_PesquisaGlobal5 is
// the one the module's screens use; TF_PesquisaGlobal2 differs in the few points its table lists.
#pragma once

#include "framework/FormBase.h"
#include "platform/data/DataSet.h"

#include <QVariant>
#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QMenu;

namespace reinf::grid {
class BandedGrid;
}

namespace reinf::framework {

enum pgStyle { pgSingle = 0, pgWordSearch = 1 };

enum class Caixa { Maiusculas, Minusculas, Identico };

// The WHERE line of a word search: "WHERE " + column (inside Upper( ) / Lower( ) by `caixa`) +
// the comparison with the trimmed text. Comparisons: "Contendo", "Iniciado", "Finalizado" (LIKE,
// the text matched as typed) or one of = < <= > >= <>; any other raises an error.
QString linhaBuscaPalavra(const QString &colunaSql, const QString &comparacao, const QString &texto, Caixa caixa);

// The search bar, grid, toolbar and menus both dialogs share.
class PesquisaBase : public FormBase {
    Q_OBJECT
public:
    struct Variante {
        const char *objeto;         // objectName
        const char *botaoBusca;     // "B_Localiza" / "B_Pesquisa"
        const char *legendaBusca;   // "&Localizar" / "&Pesquisar"
        QStringList comparacoes;    // ComboBox2's items in order
        bool ocultaRowid;           // ROWID neither in the grid nor in the column list
        bool fechaComUmaLinha;      // a search that finds one row performs OK
    };

    QWidget *Panel1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QLineEdit *Word_Search = nullptr;
    QRadioButton *RadioMaiuscula = nullptr;
    QRadioButton *RadioMinuscula = nullptr;
    QRadioButton *RadioIdentico = nullptr;
    grid::BandedGrid *DBGrid1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QToolButton *B_OK = nullptr;
    QToolButton *B_Cancela = nullptr;
    QToolButton *B_Busca = nullptr; // B_Localiza or B_Pesquisa
    std::unique_ptr<data::DataSet> Query;

    virtual void B_LocalizaClick();
    void B_OKClick();
    void B_CancelaClick();
    void Localizar1Click();
    virtual void DBGrid1TitleClick(int coluna);
    void Word_SearchChange();

protected:
    PesquisaBase(const Variante &v, QWidget *parent, data::Database *db);
    // Open's common steps; the value of column `resultField` (1-based) or Null.
    // "SELECT * FROM (", the caller's SQL, the sub-query's end and the two markers.
    static QStringList envolve(const QString &sql);
    // The quoted column for the SQL text.
    QString coluna(const QString &nome) const;
    // Opens the query on `linhas` (false: the error went to the handler) and puts a grid over it.
    // `preparar` runs on the query before it opens (parameters).
    bool abreQuery(const QStringList &linhas, const std::function<void(data::DataSet &)> &preparar = {});
    // Column widths fitted to the rows (within reason), after every opening.
    void ajustaColunas();
    // Shows the search bar or not, fills the column list and selects the defaults.
    void preparaBusca(int defaultField, int defaultOperator, pgStyle style);
    QVariant abre(const QStringList &linhas, int resultField, int defaultField, int defaultOperator, pgStyle style);
    bool FormKeyPress(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

    // The connection: the data module's Data_Base unless one was given (the globals are made
    // before the data module exists).
    data::Database &db() const;

private:

    Variante m_v;
    data::Database *m_db;

protected:
    bool m_buscando = false; // the tag: the dialog searches
};

class TF_PesquisaGlobal5 : public PesquisaBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5(QWidget *parent = nullptr, data::Database *db = nullptr);
    // ResultField, DefaultField, DefaultOperator: 1-based. Null when cancelled.
    QVariant Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style,
                  const QString &OrderField = {});
};

class TF_PesquisaGlobal2 : public PesquisaBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal2(QWidget *parent = nullptr, data::Database *db = nullptr);
    QVariant Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style);
};

// The single-field search: the caller writes the query's SQL with a text parameter WordSearch,
// which the search bar fills ("%" around, after or before the upper-case text).
class TF_PesquisaGlobal : public PesquisaBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal(QWidget *parent = nullptr, data::Database *db = nullptr);
    // The caller's SELECT (with :WordSearch); ResultField 1-based; WordSearch: the search bar.
    QStringList SQL;
    int ResultField = 1;
    bool WordSearch = true;
    QVariant Open();
    // Any column (1-based) of the row chosen by the last OK.
    QVariant GetResults(int index) const;

    void B_LocalizaClick() override;
    void DBGrid1TitleClick(int coluna) override;

private:
    QVariantList m_escolhida;
};

// The record TF_PesquisaGlobal5Report is called with.
struct TParametrosPesquisa {
    QString Sql;
    QVariant ResultField;     // 0-based column whose value is returned
    QVariant DefaultField;    // 1-based, as in the other dialogs
    QVariant DefaultOperator; // 1-based
    QString nomeCampoAtivo;
    pgStyle Style = pgWordSearch;
    bool utilizaMultiplasSelecao = false;
};

// The multi-select search: up to ten columns, a SEL check column, select all / none / invert,
// and a filter on the active/inactive column.
class TF_PesquisaGlobal5Report : public PesquisaBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5Report(QWidget *parent = nullptr, data::Database *db = nullptr);
    TParametrosPesquisa parametrosPesquisa;
    // The values chosen; empty when cancelled.
    QStringList Open();

    QComboBox *cmbAtivo = nullptr; // "Todos", "Ativos", "Inativos"
    QToolButton *B_MarcaTodos = nullptr;
    QToolButton *B_DesmarcaTodos = nullptr;
    QToolButton *B_Inverte = nullptr;

    void marca(int modo); // 0 none, 1 all, 2 invert
    void alternaLinha();
    void filtraAtivos();

protected:
    bool FormKeyPress(QKeyEvent *event) override;
};

// The globals the load step creates and LibExit frees.
extern TF_PesquisaGlobal *F_PesquisaGlobal;
extern TF_PesquisaGlobal2 *F_PesquisaGlobal2;
extern TF_PesquisaGlobal5 *F_PesquisaGlobal5;
extern TF_PesquisaGlobal5Report *F_PesquisaGlobal5Report;

} // namespace reinf::framework
