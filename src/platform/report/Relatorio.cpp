// The report declaration's helpers and the data set source.
#include "platform/report/Relatorio.h"

#include "platform/data/DataSet.h"
#include "platform/format/Formatter.h"

namespace reinf::report {

QSizeF Definicao::paginaMm() const
{
    // QPageSize gives the portrait size, and landscape swaps width and height, so A4 is 210×297 mm
    // in portrait and 297×210 mm in landscape.
    const QSizeF s = QPageSize(papel).size(QPageSize::Millimeter);
    return orientacao == QPageLayout::Landscape ? s.transposed() : s;
}

double Definicao::larguraUtilMm() const
{
    // With A4 portrait and the default 10 mm margins, this is 210 − 10 − 10 = 190 mm.
    return paginaMm().width() - margensMm.left() - margensMm.right();
}

Banda *Definicao::banda(TipoBanda tipo)
{
    // The first band of that kind wins, so later bands of the same kind are never returned here.
    for (Banda &b : bandas)
        if (b.tipo == tipo)
            return &b;
    return nullptr;
}

const Elemento *Definicao::elemento(const QString &nome) const
{
    // Bands and their elements are searched in order, and the first element with that name wins.
    for (const Banda &b : bandas)
        for (const Elemento &e : b.elementos)
            if (e.nome == nome)
                return &e;
    return nullptr;
}

Elemento *Definicao::elemento(const QString &nome)
{
    // Reuses the const search and removes const from the result, which is sound because this
    // overload runs on a non-const object.
    return const_cast<Elemento *>(std::as_const(*this).elemento(nome));
}

int FonteDataSet::linhas() const
{
    // An inactive data set counts as zero rows.
    return m_ds.isActive() ? m_ds.recordCount() : 0;
}

QString FonteDataSet::texto(int linha, const QString &campo, const QString &formato) const
{
    const int coluna = m_ds.fieldIndex(campo);
    // An unknown field gives empty text.
    if (coluna < 0)
        return {};
    // An empty format falls back to the column's own mask.
    return format::displayText(m_ds.value(linha, coluna), formato.isEmpty() ? m_ds.columnFormat(coluna) : formato);
}

} // namespace reinf::report
