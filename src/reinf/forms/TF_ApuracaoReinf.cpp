// The assessment list.
#include "reinf/forms/TF_ApuracaoReinf.h"

#include "platform/core/Error.h"
#include "platform/grid/BandedGrid.h"
#include "platform/ui/Interacao.h"
#include "reinf/forms/TF_ApuracaoReinfDetalhes.h"
#include "reinf/service/Cadastro.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace reinf::forms {

// The open list, if any. Its destructor clears it.
QPointer<TF_ApuracaoReinf> F_ApuracaoReinf;

namespace {

// Caption of the refusal messages in MainTableBeforePost.
const QString kTitulo = QStringLiteral("Apuração Reinf");

// The list's query. The company filter stays inside; the framework's filter and sort sections
// come after the markers, on the outer select, so they name the result's columns.
const char *const kMainTable[] = {
    "SELECT * FROM (",
    "SELECT A.ID_REINF_APURACAO, A.CODIGO_EMPRESA, A.DATA_INICIAL,",
    "CASE WHEN E.CODIGO_EMPRESA < 10 THEN ' 0' ELSE ' ' END || CAST(E.CODIGO_EMPRESA AS VARCHAR(10)) || ' - ' "
    "|| E.RAZAO_SOCIAL AS RAZAO_SOCIAL,",
    "A.USUARIO_APURACAO, A.DATA_APURACAO, A.USUARIO_FECHAMENTO, A.DATA_FECHAMENTO,",
    "A.USUARIO_TRANSMISSAO, A.DATA_TRANSMISSAO, A.SITUACAO,",
    "CASE A.SITUACAO WHEN 'AB' THEN 'Aberto' WHEN 'FE' THEN 'Fechado' WHEN 'EV' THEN 'Enviado'"
    " WHEN 'PR' THEN 'Em Processamento' END AS SITUACAO_DESC,",
    "A.AMBIENTE, CASE A.AMBIENTE WHEN 0 THEN 'Produção' WHEN 1 THEN 'Homologação' END AS AMBIENTE_DESC,",
    "A.CLASSIFICACAO_TRIBUTARIA, A.INDICATIVO_ESCRITURACAO_ECD, A.INDICATIVO_DESONERACAO_FOLHA,",
    "A.POSSUI_ACORDO_ISENCAO_MULTA, A.SITUACAO_PESSOA_JURIDICA,",
    "A.CONTATO_NOME, A.CONTATO_CPF, A.CONTATO_TEL_FIXO, A.CONTATO_TEL_CELULAR, A.CONTATO_EMAIL,",
    "SUBSTR(BuscaVersaoREINF(A.DATA_INICIAL),1,20) AS VERSAO,",
    "A.USUARIO_ALTERACAO, A.DATA_ALTERACAO, A.VALIDADE_INICIAL_CONTRIBUINTE, A.VALIDADE_FINAL_CONTRIBUINTE,",
    "A.ID_RESONSAVEL_BLOCO_4000, ENT.CODIGO_ENTIDADE, ENT.NOME",
    "FROM PELIX_FIS.REINF_APURACAO A",
    "JOIN PELIX_FIS.EMPRESA E ON A.CODIGO_EMPRESA   = E.CODIGO_EMPRESA",
    "LEFT JOIN PELIX_VEN.ENTIDADE ENT ON ENT.ID_ENTIDADE = A.ID_RESONSAVEL_BLOCO_4000",
    "WHERE E.CODIGO_EMPRESA   = CASE WHEN CAST(:CODIGO_EMPRESA AS BIGINT) = 0 THEN E.CODIGO_EMPRESA"
    " ELSE CAST(:CODIGO_EMPRESA AS BIGINT) END",
    ") APURACOES",
    "/* Clausula WHERE */",
    "/* Clausula ORDER BY */",
    "ORDER BY DATA_INICIAL DESC",
};

// The columns the detail form writes back, bound from the fields of the same name.
const char *const kColunas[] = {
    "situacao", "ambiente", "classificacao_tributaria", "indicativo_escrituracao_ecd",
    "indicativo_desoneracao_folha", "possui_acordo_isencao_multa", "situacao_pessoa_juridica", "contato_nome",
    "contato_cpf", "contato_tel_fixo", "contato_tel_celular", "contato_email", "usuario_apuracao", "data_apuracao",
    "usuario_fechamento", "data_fechamento", "usuario_transmissao", "data_transmissao", "usuario_alteracao",
    "data_alteracao", "validade_inicial_contribuinte", "validade_final_contribuinte", "id_resonsavel_bloco_4000",
};

// Builds the write statements. The insert covers the key, the company, the start date and every
// kColunas entry; the update sets only the kColunas entries, so those first three are never
// changed by an edit.
void montaAtualizacao(data::UpdateSQL &upd)
{
    QStringList colunas{QStringLiteral("id_reinf_apuracao"), QStringLiteral("codigo_empresa"),
                        QStringLiteral("data_inicial")};
    QStringList sets;
    for (const char *c : kColunas) {
        colunas << QLatin1String(c);
        // Each column is bound from the parameter of the same name, e.g. "situacao = :situacao".
        sets << QStringLiteral("%1 = :%1").arg(QLatin1String(c));
    }
    upd.insertSql() << QStringLiteral("INSERT INTO PELIX_FIS.REINF_APURACAO")
                    << QStringLiteral("(") + colunas.join(QStringLiteral(", ")) + QStringLiteral(")")
                    << QStringLiteral("VALUES (:") + colunas.join(QStringLiteral(", :")) + QStringLiteral(")");
    upd.modifySql() << QStringLiteral("UPDATE pelix_fis.reinf_apuracao SET") << sets.join(QStringLiteral(",\n"))
                    << QStringLiteral(" WHERE") << QStringLiteral("ID_REINF_APURACAO = :ID_REINF_APURACAO");
    // The delete matches on the OLD_ key, the value the row had before any edit.
    upd.deleteSql() << QStringLiteral("delete from PELIX_FIS.REINF_APURACAO") << QStringLiteral("where")
                    << QStringLiteral("ID_REINF_APURACAO = :OLD_ID_REINF_APURACAO");
}

// Grid columns are named in order, grdPrincipalDBTableView1Column1 through Column8. COMPETENCIA is
// the calculated field set up in the constructor.
std::vector<grid::GridColumn> colunasGrade()
{
    struct C {
        const char *caption, *field;
        int width;
    };
    static const C kColunasGrade[] = {
        {"ID", "ID_REINF_APURACAO", 50},          {"Empresa", "CODIGO_EMPRESA", 98},
        {"Versão Reinf", "VERSAO", 104},          {"Competência", "COMPETENCIA", 131},
        {"Ambiente", "AMBIENTE_DESC", 126},       {"Situação", "SITUACAO_DESC", 112},
        {"Data Fechamento", "DATA_FECHAMENTO", 131}, {"Usuário Fechamento", "USUARIO_FECHAMENTO", 158},
    };
    std::vector<grid::GridColumn> r;
    int n = 0;
    for (const C &c : kColunasGrade)
        r.push_back({.name = QStringLiteral("grdPrincipalDBTableView1Column%1").arg(++n),
                     .field = QLatin1String(c.field),
                     .caption = QString::fromUtf8(c.caption),
                     .width = c.width,
                     .headerAlignment = Qt::AlignCenter});
    return r;
}

} // namespace

