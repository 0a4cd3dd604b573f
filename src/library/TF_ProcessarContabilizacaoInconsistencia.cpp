// The accounting inconsistencies form.
#include "library/TF_ProcessarContabilizacaoInconsistencia.h"

#include "library/DataModuleLibrary.h"
#include "library/Library.h"
#include "library/SessionRoutines.h"
#include "platform/grid/BandedGrid.h"
#include "platform/i18n/FormatSettings.h"

#include <QLayout>

namespace reinf::library {

namespace {
constexpr framework::ItemToolbar kToolbar[] = {
    {.tipo = framework::ItemToolbar::Divisor, .botao = "Template_Separator1"},
    {.botao = "B_Imprime", .legenda = "&Imprime", .dica = "Imprimir o relatório", .icone = "document-print"},
};
} // namespace

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget *parent, data::Database *db)
    : TF_Single_Form5(parent)
{
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowTitle(QStringLiteral("Inconsistências Contábeis"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(885, 560);
    adicionaBotoes(kToolbar);
    conecta("B_Imprime", &TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick);

    Q_Inconsistencia = std::make_unique<data::DataSet>(db ? *db : dataModule().Data_Base());
    Q_Inconsistencia->sql() << QStringLiteral("select i.*,") << QStringLiteral("substr(i.descricao_erro, 1, 250) descricao")
                            << QStringLiteral("from pelix_fis.inconsistencia_contabilizacao i")
                            << QStringLiteral("order by i.data,") << QStringLiteral("i.especie");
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
    Grade = new grid::BandedGrid(Q_Inconsistencia.get(), std::move(colunas), {}, areaTrabalho());
    Grade->setObjectName(QStringLiteral("cxGrid1"));
    Grade->setFooterVisible(true);
    areaTrabalho()->layout()->addWidget(Grade);
    criaTradutor(QStringLiteral("siLang_F_ProcessarContabilizacaoInconsistencia"),
                 QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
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
    sPeriodoContabil = i18n::dateToStr(DataHoraServidor()) + QStringLiteral(" a ") + i18n::dateToStr(DataHoraServidor());
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick()
{
    // The report ("Relação Inconsistências Contabilização") comes with the report engine.
}

} // namespace reinf::library
