// The report viewer.
#include "framework/Visualizador.h"

#include "platform/report/Paginador.h"

#include <QPainter>
#include <QScrollBar>

namespace reinf::framework {

namespace {
constexpr int kMesa = 12;                  // grey border around the page, in pixels
// 96 px per inch over 25.4 mm per inch is about 3.78 px per mm, so a 210 mm wide page is about 794
// px wide at 100 %.
constexpr double kPxPorMm = 96.0 / 25.4;   // 100 %
} // namespace

Visualizador::Visualizador(QWidget *parent) : QAbstractScrollArea(parent)
{
    // The viewport's Window and Base colours are set to grey, forming the desk behind the page.
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    for (QPalette::ColorRole papel : {QPalette::Window, QPalette::Base})
        p.setColor(papel, QColor(0x80, 0x80, 0x80));
    viewport()->setPalette(p);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
}

void Visualizador::setPaginador(report::Paginador *paginador)
{
    m_paginador = paginador;
    m_pagina = 1;
    // Only the first page is laid out here; irPara lays out later pages as they are asked for.
    if (m_paginador)
        m_paginador->preparaAte(1);
    atualizaBarras();
    viewport()->update();
    emit paginaMudou(m_pagina);
    emit statusMudou(status());
}

void Visualizador::irPara(int n)
{
    if (!m_paginador)
        return;
    // A page below 1 becomes 1. When preparaAte(n) fails, the viewer goes to the last page ready,
    // or to 1 when none is ready.
    n = std::max(1, n);
    if (!m_paginador->preparaAte(n))
        n = std::max(1, m_paginador->paginasProntas());
    // No signal is emitted when the page does not change, for example proxima() on the last page.
    if (n == m_pagina)
        return;
    m_pagina = n;
    viewport()->update();
    emit paginaMudou(m_pagina);
    emit statusMudou(status());
}

void Visualizador::ultima()
{
    if (m_paginador)
        irPara(m_paginador->totalPaginas());
}

void Visualizador::setZoom(Zoom zoom, int percentual)
{
    m_zoom = zoom;
    m_percentual = percentual;
    atualizaBarras();
    viewport()->update();
    emit statusMudou(status());
}

double Visualizador::percentualEfetivo() const
{
    if (!m_paginador || m_zoom == Zoom::Percentual)
        return m_percentual;
    const QSizeF mm = m_paginador->definicao().paginaMm();
    // Width fit: with an 818 px viewport and a 210 mm page, (818 − 24) / (210 × 3.78) ≈ 1.0, which
    // gives 100 %.
    const double largura = (viewport()->width() - 2 * kMesa) / (mm.width() * kPxPorMm);
    if (m_zoom == Zoom::LarguraPagina)
        return std::max(1.0, 100 * largura);
    const double altura = (viewport()->height() - 2 * kMesa) / (mm.height() * kPxPorMm);
    // The whole-page fit takes the smaller of the two factors. The 1 % floor keeps a tiny viewport
    // from giving a zero or negative page size.
    return std::max(1.0, 100 * std::min(largura, altura));
}

QSizeF Visualizador::paginaPx() const
{
    if (!m_paginador)
        return {};
    return m_paginador->definicao().paginaMm() * kPxPorMm * percentualEfetivo() / 100;
}

void Visualizador::atualizaBarras()
{
    const QSizeF pagina = paginaPx();
    const QSize area = viewport()->size();
    // Each range is how far the page plus its borders exceeds the viewport, and 0 when it fits.
    horizontalScrollBar()->setRange(0, std::max(0, qCeil(pagina.width()) + 2 * kMesa - area.width()));
    verticalScrollBar()->setRange(0, std::max(0, qCeil(pagina.height()) + 2 * kMesa - area.height()));
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setPageStep(area.height());
}

void Visualizador::rolaVertical(int passos)
{
    // One step is the 20 px single step set in the constructor; setValue keeps the result within
    // the range.
    verticalScrollBar()->setValue(verticalScrollBar()->value() + passos * verticalScrollBar()->singleStep());
}

void Visualizador::rolaHorizontal(int passos)
{
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + passos * horizontalScrollBar()->singleStep());
}

void Visualizador::topo()
{
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void Visualizador::fundo()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

bool Visualizador::noTopo() const
{
    return verticalScrollBar()->value() <= verticalScrollBar()->minimum();
}

bool Visualizador::noFundo() const
{
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

QString Visualizador::status() const
{
    if (!m_paginador)
        return QStringLiteral("...");
    // With no page ready, the status shows no zoom.
    if (m_paginador->paginasProntas() == 0)
        return QStringLiteral("Relatório sem páginas");
    const QString zoom = QStringLiteral("  Zoom %1%").arg(qRound(percentualEfetivo()));
    // The total is shown only once the layout is complete; before that, only the current page is
    // shown.
    if (m_paginador->completo())
        return QStringLiteral("Página %1 de %2").arg(m_pagina).arg(m_paginador->paginasProntas()) + zoom;
    return QStringLiteral("Página %1").arg(m_pagina) + zoom;
}

void Visualizador::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The fit zooms depend on the viewport size, so the scroll ranges are recomputed on every
    // resize.
    atualizaBarras();
}

void Visualizador::paintEvent(QPaintEvent *)
{
    if (!m_paginador || m_paginador->paginasProntas() == 0)
        return;
    QPainter p(viewport());
    const QSizeF pagina = paginaPx();
    // Centred when narrower than the window, else scrolled.
    const double x = pagina.width() + 2 * kMesa < viewport()->width() ? (viewport()->width() - pagina.width()) / 2
                                                                       : kMesa - horizontalScrollBar()->value();
    // Vertically the page is never centred; it starts kMesa pixels from the top, less the scroll
    // offset.
    const double y = kMesa - verticalScrollBar()->value();
    const QRectF folha(QPointF(x, y), pagina);
    // A dark rectangle offset by 3 px acts as the page's shadow.
    p.fillRect(folha.translated(3, 3), QColor(0x40, 0x40, 0x40));
    p.fillRect(folha, Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Translating and clipping let desenha draw in page coordinates from (0, 0), and nothing
    // spills onto the desk. The scale passed is pixels per millimetre.
    p.translate(folha.topLeft());
    p.setClipRect(QRectF(QPointF(0, 0), pagina));
    m_paginador->desenha(p, m_pagina, kPxPorMm * percentualEfetivo() / 100);
}

} // namespace reinf::framework
