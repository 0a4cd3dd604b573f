// Grid export.
#include "platform/export/ExportaGrid.h"

#include "platform/core/Error.h"
#include "platform/core/Money.h"
#include "platform/data/DataSet.h"
#include "platform/export/Planilha.h"
#include "platform/format/Formatter.h"
#include "platform/grid/BandedGrid.h"
#include "platform/grid/DataSetModel.h"
#include "platform/grid/GroupModel.h"
#include "platform/ui/Interacao.h"

#include <QFileInfo>

namespace reinf::exportacao {

using format::ColumnKind;

namespace {

// One exported column: the model column it comes from, its data-set field, its kind, its
// spreadsheet number format, and whether it shows a lookup text.
struct ColunaSaida {
    int coluna;       // in the model
    int campo;        // in the data set
    ColumnKind tipo;
    QString formato;  // spreadsheet notation
    bool lookup;
};

} // namespace

int linhasTitulo(const grid::BandedGrid &grade)
{
    // Two title rows when the band header is visible (the band row plus the caption row),
    // otherwise one.
    return grade.header()->bandsVisible() ? 2 : 1;
}

int exportaGrade(const grid::BandedGrid &grade, EscritorPlanilha &escritor)
{
    const grid::DataSetModel &m = *grade.model();
    const grid::GroupModel &grupos = *grade.groupModel();
    const data::DataSet &ds = *m.dataSet();
    std::vector<ColunaSaida> colunas;
    for (int c = 0; c < m.columnCount(); ++c) {
        // Hidden columns and columns with no data-set field are left out. Output column i is the
        // position in colunas, not the model column, so the sheet has no gaps.
        if (grade.view()->isColumnHidden(c) || m.fieldIndex(c) < 0)
            continue;
        const ColumnKind tipo = m.kind(c);
        colunas.push_back({c, m.fieldIndex(c), tipo, format::spreadsheetFormat(m.columnFormat(c), tipo),
                           m.column(c).lookup.list != nullptr});
    }
    int linha = 0;
    const grid::BandHeader &cab = *grade.header();
    if (cab.bandsVisible()) {
        // Starting at -2 makes the first column always count as a new band. A caption goes only on
        // the first column of each run of the same band: bands 0,0,1,1 put captions in output
        // columns 0 and 2, and band -1 stays blank.
        int bandaAnterior = -2;
        for (size_t i = 0; i < colunas.size(); ++i) {
            const int b = cab.bandOf(colunas[i].coluna);
            if (b != bandaAnterior && b >= 0)
                escritor.texto(linha, int(i), cab.bands()[size_t(b)].caption, true);
            bandaAnterior = b;
        }
        ++linha;
    }
    for (size_t i = 0; i < colunas.size(); ++i) {
        escritor.texto(linha, int(i), m.headerData(colunas[i].coluna, Qt::Horizontal).toString(), true);
        // Pixel width divided by 7 approximates characters, with a floor of 8: 140 px gives 20,
        // and 35 px gives 8.
        escritor.larguraColuna(int(i), std::max(8.0, grade.view()->columnWidth(colunas[i].coluna) / 7.0));
    }
    ++linha;
    const int titulos = linhasTitulo(grade);

    // Writes one model row at the current linha and advances it. linha is captured by reference,
    // so group captions and data rows share one counter.
    auto escreveLinha = [&](int r) {
        for (size_t i = 0; i < colunas.size(); ++i) {
            const ColunaSaida &c = colunas[i];
            const int col = int(i);
            // Lookup columns export the text the grid shows, not the stored value.
            if (c.lookup) {
                escritor.texto(linha, col, m.displayText(r, c.coluna));
                continue;
            }
            const QVariant v = ds.value(r, c.campo);
            // A null value leaves its cell empty.
            if (v.isNull())
                continue;
            switch (c.tipo) {
            case ColumnKind::Money:
                escritor.numero(linha, col, Money::fromVariant(v).toDouble(), c.formato);
                continue;
            case ColumnKind::Integer:
            case ColumnKind::Number: {
                bool ok = false;
                // A value that does not convert to a number falls through to plain text below.
                const double d = v.toDouble(&ok);
                if (ok) {
                    escritor.numero(linha, col, d, c.formato);
                    continue;
                }
                break;
            }
            case ColumnKind::Date:
            case ColumnKind::DateTime: {
                // An unparsable date also falls through to plain text.
                const QDateTime dt = format::toDateTime(v);
                if (dt.isValid()) {
                    escritor.data(linha, col, dt, c.formato);
                    continue;
                }
                break;
            }
            // Binary fields are never exported.
            case ColumnKind::Blob:
                continue;
            default:
                break;
            }
            escritor.texto(linha, col, format::plainText(v));
        }
        ++linha;
    };

    // Without grouping, rows go out in model order.
    if (grupos.groupColumn() < 0) {
        for (int r = 0; r < m.rowCount(); ++r)
            escreveLinha(r);
        return titulos;
    }
    // Every group expanded: its caption row, then its rows.
    for (int g = 0; g < grupos.groupCount(); ++g) {
        const QModelIndex gi = grupos.index(g, 0);
        // The group caption takes column 0 in bold. Caption rows are not counted in the returned
        // title rows.
        escritor.texto(linha++, 0, grupos.groupCaption(g), true);
        for (int k = 0; k < grupos.rowCount(gi); ++k)
            escreveLinha(grupos.sourceRow(grupos.index(k, 0, gi)));
    }
    return titulos;
}

void exportaGradeParaArquivo(const grid::BandedGrid &grade, const QString &arquivo)
{
    // The suffix is upper-cased, so ".xlsx" and ".XLSX" match alike.
    const QString extensao = QFileInfo(arquivo).suffix().toUpper();
    if (extensao != QLatin1String("XLS") && extensao != QLatin1String("XLSX"))
        throw Error(QStringLiteral("Extensão de arquivo não suportada!"));
    const QFileInfo pasta(QFileInfo(arquivo).absolutePath());
    // Checked before any writer is made, so the message names the folder rather than the file.
    if (!pasta.isDir() || !pasta.isWritable())
        throw Error(QStringLiteral("Não é possível gravar na pasta \"%1\". Escolha outra pasta.")
                        .arg(pasta.absoluteFilePath()));
    const QString nome = QStringLiteral("Planilha1");
    // Only the XLS writer takes the title-row count, which it repeats on continuation sheets.
    std::unique_ptr<EscritorPlanilha> escritor = extensao == QLatin1String("XLS")
                                                     ? escritorXls(arquivo, nome, linhasTitulo(grade))
                                                     : escritorXlsx(arquivo, nome);
    // If this throws, the writer is destroyed without fechar(); for XLSX its destructor then
    // deletes the partial file.
    exportaGrade(grade, *escritor);
    escritor->fechar();
}

void EscolheArquivoExportacao(QString &nome, QWidget *parent)
{
    nome = ui::interacao().arquivoParaSalvar(parent, QStringLiteral("Exportar dados do grid"),
                                             QStringLiteral("Excel XLSX (*.xlsx)|*.XLSX|Excel XLS (*.xls)|*.XLS"),
                                             QStringLiteral("Null"));
    // An empty name means the dialog was cancelled, and a file that does not exist yet needs no
    // confirmation.
    if (nome.isEmpty() || !QFileInfo::exists(nome))
        return;
    // Declining clears nome, which callers treat as a cancel.
    if (!ui::interacao().confirma(parent, QStringLiteral("Arquivo já existe. Deseja substituí-lo?")))
        nome.clear();
}

void ExportaGridExcel(grid::BandedGrid *grade)
{
    QString nome;
    EscolheArquivoExportacao(nome, grade);
    if (nome.isEmpty())
        return;
    // Export errors propagate from here, so the message below appears only after the file was
    // written.
    exportaGradeParaArquivo(*grade, nome);
    ui::interacao().informacao(grade, QStringLiteral("Exportação do grid concluída."));
}

} // namespace reinf::exportacao
