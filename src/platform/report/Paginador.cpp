// Layout and painting of a declared report. Everything is laid out in hundredths of a millimetre
// with fonts sized in those units (hinting off), so the measures do not depend on the device;
// painting scales the units to the device.
#include "platform/report/Paginador.h"

#include "platform/core/Error.h"
#include "platform/format/Formatter.h"

#include <QFile>
#include <QGuiApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>

namespace reinf::report {

namespace {

// One millimetre is 100 layout units; a 210 mm paper width is 21000 units.
constexpr double kU = 100;      // layout units per millimetre
// Half a unit (0.005 mm) absorbs floating-point error when heights and line boundaries are
// compared.
constexpr double kFolga = 0.5;  // rounding slack when comparing heights

// Turns CRLF and lone CR into LF, then LF into QChar::LineSeparator. QTextLayout breaks the line
// there but keeps a single paragraph. CRLF is replaced first, otherwise it would give two breaks.
QString textoMemo(QString texto)
{
    texto.replace(QLatin1String("\r\n"), QStringLiteral("\n"));
    texto.replace(u'\r', u'\n');
    texto.replace(u'\n', QChar::LineSeparator);
    return texto;
}

} // namespace

Paginador::Paginador(const Definicao &definicao, const Fonte &fonte, QDateTime dataImpressao)
    : m_def(definicao), m_fonte(fonte), m_data(std::move(dataImpressao))
{
    QFont base = QGuiApplication::font();
    if (!m_def.familiaFonte.isEmpty())
        base.setFamily(m_def.familiaFonte);
    // With hinting and kerning off, text widths scale linearly, so measures in layout units hold
    // at any device resolution.
    base.setHintingPreference(QFont::PreferNoHinting);
    base.setKerning(false);
    m_estilos.resize(m_def.bandas.size());
    for (size_t b = 0; b < m_def.bandas.size(); ++b) {
        const Banda &banda = m_def.bandas[b];
        for (const Elemento &e : banda.elementos) {
            QFont f = base;
            const double pt = e.tamanhoFonte > 0 ? e.tamanhoFonte : m_def.tamanhoFonte;
            // Points to layout units: 10 pt is 10 × 25.4 / 72 ≈ 3.528 mm, so about 353 units.
            // Every font is at least 1 unit.
            f.setPixelSize(std::max(1, qRound(pt * 25.4 / 72.0 * kU)));
            f.setBold(e.negrito);
            // m_estilos[b][i] stays parallel to bandas[b].elementos[i]; estilo() indexes it that
            // way, including disabled elements.
            m_estilos[b].push_back({f, QFontMetricsF(f)});
            // The page total is known only after the whole layout, so desenha lays out every page
            // first when this flag is set.
            if (e.tipo == TipoElemento::Sistema && e.sistema == DadoSistema::TotalPaginas)
                m_usaTotal = true;
        }
        // Group levels follow the order of the header bands in the definition.
        if (banda.tipo == TipoBanda::CabecalhoGrupo)
            m_grupos.push_back(static_cast<int>(b));
    }
}

Paginador::~Paginador() = default;

const Paginador::Estilo &Paginador::estilo(int banda, int elemento) const
{
    return m_estilos[static_cast<size_t>(banda)][static_cast<size_t>(elemento)];
}

std::unique_ptr<QTextLayout> Paginador::memo(const Elemento &e, const Estilo &s, const QString &texto) const
{
    auto layout = std::make_unique<QTextLayout>(textoMemo(texto), s.fonte);
    // Only the horizontal part of the alignment applies to memo lines.
    QTextOption opcao(e.alinhamento & Qt::AlignHorizontal_Mask);
    opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(opcao);
    layout->beginLayout();
    double y = 0;
    // Each line gets the box width and sits one line spacing below the previous one. lineCount is
    // then the number of lines the text needs at that width.
    for (QTextLine linha = layout->createLine(); linha.isValid(); linha = layout->createLine()) {
        linha.setLineWidth(e.mm.width() * kU);
        linha.setPosition(QPointF(0, y));
        y += s.metricas.lineSpacing();
    }
    layout->endLayout();
    return layout;
}

// Each enabled memo of a band instance with its style and its number of lines for the row.
void Paginador::memos(const Pendente &item, const std::function<void(const Elemento &, const Estilo &, int)> &f) const
{
    // Bands without a data row (page bands, summary) have no memo text, so they never stretch or
    // break.
    if (item.linha < 0)
        return;
    const Banda &b = m_def.bandas[static_cast<size_t>(item.banda)];
    for (size_t i = 0; i < b.elementos.size(); ++i) {
        const Elemento &e = b.elementos[i];
        if (e.tipo != TipoElemento::Memo || !e.habilitado)
            continue;
        const Estilo &s = estilo(item.banda, static_cast<int>(i));
        // This layout is built only to count lines and is then discarded. desenhaBanda lays the
        // memo out again with the same font and width, so the count matches.
        f(e, s, memo(e, s, m_fonte.texto(item.linha, e.campo, e.formato))->lineCount());
    }
}

// A band's height for its row: its declared height, stretched by memos that need more lines
// than their box holds (the space below the memo is kept).
double Paginador::altura(const Pendente &item) const
{
    const Banda &b = m_def.bandas[static_cast<size_t>(item.banda)];
    double h = b.alturaMm * kU;
    memos(item, [&](const Elemento &e, const Estilo &s, int linhas) {
        // Example: a 20 mm band with a memo from 5 to 15 mm keeps abaixo = 500. If the memo needs
        // 4 lines of 400 units, h = max(2000, 500 + max(1000, 1600) + 500) = 2600.
        const double abaixo = std::max(0.0, (b.alturaMm - e.mm.bottom()) * kU);
        h = std::max(h, e.mm.top() * kU + std::max(e.mm.height() * kU, linhas * s.metricas.lineSpacing()) + abaixo);
    });
    return h;
}

// Where a band shown from `de` may end at most at `limite` without cutting a memo's line: the
// lowest line boundary of its memos in (de, limite]; `de` when there is none.
double Paginador::corte(const Pendente &item, double de, double limite) const
{
    double melhor = de;
    memos(item, [&](const Elemento &e, const Estilo &s, int linhas) {
        const double topo = e.mm.top() * kU;
        const double passo = s.metricas.lineSpacing();
        // k is the number of whole lines from the memo's top down to `limite`, capped at its line
        // count. With topo 500, spacing 400 and limite 1800: (1300.5)/400 = 3.25, so k = 3 and the
        // boundary is 1700.
        const int k = std::min(linhas, static_cast<int>((limite - topo + kFolga) / passo));
        const double fronteira = topo + k * passo;
        // A boundary must lie past `de` so the next part makes progress. The maximum over all
        // memos picks the lowest usable break.
        if (k > 0 && fronteira > de + kFolga && fronteira <= limite + kFolga)
            melhor = std::max(melhor, fronteira);
    });
    return melhor;
}

// The next band of the stream: group footers and headers around each row's details, then the
// footers still open and the summary.
std::optional<Paginador::Pendente> Paginador::proximo()
{
    // Returns the first band of the type whose group field matches. Called without a field, it
    // matches bands with an empty field, as the summary lookup relies on.
    const auto indice = [this](TipoBanda tipo, const QString &campo = {}) {
        for (size_t b = 0; b < m_def.bandas.size(); ++b)
            if (m_def.bandas[b].tipo == tipo && m_def.bandas[b].campoGrupo == campo)
                return static_cast<int>(b);
        return -1;
    };
    // Closes levels from the innermost back to `desde`. Each footer is queued for `linha`, the
    // last row of the closing group, so its fields show that row's values.
    const auto fechaGrupos = [&](size_t desde, int linha) {
        for (size_t g = m_chaves.size(); g-- > desde;) {
            const int rodape = indice(TipoBanda::RodapeGrupo, m_def.bandas[static_cast<size_t>(m_grupos[g])].campoGrupo);
            if (rodape >= 0)
                m_fila.push_back({rodape, linha});
        }
    };
    while (m_fila.empty()) {
        const int total = m_fonte.linhas();
        if (m_linha < total) {
            std::vector<QString> chaves;
            for (int g : m_grupos)
                chaves.push_back(m_fonte.texto(m_linha, m_def.bandas[static_cast<size_t>(g)].campoGrupo, {}));
            // mudou is the first level whose key changed; every deeper level counts as changed
            // too. From keys (A,X) to (A,Y), mudou = 1: the level-1 footer is queued for the
            // previous row and the level-1 header for this one.
            size_t mudou = 0;
            while (mudou < m_chaves.size() && m_chaves[mudou] == chaves[mudou])
                ++mudou;
            // On the first row m_chaves is empty, so mudou is 0 and every header is queued.
            if (mudou < chaves.size()) {
                fechaGrupos(mudou, m_linha - 1);
                for (size_t g = mudou; g < chaves.size(); ++g)
                    m_fila.push_back({m_grupos[g], m_linha});
                m_chaves = std::move(chaves);
            }
            for (size_t b = 0; b < m_def.bandas.size(); ++b)
                if (m_def.bandas[b].tipo == TipoBanda::Detalhe)
                    m_fila.push_back({static_cast<int>(b), m_linha});
            ++m_linha;
            // The loop repeats because a row without detail bands and without a key change queues
            // nothing.
            continue;
        }
        if (m_sumarioFeito)
            return std::nullopt;
        m_sumarioFeito = true;
        // At the end every open group is closed against the last row (-1 when the source has no
        // rows).
        fechaGrupos(0, total - 1);
        m_chaves.clear();
        const int sumario = indice(TipoBanda::Sumario);
        if (sumario >= 0)
            m_fila.push_back({sumario, -1});
    }
    // The front band is only peeked here. avanca removes it once it is placed whole, so a band
    // that does not fit stays at the front for the next page.
    return m_fila.front();
}

void Paginador::avanca()
{
    m_fila.erase(m_fila.begin());
    // The new front band starts from its top.
    m_fatia = 0;
}

void Paginador::novaPagina()
{
    const bool primeira = m_paginas.empty();
    // An empty source without imprimeVazio produces no page at all. Later pages exist only while
    // the stream still has bands.
    if (primeira ? (m_fonte.linhas() == 0 && !m_def.imprimeVazio) : !proximo()) {
        m_fim = true;
        return;
    }
    std::vector<Colocada> pagina;
    const QSizeF papel = m_def.paginaMm() * kU;
    double y = m_def.margensMm.top() * kU;
    // Fixed bands are placed at their declared height without stretching and without a data row.
    const auto fixa = [&](TipoBanda tipo) {
        for (size_t b = 0; b < m_def.bandas.size(); ++b)
            if (m_def.bandas[b].tipo == tipo) {
                const double h = m_def.bandas[b].alturaMm * kU;
                pagina.push_back({static_cast<int>(b), -1, y, 0, h, false});
                y += h;
            }
    };
    fixa(TipoBanda::CabecalhoPagina);
    if (primeira)
        fixa(TipoBanda::Titulo);
    fixa(TipoBanda::CabecalhoColunas);

    const Banda *rodape = nullptr;
    int iRodape = -1;
    for (size_t b = 0; b < m_def.bandas.size(); ++b)
        if (m_def.bandas[b].tipo == TipoBanda::RodapePagina) {
            rodape = &m_def.bandas[b];
            iRodape = static_cast<int>(b);
        }
    const double alturaRodape = rodape ? rodape->alturaMm * kU : 0;
    // fundo is where the body must end. The page footer is drawn there, not right below the last
    // body band.
    const double fundo = papel.height() - m_def.margensMm.bottom() * kU - alturaRodape;

    bool corpoVazio = true;
    while (const std::optional<Pendente> item = proximo()) {
        const double h = altura(*item);
        const double disponivel = fundo - y;
        // h - m_fatia is what remains of a band already partly placed on earlier pages.
        if (h - m_fatia <= disponivel + kFolga || disponivel <= kFolga * 2) {
            // Fits (or the page has no room at all: placed whole so the report always ends).
            pagina.push_back({item->banda, item->linha, y, m_fatia, h, m_fatia > 0});
            y += h - m_fatia;
            corpoVazio = false;
            avanca();
            continue;
        }
        // Otherwise the band is broken at the lowest memo line boundary that fits in the room
        // left.
        double ate = corte(*item, m_fatia, m_fatia + disponivel);
        if (ate <= m_fatia + kFolga) {
            if (!corpoVazio)
                break; // the band starts on the next page
            // With an empty body there is nowhere better to start the band, so it is cut at the
            // page bottom to keep making progress.
            ate = m_fatia + disponivel; // taller than a whole page: cut where the page ends
        }
        pagina.push_back({item->banda, item->linha, y, m_fatia, ate, true});
        // The band stays at the front of the queue; the next page continues it from here.
        m_fatia = ate;
        break;
    }
    if (rodape)
        pagina.push_back({iRodape, -1, fundo, 0, alturaRodape, false});
    m_paginas.push_back(std::move(pagina));
    // m_fim is set as soon as the stream is exhausted, so preparaAte stops without laying out an
    // empty page.
    if (!proximo())
        m_fim = true;
}

bool Paginador::preparaAte(int pagina)
{
    // Pages are laid out in order, so every page before `pagina` exists once it does.
    while (paginasProntas() < pagina && !m_fim)
        novaPagina();
    return paginasProntas() >= pagina;
}

int Paginador::totalPaginas()
{
    while (!m_fim)
        novaPagina();
    return paginasProntas();
}

void Paginador::desenha(QPainter &p, int pagina, double pontosPorMm)
{
    // When the report shows a page total, the first paint lays out the whole report so the number
    // is final on every page.
    if (m_usaTotal)
        totalPaginas();
    if (!preparaAte(pagina))
        return;
    p.save();
    // One layout unit becomes pontosPorMm/100 device units; at 600 dpi that is about 23.62/100 ≈
    // 0.236.
    p.scale(pontosPorMm / kU, pontosPorMm / kU);
    p.setPen(Qt::black);
    for (const Colocada &c : m_paginas[static_cast<size_t>(pagina - 1)])
        desenhaBanda(p, c, pagina);
    p.restore();
}

void Paginador::desenhaBanda(QPainter &p, const Colocada &c, int pagina)
{
    const Banda &b = m_def.bandas[static_cast<size_t>(c.banda)];
    const double x0 = m_def.margensMm.left() * kU;
    // topo is where the band's own y = 0 falls on the page. A continued part is shifted up by
    // `de`, so its slice starts at c.y.
    const double topo = c.y - c.de;
    // A part of a broken band shows the elements and memo lines whose top lies in it.
    const auto naParte = [&](double yNaBanda) { return !c.cortada || (yNaBanda >= c.de - kFolga && yNaBanda < c.ate - kFolga); };
    for (size_t i = 0; i < b.elementos.size(); ++i) {
        const Elemento &e = b.elementos[i];
        if (!e.habilitado)
            continue;
        const QRectF caixa(x0 + e.mm.x() * kU, topo + e.mm.y() * kU, e.mm.width() * kU, e.mm.height() * kU);
        // A non-memo element of a broken band is drawn only in the part that holds its top edge.
        if (e.tipo != TipoElemento::Memo && !naParte(e.mm.y() * kU))
            continue;
        const Estilo &s = estilo(c.banda, static_cast<int>(i));
        QString texto;
        switch (e.tipo) {
        case TipoElemento::Rotulo:
            texto = e.texto;
            break;
        case TipoElemento::Campo:
            // One line: a multi-line value shows its first line, as the grid does.
            if (c.linha >= 0)
                texto = m_fonte.texto(c.linha, e.campo, e.formato).section(u'\n', 0, 0).remove(u'\r');
            break;
        case TipoElemento::Memo:
            if (c.linha >= 0) {
                p.setFont(s.fonte);
                const std::unique_ptr<QTextLayout> layout = memo(e, s, m_fonte.texto(c.linha, e.campo, e.formato));
                for (int l = 0; l < layout->lineCount(); ++l) {
                    const QTextLine linha = layout->lineAt(l);
                    // linha.y() is measured from the memo's top, so adding the element's top gives
                    // the line's position in the band.
                    if (naParte(e.mm.y() * kU + linha.y()))
                        linha.draw(&p, caixa.topLeft());
                }
            }
            continue;
        case TipoElemento::Sistema:
            switch (e.sistema) {
            case DadoSistema::DataImpressao:
                texto = e.texto + format::displayText(m_data, QStringLiteral("dd/mm/yyyy"));
                break;
            case DadoSistema::Pagina:
                texto = e.texto + QString::number(pagina);
                break;
            case DadoSistema::TotalPaginas:
                // When the page total is shown, desenha has already laid out every page, so this
                // is the full count.
                texto = e.texto + QString::number(paginasProntas());
                break;
            }
            break;
        case TipoElemento::Linha:
            p.save();
            // The pen is 0.2 mm wide, expressed in layout units.
            p.setPen(QPen(Qt::black, 0.2 * kU));
            p.drawLine(caixa.topLeft(), caixa.topRight());
            p.restore();
            continue;
        case TipoElemento::Imagem:
            if (!e.imagem.isNull()) {
                // The image is scaled to fit inside the box, keeping its aspect ratio and anchored
                // at the box's top-left.
                const QSizeF tamanho = QSizeF(e.imagem.size()).scaled(caixa.size(), Qt::KeepAspectRatio);
                p.drawImage(QRectF(caixa.topLeft(), tamanho), e.imagem);
            }
            continue;
        }
        if (texto.isEmpty())
            continue;
        // Text is cut with an ellipsis only when the element asks for it; otherwise TextDontClip
        // lets it run past the box.
        if (e.reticencias && s.metricas.horizontalAdvance(texto) > caixa.width())
            texto = s.metricas.elidedText(texto, Qt::ElideRight, caixa.width());
        p.setFont(s.fonte);
        p.drawText(caixa, static_cast<int>(e.alinhamento) | Qt::TextSingleLine | Qt::TextDontClip, texto);
    }
}

int Paginador::imprime(QPagedPaintDevice &dispositivo)
{
    // A report with no first page returns 0 before the device is touched.
    if (!preparaAte(1))
        return 0;
    // The device gets zero margins because the layout already includes the report's own margins
    // from margensMm.
    dispositivo.setPageLayout(QPageLayout(QPageSize(m_def.papel), m_def.orientacao, QMarginsF(0, 0, 0, 0)));
    QPainter p;
    if (!p.begin(&dispositivo))
        throw Error(QStringLiteral("Não foi possível iniciar a impressão do relatório."));
    // Logical horizontal DPI divided by 25.4 gives device units per millimetre.
    const double pontosPorMm = dispositivo.logicalDpiX() / 25.4;
    int n = 0;
    // Pages are laid out as printing goes, and the loop ends at the first page that cannot be
    // prepared.
    for (int pagina = 1; preparaAte(pagina); ++pagina) {
        if (pagina > 1 && !dispositivo.newPage())
            throw Error(QStringLiteral("Não foi possível iniciar a página %1 do relatório.").arg(pagina));
        desenha(p, pagina, pontosPorMm);
        n = pagina;
    }
    if (!p.end())
        throw Error(QStringLiteral("Não foi possível concluir a impressão do relatório."));
    return n;
}

int salvaPdf(Paginador &paginador, const QString &caminho)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Não foi possível gravar o arquivo PDF \"%1\". Verifique se a pasta existe e se há "
                                   "permissão de escrita.")
                        .arg(caminho),
                    arquivo.errorString());
    int paginas = 0;
    {
        // Scoped so the writer is destroyed before the file is closed and checked for errors.
        QPdfWriter pdf(&arquivo);
        pdf.setResolution(600);
        pdf.setTitle(paginador.definicao().titulo);
        pdf.setCreator(QStringLiteral("EFD-Reinf"));
        paginas = paginador.imprime(pdf);
    }
    arquivo.close();
    if (arquivo.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Não foi possível gravar o arquivo PDF \"%1\".").arg(caminho), arquivo.errorString());
    // A report with no pages leaves no empty file behind, and the caller receives 0.
    if (paginas == 0)
        arquivo.remove();
    return paginas;
}

} // namespace reinf::report
