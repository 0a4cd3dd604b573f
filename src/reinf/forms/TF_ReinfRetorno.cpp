// The returns viewer: the service lists the rows (Relatorios::retornos); the form holds them in
// a data set with no table behind it and answers the two XML buttons through the desktop seams.
#include "reinf/forms/TF_ReinfRetorno.h"

#include "platform/core/Error.h"
#include "platform/data/DataSet.h"
#include "platform/grid/BandedGrid.h"
#include "platform/ui/Interacao.h"
#include "reinf/service/Relatorios.h"

#include <QDir>
#include <QFile>
#include <QLayout>
#include <QShowEvent>

namespace reinf::forms {

using service::Relatorios;

namespace {

// The list's fields, those of the service's list query, for the lines filled here (R-2010's).
const char *const kCampos =
    "SELECT CAST(NULL AS BIGINT) ID_REINF_EVENTO, CAST(NULL AS VARCHAR(20)) SITUACAO, CAST(NULL AS VARCHAR(20)) NOME,"
    " CAST(NULL AS VARCHAR(20)) DOCUMENTO, CAST(NULL AS TEXT) MENSAGEM,"
    " CAST(NULL AS VARCHAR(20)) BOTA_XML_ENVIO, CAST(NULL AS VARCHAR(20)) BOTA_XML_RETORNO"
    " FROM PELIX_FIS.REINF_APURACAO WHERE 1 = 0";

// The widths are the design's, a little wider where the situation and a CNPJ are cut at the
// application's font.
std::vector<grid::GridColumn> colunas()
{
    const Qt::Alignment centro = Qt::AlignCenter;
    return {
        {.name = "cxGridDBColumn6", .field = "SITUACAO", .caption = "Situação", .width = 145, .headerAlignment = centro},
        {.name = "cxGridDBColumn1", .field = "NOME", .caption = "Nome", .width = 186, .headerAlignment = centro},
        {.name = "cxGridDBColumn2", .field = "DOCUMENTO", .caption = "Documento", .width = 140, .headerAlignment = centro},
        {.name = "cxGridDBColumn3", .field = "MENSAGEM", .caption = "Mensagem", .width = 402,
         .editor = grid::CellEditor::Memo, .headerAlignment = centro, .popupSize = {420, 140}},
        {.name = "cxGridDBColumn4", .field = "BOTA_XML_ENVIO", .caption = "XML Envio", .width = 100,
         .editor = grid::CellEditor::Button, .headerAlignment = centro},
        {.name = "cxGridDBColumn5", .field = "BOTA_XML_RETORNO", .caption = "XML Retorno", .width = 100,
         .editor = grid::CellEditor::Button, .headerAlignment = centro},
    };
}

} // namespace

TF_ReinfRetorno::TF_ReinfRetorno(QWidget *pOwner, data::Database db, qint64 pIdApuracao, engine::EnumTipoEvento pTipoEvento)
    : TF_Single_Form5(pOwner), m_db(std::move(db)), FIdApuracao(pIdApuracao), FTipoEvento(pTipoEvento)
{
    setObjectName(QStringLiteral("F_ReinfRetorno"));
    setWindowTitle(QStringLiteral("Mensagens de Retorno"));
    setSizeGripEnabled(true);
    resize(1092, 375 + 50);
    if (QWidget *sep = findChild<QWidget *>(QStringLiteral("Panel_Separator_1")))
        sep->hide();
    m_cds = std::make_unique<data::DataSet>(m_db);
    m_cds->setSql(QString::fromLatin1(kCampos));
    m_cds->open();
    // The grid reads the data set through this pointer, so the data set must be open with its
    // fields before the grid is built; the grid is parented to the work area but deleted
    // explicitly in the destructor.
    cxGrid1 = new grid::BandedGrid(m_cds.get(), colunas(), {}, areaTrabalho());
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setFooterVisible(false);
    areaTrabalho()->layout()->addWidget(cxGrid1);
    // The grid reports a zero-based row, while the data set's record numbers start at 1: a click
    // on the first row selects record 1 before the button's handler reads the current event. A
    // click in any other column moves the record but runs no handler.
    connect(cxGrid1, &grid::BandedGrid::buttonClicked, this, [this](int row, int column) {
        runGuarded([&] {
            m_cds->setRecNo(row + 1);
            if (column == cxGrid1->columnIndex(QStringLiteral("BOTA_XML_ENVIO")))
                grdDetalhesDBTableView1XML_ENVIOPropertiesButtonClick();
            else if (column == cxGrid1->columnIndex(QStringLiteral("BOTA_XML_RETORNO")))
                grdDetalhesDBTableView1XML_RETORNOPropertiesButtonClick();
        });
    });
}

// Members are destroyed after this body, and the base QWidget deletes its children only after
// that. Without this delete, the grid would outlive m_cds.
TF_ReinfRetorno::~TF_ReinfRetorno()
{
    // The grid's model listens to the data set: it goes first.
    delete cxGrid1;
}

void TF_ReinfRetorno::showEvent(QShowEvent *event)
{
    TF_Single_Form5::showEvent(event);
    // Spontaneous show events come from the window system, for example a restore after minimizing,
    // so only a show requested by the application reloads the list.
    if (!event->spontaneous())
        runGuarded([this] { FormShow(); });
}

void TF_ReinfRetorno::FormShow()
{
    // The grid hears of the filled list once, not of each of its rows.
    const data::ControlesDesligados controles(*m_cds);
    // Closing first drops any rows from an earlier show before the query is replaced or the rows
    // are appended again.
    m_cds->close();
    const int nome = cxGrid1->columnIndex(QStringLiteral("NOME"));
    const int documento = cxGrid1->columnIndex(QStringLiteral("DOCUMENTO"));
    // Both columns start visible from colunas(); the service decides per event kind whether each
    // one shows.
    cxGrid1->view()->setColumnHidden(nome, !Relatorios::mostraNome(FTipoEvento));
    cxGrid1->view()->setColumnHidden(documento, !Relatorios::mostraDocumento(FTipoEvento));
    // A kind without a list keeps the design caption.
    setWindowTitle(Relatorios::tituloRetornos(FTipoEvento));
    // The list's rows load straight into the data set where they are its lines.
    const QString sql = Relatorios::sqlRetornos(FTipoEvento);
    // With a list query from the service, the rows come straight from the database, bound to the
    // assessment by :ID, and no rows are appended by hand.
    if (!sql.isEmpty()) {
        m_cds->setSql(sql);
        m_cds->setParam(QStringLiteral("ID"), FIdApuracao);
        m_cds->open();
        return;
    }
    // Without a list query, the data set is reopened on the empty field list, and the service's
    // rows are appended one by one through AdicionarRetorno.
    m_cds->setSql(QString::fromLatin1(kCampos));
    m_cds->open();
    for (const service::LinhaRetorno &l : Relatorios(m_db).retornos(FIdApuracao, FTipoEvento))
        AdicionarRetorno(l);
    // Appending leaves the cursor on the last row; moving it back puts the current row at the top.
    // An empty list is left as it is.
    if (!m_cds->isEmpty())
        m_cds->first();
}

void TF_ReinfRetorno::AdicionarRetorno(const service::LinhaRetorno &l)
{
    // The fields in the order of the list's query.
    enum { Evento, Situacao, Nome, Documento, Mensagem, BotaEnvio, BotaRetorno };
    // Field positions here must match the column order of kCampos. ID_REINF_EVENTO (position 0) is
    // not shown in the grid, but botaoXml reads it to find the event.
    m_cds->append();
    m_cds->field(Evento).setValue(l.idEvento);
    m_cds->field(Situacao).setValue(l.situacao);
    m_cds->field(Nome).setValue(l.nome);
    m_cds->field(Documento).setValue(l.documento);
    m_cds->field(Mensagem).setValue(l.mensagem);
    m_cds->field(BotaEnvio).setValue(l.botaXmlEnvio);
    m_cds->field(BotaRetorno).setValue(l.botaXmlRetorno);
    m_cds->post();
}

int TF_ReinfRetorno::MostrarDialogoOpcoes(const QString &texto, const QStringList &legendas)
{
    // The captions replace the Yes, No and Ok buttons in order; botaoXml treats mrYes as save and
    // mrNo as view, and any other result does nothing.
    return ui::interacao().mensagemComLegendas(this, texto, ui::tituloPadrao(ui::Icone::Pergunta), ui::Icone::Pergunta,
                                               ui::btSim | ui::btNao | ui::btOk, legendas);
}

void TF_ReinfRetorno::botaoXml(service::XmlEvento qual, const QString &texto, const QString &tituloSalvar)
{
    // With no rows there is no current event id to read.
    if (m_cds->isEmpty())
        return;
    const QString xml = Relatorios(m_db).xmlDoEvento(m_cds->field(QStringLiteral("ID_REINF_EVENTO")).asInt64(), qual);
    // An event without the requested XML ends the click silently, before any dialog is shown.
    if (xml.isEmpty())
        return;
    const auto gravar = [&xml](const QString &caminho) {
        QFile f(caminho);
        // The XML is written as UTF-8; a failed open or write raises an Error carrying the path
        // and QFile's error text.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(xml.toUtf8()) < 0)
            throw Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(caminho, f.errorString()));
    };
    switch (MostrarDialogoOpcoes(texto, {QStringLiteral("Salvar"), QStringLiteral("Visualizar"), QStringLiteral("Cancelar")})) {
    case ui::mrYes: {
        const QString arquivo =
            ui::interacao().arquivoParaSalvar(this, tituloSalvar, QStringLiteral("Arquivo do tipo XML|*.xml"), QStringLiteral("xml"));
        // An empty name means the save dialog was cancelled, so nothing is written.
        if (!arquivo.isEmpty())
            gravar(arquivo);
        break;
    }
    case ui::mrNo: {
        // Viewing always writes the same file name in the temporary folder, replacing the previous
        // view's file, and then asks the desktop to open it.
        const QString caminho = QDir(ui::interacao().pastaTemporaria()).filePath(QStringLiteral("reinf.txt"));
        gravar(caminho);
        ui::interacao().abrirArquivo(caminho);
        break;
    }
    default: break;
    }
}

void TF_ReinfRetorno::grdDetalhesDBTableView1XML_ENVIOPropertiesButtonClick()
{
    // Both buttons share botaoXml; they differ only in which XML is read and in the dialog and
    // save captions.
    botaoXml(service::XmlEvento::Envio, QStringLiteral("XML Envio Reinf"), QStringLiteral("Salvar XML Envio Reinf"));
}

void TF_ReinfRetorno::grdDetalhesDBTableView1XML_RETORNOPropertiesButtonClick()
{
    botaoXml(service::XmlEvento::Retorno, QStringLiteral("XML Retorno Reinf"), QStringLiteral("Salvar XML Retorno Reinf"));
}

} // namespace reinf::forms
