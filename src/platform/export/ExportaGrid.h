// Grid export to spreadsheets: every visible column under its band and caption, every group
// expanded and every row, money as numbers with "#,##0.00", dates as dates.
#pragma once

#include <QString>

class QWidget;

namespace reinf::grid {
class BandedGrid;
}

namespace reinf::exportacao {

class EscritorPlanilha;

// The band row (when bands show) and the caption row.
int linhasTitulo(const grid::BandedGrid &grade);
// Writes the grid's contents (no file choice, no messages). Returns the number of title rows.
int exportaGrade(const grid::BandedGrid &grade, EscritorPlanilha &escritor);
// Writes `arquivo` in the format its extension names (".XLS" or ".XLSX", any case); any other
// extension raises "Extensão de arquivo não suportada!"; a folder that cannot be written raises a
// message naming it.
void exportaGradeParaArquivo(const grid::BandedGrid &grade, const QString &arquivo);

// The save dialog of grid exports; an existing file is replaced only when the user agrees.
void EscolheArquivoExportacao(QString &nome, QWidget *parent = nullptr);
// Asks for the file, writes it and says so.
void ExportaGridExcel(grid::BandedGrid *grade);

} // namespace reinf::exportacao
