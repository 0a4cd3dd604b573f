// Lays a declared report out into pages on demand and paints any page with one routine, so that
// the preview, the printer and the PDF writer show the same layout. Pages are laid out only as
// far as someone asks: the first page of a long report is ready without the others.
#pragma once

#include "platform/report/Relatorio.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QPagedPaintDevice;
class QTextLayout;

namespace reinf::report {

class Paginador {
public:
    // Both are read while the pager lives; the print date is what the system data show.
    Paginador(const Definicao &definicao, const Fonte &fonte, QDateTime dataImpressao);
    ~Paginador();
    Paginador(const Paginador &) = delete;
    Paginador &operator=(const Paginador &) = delete;

    // Lays out pages until `pagina` (1-based) exists or the report ends; true when it exists.
    bool preparaAte(int pagina);
    int paginasProntas() const { return static_cast<int>(m_paginas.size()); }
    bool completo() const { return m_fim; }
    // Lays out every page.
    int totalPaginas();

    // Paints page `pagina` (1-based) with the paper's top-left corner at the painter's origin,
    // `pontosPorMm` device units per millimetre.
    void desenha(QPainter &p, int pagina, double pontosPorMm);
    // Every page onto a PDF writer or a printer (its layout is set to the report's paper without
    // margins: the report keeps its own). Returns the number of pages; 0 prints nothing.
    int imprime(QPagedPaintDevice &dispositivo);

    const Definicao &definicao() const { return m_def; }

private:
    struct Colocada {
        int banda;
        int linha;      // data row of a detail or group band; -1 otherwise
        double y;       // top on the page, in layout units
        double de, ate; // the part of the band shown (a stretched band may break across pages)
        bool cortada;   // shows only a part: painted under a clip
    };
    struct Pendente {
        int banda;
        int linha;
    };
    struct Estilo {
        QFont fonte;
        QFontMetricsF metricas;
    };

    void memos(const Pendente &item, const std::function<void(const Elemento &, const Estilo &, int)> &f) const;
    double altura(const Pendente &item) const;
    double corte(const Pendente &item, double de, double limite) const;
    std::optional<Pendente> proximo();
    void avanca();
    void novaPagina();
    const Estilo &estilo(int banda, int elemento) const;
    std::unique_ptr<QTextLayout> memo(const Elemento &e, const Estilo &s, const QString &texto) const;
    void desenhaBanda(QPainter &p, const Colocada &c, int pagina);

    const Definicao &m_def;
    const Fonte &m_fonte;
    QDateTime m_data;
    std::vector<std::vector<Colocada>> m_paginas;
    std::vector<std::vector<Estilo>> m_estilos;
    // The stream of bands still to place: the data row reached and what is queued for it.
    std::vector<Pendente> m_fila;
    int m_linha = 0;
    bool m_tituloFeito = false;
    bool m_sumarioFeito = false;
    bool m_fim = false;
    double m_fatia = 0; // how much of the queue's first band is already placed
    std::vector<int> m_grupos; // group header bands, outermost first
    std::vector<QString> m_chaves;
    bool m_usaTotal = false;
};

// Writes the report to a PDF file. A path that cannot be written raises reinf::Error with a
// Portuguese message naming it. Returns the number of pages.
int salvaPdf(Paginador &paginador, const QString &caminho);

} // namespace reinf::report