TF_ApuracaoReinf::TF_ApuracaoReinf(QWidget *parent, data::Database *db) : TF_EntryGrid5(parent, db)
{
    setObjectName(QStringLiteral("F_ApuracaoReinf"));
    setWindowTitle(QStringLiteral("Apuração REINF"));
    resize(954, 457);
    // The service works on the same database as the list's query.
    m_servico = std::make_unique<service::ApuracaoService>(MainTable->database());
    // Looks the separators up by name and hides each one that is present; a missing one is
    // skipped.
    for (const char *d : {"Template_Separator2", "Template_Separator3"})
        if (QToolButton *b = botao(d))
            b->setVisible(false);

    for (const char *linha : kMainTable)
        MainTable->sql() << QString::fromUtf8(linha);
    MainTable->addCalculatedField(QStringLiteral("COMPETENCIA"));
    // Recomputed for each row from DATA_INICIAL, since the query has no COMPETENCIA column.
    MainTable->events.onCalcFields = [](data::DataSet &ds) {
        ds.field(QStringLiteral("COMPETENCIA")).setValue(service::Cadastro::competencia(ds.field(QStringLiteral("DATA_INICIAL")).asDate()));
    };
    montaAtualizacao(UPD_MainTable);
    // Turns a member function into a dataset event bound to this form.
    const auto guardado = [](auto metodo, TF_ApuracaoReinf *f) {
        return [f, metodo](data::DataSet &ds) { (f->*metodo)(ds); };
    };
    MainTable->events.afterInsert = guardado(&TF_ApuracaoReinf::MainTableAfterInsert, this);
    MainTable->events.beforePost = guardado(&TF_ApuracaoReinf::MainTableBeforePost, this);
    MainTable->events.afterPost = guardado(&TF_ApuracaoReinf::MainTableAfterPost, this);
    MainTable->events.afterOpen = guardado(&TF_ApuracaoReinf::MainTableAfterOpen, this);

    pnlTop = new QWidget(areaTrabalho());
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setMinimumHeight(37);
    auto *top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(8, 4, 8, 4);
    Label1 = new QLabel(QStringLiteral("Empresa"), pnlTop);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cmbEmpresa = new QComboBox(pnlTop);
    cmbEmpresa->setObjectName(QStringLiteral("cmbEmpresa"));
    cmbEmpresa->setMinimumWidth(420);
    top->addWidget(Label1);
    top->addWidget(cmbEmpresa);
    top->addStretch();
    areaTrabalho()->layout()->addWidget(pnlTop);

    // The grid is read-only; rows are edited in the detail form that a double-click opens.
    grdPrincipal = new grid::BandedGrid(MainTable.get(), colunasGrade(), {}, areaTrabalho());
    grdPrincipal->setObjectName(QStringLiteral("grdPrincipal"));
    grdPrincipal->view()->setObjectName(QStringLiteral("grdPrincipalDBTableView1"));
    grdPrincipal->setBandsVisible(false);
    grdPrincipal->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setGrade(grdPrincipal);
    connect(grdPrincipal, &grid::BandedGrid::doubleClicked, this,
            [this](int) { runGuarded([this] { grdPrincipalDBTableView1DblClick(); }); });
    // While FormShow refills the combo, index changes are ignored, so the list is not reopened
    // once per company added; FormShow reopens it once at the end.
    connect(cmbEmpresa, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!m_lendoEmpresas)
            runGuarded([this] { qryEmpresaAfterScroll(); });
    });
}

