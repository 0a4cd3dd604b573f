// The report viewer of the preview: one page at a time on a grey desk, zoomed to the page width,
// the whole page or a percentage, scrolled by the keyboard; pages are laid out only when shown.
#pragma once

#include <QAbstractScrollArea>

namespace reinf::report {
class Paginador;
}

namespace reinf::framework {

class Visualizador : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Zoom { LarguraPagina, PaginaInteira, Percentual };

    explicit Visualizador(QWidget *parent = nullptr);

    void setPaginador(report::Paginador *paginador);
    report::Paginador *paginador() const { return m_paginador; }

    int pagina() const { return m_pagina; }
    // Goes to page `n`, kept within the report's pages.
    void irPara(int n);
    void primeira() { irPara(1); }
    void anterior() { irPara(m_pagina - 1); }
    void proxima() { irPara(m_pagina + 1); }
    void ultima();

    void setZoom(Zoom zoom, int percentual = 100);
    Zoom zoom() const { return m_zoom; }
    // The zoom in use as a percentage of the page's size at 96 dpi.
    double percentualEfetivo() const;

    // Scrolling in the scroll bars' single steps.
    void rolaVertical(int passos);
    void rolaHorizontal(int passos);
    void topo();
    void fundo();
    bool noTopo() const;
    bool noFundo() const;

    QString status() const;

signals:
    void paginaMudou(int pagina);
    void statusMudou(const QString &status);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QSizeF paginaPx() const;
    void atualizaBarras();

    report::Paginador *m_paginador = nullptr;
    int m_pagina = 1;
    Zoom m_zoom = Zoom::LarguraPagina;
    int m_percentual = 100;
};

} // namespace reinf::framework
