// What a grid export or a report writes, independent of the file format: one sheet of cells
// written row by row (text, numbers and dates with a spreadsheet number format, bold for titles),
// and its writers: XLSX through libxlsxwriter, the legacy XLS (BIFF8) written by us, and CSV.
#pragma once

#include <QDateTime>
#include <QString>
#include <memory>

namespace reinf::exportacao {

class EscritorPlanilha {
public:
    virtual ~EscritorPlanilha() = default;
    // Rows are written in increasing order; columns in any order within a row.
    virtual void texto(int linha, int coluna, const QString &valor, bool negrito = false) = 0;
    // `formato` in spreadsheet notation ("#,##0.00"); empty: general.
    virtual void numero(int linha, int coluna, double valor, const QString &formato) = 0;
    virtual void data(int linha, int coluna, const QDateTime &valor, const QString &formato) = 0;
    virtual void larguraColuna(int coluna, double caracteres) = 0;
    // Writes the file; failures raise reinf::Error with a Portuguese message.
    virtual void fechar() = 0;
};

// The file is created at fechar(); nothing is left behind on failure.
std::unique_ptr<EscritorPlanilha> escritorXlsx(const QString &arquivo, const QString &nomePlanilha);
// BIFF8 holds 65 536 rows per sheet: longer exports continue on further sheets named
// nomePlanilha + " (2)", ... each repeating the `linhasTitulo` first rows.
std::unique_ptr<EscritorPlanilha> escritorXls(const QString &arquivo, const QString &nomePlanilha, int linhasTitulo);

// ';'-separated UTF-8 text with a byte order mark, decimal comma, dates dd/mm/yyyy; bold and
// column widths are dropped. An empty `arquivo` writes to standard output at fechar().
std::unique_ptr<EscritorPlanilha> escritorCsv(const QString &arquivo);

// reinf::Error "Não foi possível gravar o arquivo ..." unless `arquivo` can be created in an
// existing, writable folder; the writers check it when they are made.
void exigirGravavel(const QString &arquivo);

// The spreadsheet serial of a date-time (days since 1899-12-30).
double serialPlanilha(const QDateTime &valor);

} // namespace reinf::exportacao