TF_ApuracaoReinf::~TF_ApuracaoReinf()
{
    if (F_ApuracaoReinf == this)
        F_ApuracaoReinf = nullptr;
}

// No selection gives 0, and the query's company filter treats 0 as "every company".
qint64 TF_ApuracaoReinf::empresaCorrente() const
{
    const int i = cmbEmpresa->currentIndex();
    return i >= 0 && i < int(m_empresas.size()) ? m_empresas[size_t(i)].codigo : 0;
}

void TF_ApuracaoReinf::FormShow()
{
    TF_EntryGrid5::FormShow();
    {
        // Fim resets the flag when the block ends, even if reading the companies throws.
        m_lendoEmpresas = true;
        struct Fim {
            bool &b;
            ~Fim() { b = false; }
        } fim{m_lendoEmpresas};
        cmbEmpresa->clear();
        m_empresas = m_servico->empresas();
        for (const service::Empresa &e : m_empresas)
            cmbEmpresa->addItem(e.razaoSocial, e.codigo);
        // With no companies the index is -1, so empresaCorrente is 0 and the list shows every
        // company.
        cmbEmpresa->setCurrentIndex(m_empresas.empty() ? -1 : 0);
    }
    // Opens the list once, with the company that is selected now.
    B_LocalizaClick();
}

void TF_ApuracaoReinf::qryEmpresaAfterScroll()
{
    // With no companies loaded, a change of index does not reopen the list.
    if (!m_empresas.empty())
        B_LocalizaClick();
}

void TF_ApuracaoReinf::B_LocalizaClick()
{
    TF_EntryGrid5::B_LocalizaClick();
    // Closed before the parameter is set, so that open runs the query again with the new company.
    MainTable->close();
    MainTable->setParam(QStringLiteral("codigo_empresa"), double(empresaCorrente()));
    MainTable->open();
}

void TF_ApuracaoReinf::B_NovoClick()
{
    TF_ApuracaoReinfDetalhes detalhes(this);
    // The detail form inserts into MainTable, so MainTableAfterInsert fills the new row's
    // defaults.
    detalhes.NovoRegistro(*MainTable);
}

void TF_ApuracaoReinf::B_AlteraClick()
{
    TF_EntryGrid5::B_AlteraClick();
    // An empty or closed list leaves nothing to edit.
    if (!MainTable->isActive() || MainTable->isEmpty())
        return;
    TF_ApuracaoReinfDetalhes detalhes(this);
    detalhes.AlteraRegistro(*MainTable);
}

void TF_ApuracaoReinf::B_ExcluiClick()
{
    TF_EntryGrid5::B_ExcluiClick();
    if (!MainTable->isActive() || MainTable->isEmpty())
        return;
    TF_ApuracaoReinfDetalhes detalhes(this);
    int retorno = 0;
    // retorno receives a value from ExcluiRegistro and is not read afterwards.
    detalhes.ExcluiRegistro(*MainTable, true, retorno);
}

