// The rows of the assessment tabs without a screen: what each grid lists, a new row's defaults,
// the checks made before a row is saved (the forms' messages, word for word), saving and
// removing rows, the nature of income of R-4010/R-4020 rows with their taxes, and the tabs'
// "Excluir" paths. The forms add questions, message boxes and refreshes.
#pragma once

#include "platform/core/Money.h"
#include "platform/data/Database.h"
#include "reinf/engine/EnumTipoEvento.h"

#include <QString>
#include <QHash>
#include <map>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

namespace reinf::data {
class Query;
}

namespace reinf::service {

class ApuracaoService;

// One grid row: column name (upper case, as the tables and the queries name them) → value.
using Registro = QVariantMap;

// The grids of the assessment tabs and of the R-2050/R-2060 editors.
enum class Grade {
    R2010,                  // read only
    R2050,
    R2050Comercializacao,   // child of an R2050 row
    R2050Processo,          // child of a commercialisation
    R2055,                  // rows come from the assessment; only removed
    R2060,
    R2060Atividade,         // child of an R2060 row
    R2060Ajuste,            // child of an activity
    R2060Processo,          // child of an activity
    R4010,                  // rows come from the assessment; edited, never inserted
    R4020,
    R4040,
    R4080,
};

// The sentence before "\rSegue abaixo o erro retornado.\r" when asking the authority to exclude
// an event of `tipo` fails (the tab's own wording).
QString fraseExclusao(engine::EnumTipoEvento tipo);

class Lancamentos {
public:
    explicit Lancamentos(data::Database db);

    // The rows of a grid: top-level grids by the assessment, child grids by their parent's key.
    std::vector<Registro> linhas(Grade grade, qint64 pai);
    Registro linha(Grade grade, qint64 chave);
    // The grid's query as linhas runs it, with the parameter :PAI (the forms' data sets).
    static QString consulta(Grade grade);
    // The grid's key column ("ID_REINF_4040").
    static QString chave(Grade grade);
    // A new row: its key from the table's sequence, the parent's key and the starting values.
    // Nothing is written. Refused for the grids whose rows the assessment produces.
    Registro novo(Grade grade, qint64 pai);
    // The checks made before a row is posted, in the forms' order: ErroValidacao with the
    // form's message, caption and control for the first that fails. `permiteAlteracao` is the
    // R-2050 editors' may-alter flag.
    void validar(Grade grade, const Registro &r, bool permiteAlteracao = true);
    // Leaving the company code of an R-2050/R-2060 establishment: its name, or ErroValidacao
    // ("Náo foi informada uma empresa válida!" for text that is no whole number, "Não foi
    // encontrada a empresa informada!" outside the firm; caption "Informações do
    // estabelecimento"); empty text gives an empty name.
    QString conferirEstabelecimento(qint64 idApuracao, const QString &texto);
    // Leaving a code field of the R-4040/R-4080 dialogs (CODIGO_EMPRESA, CODIGO_ENTIDADE,
    // CODIGO_NATUREZA_RENDIMENTO): the field's lookups with the dialog's messages (ErroValidacao),
    // then the name or description to show; empty text gives an empty answer.
    QString conferirCodigo(Grade grade, qint64 idApuracao, const QString &coluna, const QString &texto);
    // validar, then writes the row (an insert when its key is not stored yet) in a transaction
    // of its own unless one is open. Answers the row as the grid re-reads it.
    Registro salvar(Grade grade, const Registro &r, bool permiteAlteracao = true);
    void excluir(Grade grade, qint64 chave);
    // Inserts a new row (from novo) that validar already accepted, without checking it again
    // or re-reading it: the CSV import checks every line before it writes any.
    void incluir(Grade grade, const Registro &r);

    // From now on the checks' lookups (companies, natures, partners, the period) are read once
    // per value: the CSV import checks thousands of rows against the same few codes.
    void guardarConsultas();

    // An establishment of the assessed company's firm (same CNPJ root): its name, or nothing.
    std::optional<QString> empresaDaRaiz(qint64 idApuracao, qint64 codigoEmpresa);

    // The nature of income typed on an R-4010 / R-4020 row: empty clears it and zeroes the
    // amounts; an accepted one fills the description and the amounts (PreencheImpostos...).
    // A refused one clears the row as the form does and throws ErroValidacao.
    void informarNatureza(Grade grade, qint64 chave, const QString &codigo);
    // A nature chosen in the search (which lists only what the row may take): stored without
    // the typed code's checks, then the amounts filled.
    void escolherNatureza(Grade grade, qint64 chave, qint64 codigo);
    // The row's taxable amount and income tax (R-4010), or its five withholdings (R-4020),
    // from its invoice's tax lines for its nature; written at once.
    void PreencheImpostosR4010(qint64 idReinf4010);
    void PreencheImpostosR4020(qint64 idReinf4020);

    // R-4040: the income-tax base of a net payment, net ÷ 0.65 (rounded to the cent when stored).
    static Money baseIrR4040(Money liquido);

    // R-2055 "Excluir": with the period's closing authorised, asks the authority to exclude
    // each producer's authorised event (through ApuracaoService::excluirEvento); otherwise
    // deletes every producer row with its acquisitions and their processes. Stamps the
    // assessment. Answers how many rows were excluded or deleted. Only in 'AB'.
    int excluirProducaoRural(ApuracaoService &servico, qint64 idApuracao);
    // R-4010 / R-4020 "Excluir": the same for the payments of the tab.
    int excluirPagamentos(ApuracaoService &servico, qint64 idApuracao, Grade grade);
    // "Retificar Evento" of an R-2050 / R-2060 row: the exclusion of its authorised event.
    void retificar(ApuracaoService &servico, Grade grade, qint64 chave);

private:
    int excluirTudo(ApuracaoService &servico, qint64 idApuracao, Grade grade);
    void gravarValores(Grade grade, qint64 chave, const Registro &valores);
    // What saving adds to a row before its checks: the paying source's key (R-4080), the
    // establishment's CNPJ (R-2050).
    Registro completar(Grade grade, const Registro &r);
    // validar's checks; with `soColuna`, only the lookups of that column.
    void verificar(Grade grade, const Registro &r, bool permiteAlteracao, const QString &soColuna);
    // `emLote`: a row of a batch that is written whole or not at all.
    void gravar(Grade grade, const Registro &r, bool existe, bool emLote = false);
    struct Escrita;
    // The INSERT or UPDATE of a grid for one set of its written columns, built, prepared and
    // its parameters located on first use, then reused while this object lives.
    Escrita &escrita(Grade grade, bool existe, quint64 colunas);

    // The first row of a lookup (empty: none), memorised after guardarConsultas.
    std::vector<QVariant> linhaConsulta(const QString &sql, const QVariantMap &p);
    QVariant valorConsulta(const QString &sql, const QVariantMap &p);

    data::Database m_db;
    std::shared_ptr<QHash<QString, QHash<QString, std::vector<QVariant>>>> m_memo;
    std::shared_ptr<std::map<std::pair<int, quint64>, std::unique_ptr<Escrita>>> m_escritas;
};

} // namespace reinf::service
