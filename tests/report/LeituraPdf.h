// Reads a PDF back with poppler's command-line tools (pdfinfo, pdftotext).
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

namespace reinf::test {

struct InfoPdf {
    int paginas = 0;
    QSizeF tamanhoPt; // of the first page, in points
};

InfoPdf infoPdf(const QString &arquivo);
// The text of one page (1-based), in reading order.
QString textoPdf(const QString &arquivo, int pagina);

} // namespace reinf::test

namespace reinf::test {
// The box of the first word equal to `palavra` on a page, in points from the top-left corner;
// empty when absent.
QRectF caixaPalavra(const QString &arquivo, int pagina, const QString &palavra);
} // namespace reinf::test
