// The accounting inconsistencies form.
#include "library/TF_ProcessarContabilizacaoInconsistencia.h"

#include "library/DataModuleLibrary.h"
#include "library/Library.h"
#include "library/SessionRoutines.h"
#include "framework/Impressao.h"
#include "platform/report/Paginador.h"
#include "platform/ui/Interacao.h"
#include "platform/grid/BandedGrid.h"
#include "platform/i18n/FormatSettings.h"

#include <QLayout>

namespace reinf::library {

namespace {
// The report's columns: title, field, left and width in millimetres, mask.
struct ColunaRelatorio {
    // Column title in the page header.
    const char *titulo;
    // Field the detail element prints, also used as the element's name.
    const char *campo;
    // Left edge and width in millimetres within the usable width.
    double x, largura;
    // Display mask, where an empty text means none.
    const char *formato;
    // Campo for a one-line field, Memo for the error description.
    report::TipoElemento tipo;
};
// Each column starts 1 mm after the previous one ends: Empresa spans 0 to 17, Data starts at 18,
// and Descrição ends at 112 + 85.3 = 197.3.
constexpr ColunaRelatorio kColunas[] = {
    {"Empresa", "CODIGO_EMPRESA", 0, 17, "", report::TipoElemento::Campo},
    {"Data", "DATA", 18, 19, "dd/mm/yyyy", report::TipoElemento::Campo},
    {"Chave", "CHAVE", 38, 30, "", report::TipoElemento::Campo},
    {"Espécie", "ESPECIE", 69, 17, "", report::TipoElemento::Campo},
    {"Documento", "DOCUMENTO", 87, 24, "", report::TipoElemento::Campo},
    {"Descrição", "DESCRICAO_ERRO", 112, 85.3, "", report::TipoElemento::Memo},
};

report::Definicao relatorio()
{
    using namespace report;
    Definicao d;
    // Margins as left, top, right and bottom: 6.35 mm on three sides and 19.05 mm at the bottom.
    d.margensMm = QMarginsF(6.35, 6.35, 6.35, 19.05);
    d.titulo = QStringLiteral("Relação Inconsistências Contabilização");
    // The usable width between the margins sizes the title, the rule and the footer items placed
    // from the right edge.
    const double w = d.larguraUtilMm();
    const auto rotulo = [](const QString &nome, const QString &texto, QRectF mm, bool negrito = false) {
        return Elemento{.nome = nome, .mm = mm, .texto = texto, .negrito = negrito};
    };
    // Header band 25 mm tall. pplbEmpresa and pplbPeriodo start empty and are filled by
    // RelatorioBeforePrint, which finds them by these names.
    Banda cabecalho{TipoBanda::CabecalhoPagina, QStringLiteral("ppHeaderBand1"), 25,
                    {{.nome = QStringLiteral("ppLabel1"), .mm = {0, 0, w, 8}, .texto = d.titulo,
                      .alinhamento = Qt::AlignCenter, .negrito = true, .tamanhoFonte = 12},
                     rotulo(QStringLiteral("ppLabel2"), QStringLiteral("Empresa:"), {0, 9, 18, 5}, true),
                     rotulo(QStringLiteral("pplbEmpresa"), {}, {18, 9, 150, 5}),
                     rotulo(QStringLiteral("ppLabel3"), QStringLiteral("Período:"), {0, 14, 18, 5}, true),
                     rotulo(QStringLiteral("pplbPeriodo"), {}, {18, 14, 80, 5})}};
    // A rule across the whole usable width near the bottom of the header band.
    cabecalho.elementos.push_back({.tipo = TipoElemento::Linha, .mm = {0, 24.7, w, 0}});
    Banda detalhe{TipoBanda::Detalhe, QStringLiteral("ppDetailBand1"), 4.5, {}};
    // Each column adds a bold title at y=20 in the header and a detail element at the same x and
    // width, so values sit under their titles.
    for (const ColunaRelatorio &c : kColunas) {
        cabecalho.elementos.push_back(rotulo({}, QString::fromUtf8(c.titulo), {c.x, 20, c.largura, 5}, true));
        detalhe.elementos.push_back({.tipo = c.tipo, .nome = QString::fromLatin1(c.campo), .mm = {c.x, 0, c.largura, 4.5},
                                     .campo = QString::fromLatin1(c.campo), .formato = QString::fromLatin1(c.formato),
                                     .alinhamento = Qt::AlignLeft | Qt::AlignTop});
    }
    // The footer shows the print date and the page number. "Pag.:" spans w-28 to w-16, where the
    // number starts and runs to the right edge.
    Banda rodape{TipoBanda::RodapePagina, QStringLiteral("ppFooterBand1"), 6,
                 {rotulo({}, QStringLiteral("Emissão:"), {0, 1, 16, 5}),
                  {.tipo = TipoElemento::Sistema, .nome = QStringLiteral("ppSystemVariable1"), .mm = {16, 1, 30, 5},
                   .sistema = DadoSistema::DataImpressao},
                  rotulo({}, QStringLiteral("Pag.:"), {w - 28, 1, 12, 5}),
                  {.tipo = TipoElemento::Sistema, .nome = QStringLiteral("ppSystemVariable2"), .mm = {w - 16, 1, 16, 5},
                   .sistema = DadoSistema::Pagina}}};
    d.bandas = {std::move(cabecalho), std::move(detalhe), std::move(rodape)};
    return d;
}

// A separator followed by the print button; conecta binds B_Imprime by this name.
constexpr framework::ItemToolbar kToolbar[] = {
    {.tipo = framework::ItemToolbar::Divisor, .botao = "Template_Separator1"},
    {.botao = "B_Imprime", .legenda = "&Imprime", .dica = "Imprimir o relatório", .icone = "document-print"},
};
} // namespace

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget *parent, data::Database *db)
    : TF_Single_Form5(parent), Relatorio(relatorio())
{
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowTitle(QStringLiteral("Inconsistências Contábeis"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(885, 560);
    adicionaBotoes(kToolbar);
    conecta("B_Imprime", &TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick);

    // Uses the given connection, or the data module's Data_Base when db is null.
    Q_Inconsistencia = std::make_unique<data::DataSet>(db ? *db : dataModule().Data_Base());
    // All columns plus descricao, the first 250 characters of the error, for the grid. The report
    // prints the full DESCRICAO_ERRO.
    Q_Inconsistencia->sql() << QStringLiteral("select i.*,") << QStringLiteral("substr(i.descricao_erro, 1, 250) descricao")
                            << QStringLiteral("from pelix_fis.inconsistencia_contabilizacao i")
                            << QStringLiteral("order by i.data,") << QStringLiteral("i.especie");
    // The count summary on CODIGO_EMPRESA puts the number of rows in the grid footer.
    std::vector<grid::GridColumn> colunas = {
        {.field = QStringLiteral("CODIGO_EMPRESA"), .caption = QStringLiteral("Empresa"), .width = 70,
         .headerAlignment = Qt::AlignCenter, .summary = grid::Summary::Count, .summaryFormat = QStringLiteral("Total:,0")},
        {.field = QStringLiteral("DATA"), .caption = QStringLiteral("Data"), .width = 80,
         .displayFormat = QStringLiteral("dd/mm/yyyy")},
        {.field = QStringLiteral("CHAVE"), .caption = QStringLiteral("Chave"), .width = 110},
        {.field = QStringLiteral("ESPECIE"), .caption = QStringLiteral("Espécie"), .width = 70},
        {.field = QStringLiteral("DOCUMENTO"), .caption = QStringLiteral("Documento"), .width = 100},
        {.field = QStringLiteral("DESCRICAO"), .caption = QStringLiteral("Descrição"), .width = 420},
    };
    // The grid reads Q_Inconsistencia, which is why the destructor deletes the grid before the
    // data set goes.
    Grade = new grid::BandedGrid(Q_Inconsistencia.get(), std::move(colunas), {}, areaTrabalho());
    Grade->setObjectName(QStringLiteral("cxGrid1"));
    Grade->setFooterVisible(true);
    areaTrabalho()->layout()->addWidget(Grade);
    criaTradutor(QStringLiteral("siLang_F_ProcessarContabilizacaoInconsistencia"),
                 QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    // FormCreate runs guarded, so a failing session routine reaches the error handler instead of
    // leaving the constructor.
    runGuarded([this] { FormCreate(); });
}

TF_ProcessarContabilizacaoInconsistencia::~TF_ProcessarContabilizacaoInconsistencia()
{
    delete Grade; // before the data set it shows
    Grade = nullptr;
}

void TF_ProcessarContabilizacaoInconsistencia::FormCreate()
{
    TF_Single_Form5::FormCreate();
    // The session routines run on the host's connection, there once DBSync has run.
    if (libraryState() != LibraryState::Synchronised)
        return;
    sEmpresaContabil = NomeEmpresa(EmpresaCorrente().toLongLong());
    // Both ends are the server's current date, so the period reads as one day, "date a date".
    sPeriodoContabil = i18n::dateToStr(DataHoraServidor()) + QStringLiteral(" a ") + i18n::dateToStr(DataHoraServidor());
}

void TF_ProcessarContabilizacaoInconsistencia::RelatorioBeforePrint()
{
    // Found by the names given in relatorio(); renaming either side breaks the lookup.
    Relatorio.elemento(QStringLiteral("pplbEmpresa"))->texto = sEmpresaContabil;
    Relatorio.elemento(QStringLiteral("pplbPeriodo"))->texto = sPeriodoContabil;
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick()
{
    // Straight to the printer, no preview.
    RelatorioBeforePrint();
    // The paginator reads the data set's rows through fonte and takes the current time for the
    // print-date element.
    const report::FonteDataSet fonte(*Q_Inconsistencia);
    report::Paginador paginador(Relatorio, fonte, ui::interacao().agora());
    framework::imprimeRelatorio(paginador, this);
}

} // namespace reinf::library
