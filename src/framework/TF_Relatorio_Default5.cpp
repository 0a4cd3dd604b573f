// The common report frame.
#include "framework/TF_Relatorio_Default5.h"

#include "framework/TF_Preview.h"
#include "library/SessionRoutines.h"
#include "platform/ui/Interacao.h"

namespace reinf::framework {

using namespace report;

// Starts from an empty source, so a report whose source is never set still lays out, with zero
// rows.
TF_Relatorio_Default5::TF_Relatorio_Default5() : m_fonte(std::make_unique<FonteVazia>())
{
    QuickRep.margensMm = QMarginsF(10, 10, 10, 10);
    // The usable width inside the 10 mm margins. The title label spans from 42 mm to w − 42 mm.
    // "Pag.:" ends at w − 18 mm, and the 18 mm page number ends at the right margin, w.
    const double w = QuickRep.larguraUtilMm();
    QuickRep.bandas = {
        {TipoBanda::CabecalhoPagina, QStringLiteral("QRBand2"), 20,
         {{.tipo = TipoElemento::Imagem, .nome = QStringLiteral("QRImage1"), .mm = {0, 1, 40, 17}},
          {.nome = QStringLiteral("QRLabel1"), .mm = {42, 5, w - 84, 10}, .alinhamento = Qt::AlignCenter,
           .negrito = true, .tamanhoFonte = 12}}},
        {TipoBanda::RodapePagina, QStringLiteral("QRBand5"), 7,
         {{.nome = QStringLiteral("QRLabel5"), .mm = {0, 2, 16, 5}, .texto = QStringLiteral("Emissão:"),
           .tamanhoFonte = 8},
          {.tipo = TipoElemento::Sistema, .nome = QStringLiteral("QRSysData1"), .mm = {16, 2, 30, 5},
           .tamanhoFonte = 8, .sistema = DadoSistema::DataImpressao},
          {.nome = QStringLiteral("QRLabel6"), .mm = {w - 30, 2, 12, 5}, .texto = QStringLiteral("Pag.:"),
           .tamanhoFonte = 8},
          {.tipo = TipoElemento::Sistema, .nome = QStringLiteral("QRSysData2"), .mm = {w - 18, 2, 18, 5},
           .tamanhoFonte = 8, .sistema = DadoSistema::Pagina}}},
    };
}

TF_Relatorio_Default5::~TF_Relatorio_Default5() = default;

void TF_Relatorio_Default5::setFonte(std::unique_ptr<Fonte> fonte)
{
    // Dropping the cached layout makes the next paginador() call lay the report out again from the
    // new source.
    m_paginador.reset();
    // A null source becomes an empty one, so m_fonte is never null and *m_fonte in paginador()
    // stays valid.
    m_fonte = fonte ? std::move(fonte) : std::make_unique<FonteVazia>();
}

void TF_Relatorio_Default5::QuickRepBeforePrint()
{
    Elemento *logo = QuickRep.elemento(QStringLiteral("QRImage1"));
    // The tag is set before the load is tried, so a failed load is not retried on later calls.
    if (!logo || !logo->habilitado || QRImage1Tag != 0)
        return;
    QRImage1Tag = 1;
    // Without a logo (or a session to read it from) the report prints without one.
    try {
        logo->imagem = library::LogotipoEmpresa();
    } catch (...) {
    }
}

Paginador &TF_Relatorio_Default5::paginador()
{
    // The layout is built once and reused until setFonte discards it.
    if (!m_paginador) {
        QuickRepBeforePrint();
        // The header label's text becomes the title only when no title was set.
        if (QuickRep.titulo.isEmpty())
            if (const Elemento *t = QuickRep.elemento(QStringLiteral("QRLabel1")))
                QuickRep.titulo = t->texto;
        // The print date is read from the interaction clock once, when the layout is built.
        m_paginador = std::make_unique<Paginador>(QuickRep, *m_fonte, ui::interacao().agora());
    }
    return *m_paginador;
}

void TF_Relatorio_Default5::Preview(QWidget *parent)
{
    // The preview lives only for this call; the layout it shows stays owned by this object.
    TF_Preview preview(parent);
    preview.Execute(paginador());
}

} // namespace reinf::framework