void TF_ApuracaoReinf::grdPrincipalDBTableView1DblClick()
{
    B_AlteraClick();
}

void TF_ApuracaoReinf::MainTableAfterInsert(data::DataSet &ds)
{
    const qint64 empresa = empresaCorrente();
    // Defaults come from the service for the company selected now, which is 0 when none is
    // selected.
    const service::DadosIniciais d = m_servico->dadosIniciais(empresa);
    const auto set = [&ds](const char *campo, const QVariant &v) { ds.field(QLatin1String(campo)).setValue(v); };
    set("codigo_empresa", empresa);
    const int i = cmbEmpresa->currentIndex();
    set("RAZAO_SOCIAL", i >= 0 ? cmbEmpresa->itemText(i) : QString());
    set("id_reinf_apuracao", ds.database().nextSequence(QStringLiteral("pelix_fis.sq_reinf_apuracao")));
    set("situacao", QStringLiteral("AB"));
    set("situacao_desc", QStringLiteral("Aberto"));
    set("ambiente", d.ambiente);
    set("ambiente_desc", service::Cadastro::ambienteDesc(d.ambiente));
    set("classificacao_tributaria", d.classificacaoTributaria);
    set("indicativo_escrituracao_ecd", d.indicativoEscrituracaoEcd);
    set("indicativo_desoneracao_folha", d.indicativoDesoneracaoFolha);
    set("possui_acordo_isencao_multa", d.possuiAcordoIsencaoMulta);
    set("situacao_pessoa_juridica", d.situacaoPessoaJuridica);
    // Empty contact texts are stored as null instead of empty strings.
    const auto texto = [](const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    set("contato_nome", texto(d.contatoNome));
    set("contato_cpf", texto(d.contatoCpf));
    set("contato_tel_fixo", texto(d.contatoTelFixo));
    set("contato_tel_celular", texto(d.contatoTelCelular));
    set("contato_email", texto(d.contatoEmail));
    set("versao", QVariant());
    // The validity dates are copied only when the initial one is valid; the final date then
    // follows as it is.
    if (d.validadeInicial.isValid()) {
        set("validade_inicial_contribuinte", d.validadeInicial);
        set("validade_final_contribuinte", d.validadeFinal);
    }
}

void TF_ApuracaoReinf::MainTableBeforePost(data::DataSet &ds)
{
    const QDate inicio = ds.field(QStringLiteral("data_inicial")).asDate();
    // SilentAbort stops the post after the message, and the row stays in edit.
    if (!inicio.isValid()) {
        ui::interacao().erro(this, QStringLiteral("Não foi informado o período da apuração."), kTitulo);
        throw SilentAbort();
    }
    // The duplicate-period check runs only on insert; editing an existing assessment does not
    // repeat it.
    if (ds.state() == data::DataSetState::Insert
        && ExisteApuracaoNoPeriodo(inicio, ds.field(QStringLiteral("codigo_empresa")).asInt64())) {
        ui::interacao().erro(this,
                             QStringLiteral("Já existe uma apuração cadastrada no período informado. Altere a competencia "
                                            "da apuração"),
                             kTitulo);
        throw SilentAbort();
    }
}

bool TF_ApuracaoReinf::ExisteApuracaoNoPeriodo(const QDate &data, qint64 empresa)
{
    return m_servico->existeApuracaoNoPeriodo(data, empresa);
}

void TF_ApuracaoReinf::MainTableAfterPost(data::DataSet &ds)
{
    Ativa_Desativa_Botoes();
    // The row is written with the UPD_MainTable statements, and the pending changes are then
    // committed.
    ds.applyUpdates();
    ds.commitUpdates();
}

void TF_ApuracaoReinf::MainTableAfterOpen(data::DataSet &ds)
{
    Ativa_Desativa_Botoes();
    // Masks and formats are reapplied after each open, which suggests the field settings start
    // over on each reopen.
    ds.fieldSettings(QStringLiteral("contato_tel_fixo")).editMask = QStringLiteral("!\\(99\\)9999-9999;0;_");
    ds.fieldSettings(QStringLiteral("contato_tel_celular")).editMask = QStringLiteral("!\\(99\\)99999-9999;0;_");
    ds.fieldSettings(QStringLiteral("contato_cpf")).editMask = QStringLiteral("000.000.000\\-00;0;_");
    ds.fieldSettings(QStringLiteral("data_fechamento")).displayFormat = QStringLiteral("dd/mm/yyyy hh:nn");
    ds.fieldSettings(QStringLiteral("data_transmissao")).displayFormat = QStringLiteral("dd/mm/yyyy hh:nn");
}

} // namespace reinf::forms
