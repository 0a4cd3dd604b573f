// A report declared as data: the page (paper, orientation, margins in millimetres) and its bands,
// each a table of elements (labels, data fields, stretching memos, system data, images) placed in
// millimetres within the band. Nothing is painted by hand per report.
#pragma once

#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <Qt>
#include <vector>

namespace reinf::data {
class DataSet;
}

namespace reinf::report {

// In the order a page shows them: page header, the title (first page only), column header, then
// group headers, details and group footers, the summary after the last row, the page footer at
// the bottom of every page.
enum class TipoBanda { CabecalhoPagina, Titulo, CabecalhoColunas, CabecalhoGrupo, Detalhe, RodapeGrupo, Sumario, RodapePagina };

enum class TipoElemento {
    Rotulo,  // fixed text
    Campo,   // a field's value in one line
    Memo,    // a field's value wrapped in its width; the band stretches and may break across pages
    Sistema, // print date, page number or page count after an optional fixed text
    Imagem,
    Linha,   // a thin horizontal rule along the top of its box
};

enum class DadoSistema { DataImpressao, Pagina, TotalPaginas };

struct Elemento {
    TipoElemento tipo = TipoElemento::Rotulo;
    QString nome;                 // the component's name ("QRLabel1"), to find it
    QRectF mm;                    // position and size in the band
    QString texto;                // caption of a label; text before system data
    QString campo;                // field of a data element
    QString formato;              // display mask; empty: the field's own
    Qt::Alignment alinhamento = Qt::AlignLeft | Qt::AlignVCenter;
    bool negrito = false;
    double tamanhoFonte = 0;      // points; 0: the report's
    DadoSistema sistema = DadoSistema::Pagina;
    QImage imagem;
    bool habilitado = true;
    bool reticencias = true;      // a text wider than its box ends in "…"; false: it runs over
};

struct Banda {
    TipoBanda tipo = TipoBanda::Detalhe;
    QString nome;
    double alturaMm = 5;
    std::vector<Elemento> elementos;
    QString campoGrupo;           // group header and footer: a new group starts when it changes
};

struct Definicao {
    QPageSize::PageSizeId papel = QPageSize::A4;
    QPageLayout::Orientation orientacao = QPageLayout::Portrait;
    QMarginsF margensMm{10, 10, 10, 10};
    bool imprimeVazio = true;     // an empty data set still prints one page with the frame
    double tamanhoFonte = 9;      // points
    QString familiaFonte;         // empty: the application's font
    QString titulo;               // document title of the PDF
    std::vector<Banda> bandas;

    QSizeF paginaMm() const;
    // Between the left and right margins.
    double larguraUtilMm() const;
    // Null when absent.
    Banda *banda(TipoBanda tipo);
    Elemento *elemento(const QString &nome);
    const Elemento *elemento(const QString &nome) const;
};

// The rows a report prints, read by position; values become text through the one formatter.
class Fonte {
public:
    virtual ~Fonte() = default;
    virtual int linhas() const = 0;
    // The value of `campo` in `linha` as shown under `formato` (empty: the field's own mask).
    virtual QString texto(int linha, const QString &campo, const QString &formato) const = 0;
};

// A data set read in place (its cursor does not move).
class FonteDataSet : public Fonte {
public:
    explicit FonteDataSet(data::DataSet &ds) : m_ds(ds) {}
    int linhas() const override;
    QString texto(int linha, const QString &campo, const QString &formato) const override;

private:
    data::DataSet &m_ds;
};

} // namespace reinf::report
