// The filter dialog of the browse forms: the user composes criteria (connector, field, operator,
// values); OK rewrites the main query's SQL after its "/* Clausula WHERE */" marker, tests the new
// SQL and reopens the query. User values reach the SQL text only through sqlLiteral.
#pragma once

#include "framework/FormBase.h"
#include "platform/core/Error.h"
#include "platform/data/DataSet.h"

#include <QVariantList>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace reinf::framework {

// How a criterion's values are written: by the type of the main query's field.
enum class TipoValor { Texto, Data, Numero };

struct CampoFiltro {
    QString nome;      // as the data set names it
    QString nomeSql;   // as the SQL must quote it
    TipoValor tipo = TipoValor::Texto;
};

struct CriterioFiltro {
    QString conector; // "E", "OU"
    QString campo;
    QString operador; // "IGUAL", "CONTENDO", ...
    QString valor1;
    QString valor2;
};

// "Data Inválida!" with the expected format: the filter is abandoned.
class DataInvalida : public Error {
public:
    DataInvalida();
};
// A field, operator or number the SQL cannot take: "Erro no Critério de Seleção!".
class CriterioInvalido : public Error {
public:
    explicit CriterioInvalido(const QString &detalhe);
};

// The operators in the order the dialog lists them.
QStringList operadoresFiltro();
// The fields of an open data set with their value types and SQL names.
std::vector<CampoFiltro> camposFiltro(data::DataSet &tabela);
// The lines that follow the query's own SQL: "/* Clausula WHERE */", "WHERE " and one line per
// criterion; nothing without criteria. Throws DataInvalida / CriterioInvalido.
QStringList linhasFiltro(const std::vector<CriterioFiltro> &criterios, const std::vector<CampoFiltro> &campos);

class TF_FiltroGlobal2 : public FormBase {
    Q_OBJECT
public:
    // `criterios`: the browse form's five-column criteria set (CONECTOR, CAMPO, OPERADOR,
    // VALOR1, VALOR2), open, edited in place.
    explicit TF_FiltroGlobal2(data::DataSet &criterios, QWidget *parent = nullptr);
    ~TF_FiltroGlobal2() override;

    // Shows the dialog modally; on OK rewrites and reopens MTable. Returns OK.
    bool Filtro(data::DataSet &MTable);
    // Steps before the showing: the field list, the default field, the parameters' values and
    // the criteria panels (Filtro runs it; tests that only show the dialog too).
    void prepara(data::DataSet &MTable);

    data::DataSet &Q_Criterio;
    bool OK = false;

    QWidget *Panel1 = nullptr;
    QWidget *Panel2 = nullptr;
    QScrollArea *DBCtrlGrid1 = nullptr;
    QToolButton *B_OK = nullptr;
    QToolButton *B_Cancela = nullptr;
    QToolButton *DBNavigator1Insert = nullptr;
    QToolButton *DBNavigator1Delete = nullptr;

    void Q_CriterioAfterInsert();
    void DBComboBox2Change(int linha);
    void DBEdit1Click(int linha);
    void DBEdit2Click(int linha);
    void B_OK1Click();
    void B_Cancela1Click();
    void insereCriterio();
    void excluiCriterio();

    // The panel widgets of criterion `linha` (0-based), for tests.
    struct Painel {
        QWidget *painel = nullptr;
        QComboBox *DBComboBox3 = nullptr; // connector
        QComboBox *DBComboBox1 = nullptr; // field
        QComboBox *DBComboBox2 = nullptr; // operator
        QLineEdit *DBEdit1 = nullptr;
        QLineEdit *DBEdit2 = nullptr;
    };
    const std::vector<Painel> &paineis() const { return m_paineis; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void montaPaineis();
    void gravaCampo(int linha, const char *campo, const QString &valor);
    void atualizaEdicao(int linha);
    std::vector<CriterioFiltro> criteriosAtuais();
    void aplica(data::DataSet &MTable);

    QStringList m_campos;
    QString CampoDefault;
    QVariantList ParametersValues;
    std::vector<Painel> m_paineis;
    QWidget *m_lista = nullptr;
    QVBoxLayout *m_listaLayout = nullptr;
    data::DataSet::Event m_afterInsertAnterior;
};

} // namespace reinf::framework
