// The R-4040/R-4080 entry dialogs and the returns viewer offscreen: each dialog's exit and save
// checks with their warnings, the net value's base, rows typed through the dialogs and sent to
// the sandbox, and the viewer's list, columns and XML buttons; pictures of each form.
#include "ServiceFixture.h"

#include "platform/core/Error.h"
#include "platform/core/Guard.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/data/Query.h"
#include "platform/grid/BandedGrid.h"
#include "platform/ui/InteracaoRoteiro.h"
#include "reinf/forms/ConjuntoLancamentos.h"
#include "reinf/forms/Pesquisa.h"
#include "reinf/forms/JanelasLancamentos.h"
#include "reinf/forms/TF_ApuracaoReinfDetalhesR2050.h"
#include "reinf/forms/TF_ApuracaoReinfDetalhesRetencao.h"
#include "reinf/forms/TF_ReinfRetorno.h"
#include "reinf/service/Lancamentos.h"
#include "support/QuandoAtivo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace reinf::forms::test {
namespace {

using reinf::test::quandoAtivo;

using service::Grade;
using service::test::ServiceTest;

class EditoresTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        auto r = std::make_unique<ui::InteracaoRoteiro>();
        roteiro = r.get();
        roteiro->setPastaTemporaria(m_tmp.path());
        anterior = ui::instalarInteracao(std::move(r));
        handlerAnterior = setErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const Error &x) {
                erros << x.message();
            } catch (...) {
                erros << QStringLiteral("?");
            }
        });
        m_id = svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1), complemento());
    }
    void TearDown() override
    {
        EXPECT_TRUE(erros.isEmpty()) << erros.join(u'\n').toStdString();
        setErrorHandler(std::move(handlerAnterior));
        ui::instalarInteracao(std::move(anterior));
        instalarPesquisador({});
        ServiceTest::TearDown();
    }
    static void foto(QWidget *w, const QString &nome)
    {
        if (w->property("fotoTirada").toBool())
            return;
        const QString dir = QStringLiteral(REINF_BINARY_DIR "/screens");
        QDir().mkpath(dir);
        QApplication::processEvents();
        EXPECT_TRUE(w->grab().save(dir + u'/' + nome + QStringLiteral(".png"))) << nome.toStdString();
    }
    bool sqlite() const { return GetParam() == reinf::test::Backend::Sqlite; }
    // Types `texto` into a field as a user would: focus in, text, focus out to the next one.
    static void digitar(TF_ApuracaoReinfDetalhesRetencao &f, const char *campo, const QString &texto)
    {
        QLineEdit *e = f.edit(campo);
        ASSERT_NE(e, nullptr) << campo;
        e->setFocus();
        QApplication::processEvents();
        e->setText(texto);
        f.findChild<QWidget *>(QStringLiteral("B_Grava"))->setFocus();   // leaves the field
        QApplication::processEvents();
    }
    // The warnings shown so far, in order.
    QStringList avisos() const
    {
        QStringList r;
        for (const ui::InteracaoRoteiro::Pergunta &p : roteiro->perguntas())
            r << p.texto;
        return r;
    }

    ui::InteracaoRoteiro *roteiro = nullptr;
    std::unique_ptr<ui::Interacao> anterior;
    ErrorHandler handlerAnterior;
    QStringList erros;
    QTemporaryDir m_tmp;
    qint64 m_id = 0;
};

struct Digitado {
    const char *campo;
    const char *texto;
};

struct CasoDialogo {
    const char *nome;
    Grade grade;
    std::vector<Digitado> digitados;
    const char *aviso;   // the first warning shown; empty: the row is saved
};

const std::vector<Digitado> kBom4040 = {
    {"Edit_CodigoEmpresa", "1"}, {"Edit_CodigoNaturezaRendimento", "19009"}, {"Edt_DataRecebimento", "05/01/2024"},
    {"Edt_ValorLiquido", "65,00"}, {"Edit_ValorIR", "35,00"}, {"Memo_DescricaoPagamento", "BRINDES"}};
const std::vector<Digitado> kBom4080 = {
    {"Edit_CodigoEmpresa", "2"}, {"Edit_CodigoEntidade", "501"}, {"Edit_CodigoNaturezaRendimento", "20010"},
    {"Edt_DataRecebimento", "31/01/2024"}, {"Edt_ValorBruto", "1.000,00"}, {"Edit_ValorBaseIR", "1.000,00"},
    {"Edit_ValorIR", "15,00"}};

std::vector<Digitado> com(std::vector<Digitado> base, std::vector<Digitado> trocas)
{
    for (const Digitado &t : trocas) {
        bool achou = false;
        for (Digitado &d : base)
            if (QLatin1String(d.campo) == QLatin1String(t.campo)) {
                d.texto = t.texto;
                achou = true;
            }
        if (!achou)
            base.push_back(t);
    }
    return base;
}

TEST_P(EditoresTest, EntryDialogsCheckEachFieldAndSaveAValidRow)
{
    const CasoDialogo casos[] = {
        {"R-4040 valid, base from the net value", Grade::R4040, kBom4040, ""},
        {"R-4040 nature 12052 whatever its group", Grade::R4040, com(kBom4040, {{"Edit_CodigoNaturezaRendimento", "12052"}}), ""},
        {"R-4040 last day of the month", Grade::R4040, com(kBom4040, {{"Edt_DataRecebimento", "31/01/2024"}}), ""},
        {"R-4040 company of another root", Grade::R4040, com(kBom4040, {{"Edit_CodigoEmpresa", "3"}}),
         "Atenção! Empresa 3 inválida ou não cadastrada."},
        {"R-4040 company not a number", Grade::R4040, com(kBom4040, {{"Edit_CodigoEmpresa", "12a"}}),
         "Atenção! Empresa 12a inválida ou não cadastrada."},
        {"R-4040 nature of group 20", Grade::R4040, com(kBom4040, {{"Edit_CodigoNaturezaRendimento", "20010"}}),
         "Atenção! A Natureza informada para este evento não pertente ao Grupo 19 - Pagamento a Beneficiário não "
         "Identificado – Retenção no recebimento!"},
        {"R-4040 unknown nature", Grade::R4040, com(kBom4040, {{"Edit_CodigoNaturezaRendimento", "99999"}}),
         "Atenção! Código Natureza Rendimento 99999 inválido ou não cadastrado."},
        {"R-4040 first day of the next month", Grade::R4040, com(kBom4040, {{"Edt_DataRecebimento", "01/02/2024"}}),
         "Atenção! A Data Fato Gerador deve estar compreendida no período de apuração.!"},
        {"R-4040 no description", Grade::R4040, com(kBom4040, {{"Memo_DescricaoPagamento", ""}}),
         "Atenção! O Campo Descrição Pagamento Deve ser informado!"},
        {"R-4040 zero tax", Grade::R4040, com(kBom4040, {{"Edit_ValorIR", "0"}}),
         "Atenção! O Campo Valor IR Deve ser maior que zero!"},
        {"R-4040 bookkeeping before the month", Grade::R4040, com(kBom4040, {{"edtDataEncerramento", "31/12/2023"}}),
         "Atenção! O Campo Data Escrituração Contábil deve estar compreendida no Período da Apuração!"},
        {"R-4080 valid", Grade::R4080, kBom4080, ""},
        {"R-4080 individual as paying source", Grade::R4080, com(kBom4080, {{"Edit_CodigoEntidade", "601"}}),
         "Atenção! Fonte Pagadora \"ANA PAULA RESPONSAVEL\" não é do tipo Pessoa Jurídica!"},
        {"R-4080 inactive paying source", Grade::R4080, com(kBom4080, {{"Edit_CodigoEntidade", "502"}}),
         "Atenção! Fonte Pagadora \"FONTE INATIVA LTDA\" Inativa!"},
        {"R-4080 nature of group 19", Grade::R4080, com(kBom4080, {{"Edit_CodigoNaturezaRendimento", "19009"}}),
         "Atenção! A Natureza informada para este evento não pertente ao Grupo 20 - Rendimentos a Pessoa Jurídica – "
         "Retenção no recebimento!"},
        {"R-4080 no gross value", Grade::R4080, com(kBom4080, {{"Edt_ValorBruto", ""}}),
         "Atenção! O Campo Valor Bruto Deve ser informado!"},
        {"R-4080 received in the next month", Grade::R4080, com(kBom4080, {{"Edt_DataRecebimento", "01/02/2024"}}),
         "Atenção! A Data do Recebimento deve estar compreendida no período de apuração.!"},
    };
    for (const CasoDialogo &c : casos) {
        SCOPED_TRACE(c.nome);
        const qint64 antes = service::Lancamentos(db()).linhas(c.grade, m_id).size();
        const qsizetype perguntas = roteiro->perguntas().size();
        ConjuntoLancamentos conjunto(db(), c.grade);
        conjunto.abrir(m_id);
        std::unique_ptr<TF_ApuracaoReinfDetalhesRetencao> f;
        if (c.grade == Grade::R4040)
            f = std::make_unique<TF_ApuracaoReinfDetalhesR4040>(nullptr, conjunto);
        else
            f = std::make_unique<TF_ApuracaoReinfDetalhesR4080>(nullptr, conjunto);
        QString fundo, nome;
        quandoAtivo(f->objectName(), [&](QWidget *) {
            for (const Digitado &d : c.digitados)
                digitar(*f, d.campo, QString::fromUtf8(d.texto));
            if (c.grade == Grade::R4040 && *c.aviso == 0)
                fundo = f->edit("Edit_ValorBaseIR")->text();
            nome = f->findChild<QLineEdit *>(QStringLiteral("txt_RAZAO_SOCIAL"))->text();
            if (sqlite() && *c.aviso == 0) {
                foto(f.get(), QStringLiteral("TF_ApuracaoReinfDetalhes%1").arg(c.grade == Grade::R4040 ? "R4040" : "R4080"));
                f->setProperty("fotoTirada", true);
            }
            f->findChild<QToolButton *>(QStringLiteral("B_Grava"))->click();
            QApplication::processEvents();
            // The user gives up on a refused row: nothing pending, the dialog closes.
            data::DataSet &ds = conjunto.ds();
            if (ds.state() == data::DataSetState::Insert || ds.state() == data::DataSetState::Edit)
                ds.cancel();
            f->close();
        });
        f->NovoRegistro(conjunto.ds());
        const qint64 depois = service::Lancamentos(db()).linhas(c.grade, m_id).size();
        const QStringList vistos = avisos().mid(perguntas);
        if (*c.aviso == 0) {
            EXPECT_EQ(depois, antes + 1);
            EXPECT_TRUE(vistos.isEmpty()) << vistos.join(u'\n').toStdString();
            EXPECT_FALSE(nome.isEmpty()) << "the company's name is shown";
            if (c.grade == Grade::R4040) {
                EXPECT_EQ(fundo, "100,00") << "65,00 ÷ 0.65";
            }
        } else {
            EXPECT_EQ(depois, antes);
            ASSERT_FALSE(vistos.isEmpty());
            EXPECT_EQ(vistos.front(), QString::fromUtf8(c.aviso));
        }
    }
}

TEST_P(EditoresTest, SearchesOfferTheAssessedFirmAndTheKindsNatures)
{
    std::vector<PedidoPesquisa> pedidos;
    instalarPesquisador([&](const PedidoPesquisa &p) -> std::optional<QVariant> {
        pedidos.push_back(p);
        return std::nullopt;
    });
    ConjuntoLancamentos conjunto(db(), Grade::R4080);
    conjunto.abrir(m_id);
    TF_ApuracaoReinfDetalhesR4080 f(nullptr, conjunto);
    quandoAtivo(f.objectName(), [&](QWidget *) {
        for (const char *b : {"SpB_CodigoEmpresa", "SpB_CodigoEntidade", "SpB_NaturezaRendimento"})
            f.findChild<QToolButton *>(QLatin1String(b))->click();
        conjunto.ds().cancel();
        f.close();
    });
    f.NovoRegistro(conjunto.ds());
    ASSERT_EQ(pedidos.size(), 3u);
    // The rows each search offers: its query run as the dialog runs it.
    const auto primeiraColuna = [&](const PedidoPesquisa &p) {
        data::Query q(db());
        q.setSql(p.sql);
        for (auto it = p.parametros.begin(); it != p.parametros.end(); ++it)
            q.setParam(it.key(), it.value());
        q.open();
        QList<qint64> r;
        for (; !q.eof(); q.next())
            r << data::variantToInt64(q.value(0));
        return r;
    };
    EXPECT_EQ(primeiraColuna(pedidos[0]), (QList<qint64>{1, 2})) << "head office and branch, not companies 3, 4, 5";
    const QList<qint64> fontes = primeiraColuna(pedidos[1]);
    EXPECT_TRUE(fontes.contains(501));
    EXPECT_FALSE(fontes.contains(502)) << "inactive";
    EXPECT_FALSE(fontes.contains(601)) << "an individual";
    for (qint64 n : primeiraColuna(pedidos[2]))
        EXPECT_EQ(n / 1000, 20) << n;
}

TEST_P(EditoresTest, ViewerListsTheKindsEventsAndItsXmlButtonsSaveAndOpen)
{
    svc().apurar(m_id, service::TipoApuracao::Todos);
    database::seedDemoEntries(db(), m_id);
    svc().fechar(m_id);
    // One R-4040 event processing with a long name, its XML sent and a return that is no XML.
    const qint64 ev = contar("select min(id_reinf_evento) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                             " and tipo_evento = 'R4040'",
                             {{"id", m_id}});
    ASSERT_GT(ev, 0);
    const QString envio = QStringLiteral("<Reinf><evtBenefNId id=\"ID1\"><ideEvento/></evtBenefNId></Reinf>");
    const QString retorno = QStringLiteral("<retornoEvento><dscResp>sem fim");
    db().execute("update pelix_fis.reinf_evento set situacao_rfb = 'P', xml_envio = :e, xml_retorno = :r,"
                 " mensagem = :m where id_reinf_evento = :ev",
                 {{"e", envio}, {"r", retorno}, {"m", QStringLiteral("MS0030 - valor divergente")}, {"ev", ev}});

    const struct {
        engine::EnumTipoEvento tipo;
        const char *titulo;
        bool nome, documento;
    } kinds[] = {
        {engine::teR4040, "Mensagens de Retorno do Evento R-4040", true, true},
        {engine::teR2060, "Mensagens de Retorno do Evento R-2060", false, true},
        {engine::teR1000, "Mensagens de Retorno do Evento R-1000", false, false},
        {engine::teR1050, "Mensagens de Retorno", false, false},
    };
    for (const auto &k : kinds) {
        TF_ReinfRetorno v(nullptr, db(), m_id, k.tipo);
        v.show();
        QApplication::processEvents();
        EXPECT_EQ(v.windowTitle(), QLatin1String(k.titulo));
        grid::GridView *g = v.cxGrid1->view();
        EXPECT_EQ(!g->isColumnHidden(v.cxGrid1->columnIndex("NOME")), k.nome) << k.titulo;
        EXPECT_EQ(!g->isColumnHidden(v.cxGrid1->columnIndex("DOCUMENTO")), k.documento) << k.titulo;
        if (k.tipo == engine::teR1050) {
            EXPECT_TRUE(v.cdsRetorno()->isEmpty());
        }
        v.close();
    }

    TF_ReinfRetorno v(nullptr, db(), m_id, engine::teR4040);
    v.show();
    QApplication::processEvents();
    data::DataSet &cds = *v.cdsRetorno();
    ASSERT_TRUE(cds.locate("XML_ENVIO", envio));
    EXPECT_EQ(cds.field("SITUACAO").asString(), "Em Processamento");
    EXPECT_EQ(cds.field("MENSAGEM").asString(), "MS0030 - valor divergente");
    EXPECT_EQ(cds.field("BOTA_XML_ENVIO").asString(), envio.left(20));
    EXPECT_EQ(cds.field("BOTA_XML_RETORNO").asString(), retorno.left(20));
    EXPECT_LE(cds.field("NOME").asString().size(), 20);
    EXPECT_FALSE(cds.field("NOME").asString().isEmpty());
    if (sqlite())
        foto(&v, QStringLiteral("TF_ReinfRetorno-r4040"));

    // "Visualizar" twice writes the same reinf.txt and opens it; "Salvar" writes the chosen file;
    // "Cancelar" does nothing.
    const QString temp = QDir(m_tmp.path()).filePath(QStringLiteral("reinf.txt"));
    roteiro->responde(ui::mrNo, QStringLiteral("XML Retorno Reinf"));
    v.grdDetalhesDBTableView1XML_RETORNOPropertiesButtonClick();
    roteiro->responde(ui::mrNo, QStringLiteral("XML Envio Reinf"));
    v.grdDetalhesDBTableView1XML_ENVIOPropertiesButtonClick();
    QFile f(temp);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), envio) << "the second view replaced the first";
    EXPECT_EQ(roteiro->abertos(), (QStringList{temp, temp}));
    const QString salvo = QDir(m_tmp.path()).filePath(QStringLiteral("retorno.xml"));
    roteiro->responde(ui::mrYes, QStringLiteral("XML Retorno Reinf")).escolheArquivo(salvo);
    v.grdDetalhesDBTableView1XML_RETORNOPropertiesButtonClick();
    QFile s(salvo);
    ASSERT_TRUE(s.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(s.readAll()), retorno);
    EXPECT_EQ(roteiro->perguntas().back().texto, "Salvar XML Retorno Reinf");
    roteiro->responde(ui::mrOk);
    v.grdDetalhesDBTableView1XML_ENVIOPropertiesButtonClick();
    EXPECT_EQ(roteiro->abertos().size(), 2);
    EXPECT_TRUE(roteiro->roteiroCumprido());

    // The R-4080 event never sent: "VAZIO" in both XML columns, whose buttons ask nothing.
    TF_ReinfRetorno r4080(nullptr, db(), m_id, engine::teR4080);
    r4080.show();
    QApplication::processEvents();
    ASSERT_EQ(r4080.cdsRetorno()->recordCount(), 1);
    EXPECT_EQ(r4080.cdsRetorno()->field("BOTA_XML_ENVIO").asString(), "VAZIO");
    EXPECT_EQ(r4080.cdsRetorno()->field("BOTA_XML_RETORNO").asString(), "VAZIO");
    EXPECT_EQ(r4080.cdsRetorno()->field("SITUACAO").asString(), "Com Erro");
    const size_t antes = roteiro->perguntas().size();
    r4080.grdDetalhesDBTableView1XML_ENVIOPropertiesButtonClick();
    r4080.grdDetalhesDBTableView1XML_RETORNOPropertiesButtonClick();
    EXPECT_EQ(roteiro->perguntas().size(), antes);
}

QLineEdit *editDe(QWidget *f, const char *nome)
{
    return f->findChild<QLineEdit *>(QLatin1String(nome));
}

// Types into a form's field and leaves it.
void digitarEm(QWidget *f, const char *nome, const QString &texto)
{
    QLineEdit *e = editDe(f, nome);
    ASSERT_NE(e, nullptr) << nome;
    e->setFocus();
    QApplication::processEvents();
    e->setText(texto);
    f->findChild<QWidget *>(QStringLiteral("B_Grava"))->setFocus();
    QApplication::processEvents();
}

void clicar(QWidget *f, const char *nome)
{
    auto *b = f->findChild<QAbstractButton *>(QLatin1String(nome));
    ASSERT_NE(b, nullptr) << nome;
    b->click();
    QApplication::processEvents();
}

TEST_P(EditoresTest, R2050EstablishmentWithCommercialisationsAndProcessesTypedThroughTheEditors)
{
    std::vector<std::optional<QVariant>> escolhas = {std::nullopt, QVariant(demo().suspensaoLiminar),
                                                     QVariant(demo().suspensaoDefinitiva)};
    size_t pesquisa = 0;
    instalarPesquisador([&](const PedidoPesquisa &) { return pesquisa < escolhas.size() ? escolhas[pesquisa++] : std::nullopt; });
    QStringList fotos;
    QString somaFooter, nomeEmpresa;
    qint64 processosAntesDoZero = -1;

    quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR2050"), [&](QWidget *estab) {
        digitarEm(estab, "edtEmpresa", "12a");
        digitarEm(estab, "edtEmpresa", "3");
        digitarEm(estab, "edtEmpresa", "2");
        nomeEmpresa = editDe(estab, "txtEmpresa")->text();
        digitarEm(estab, "edtContribPrevidenciaria", "10,00");
        digitarEm(estab, "edtContribGILRAT", "1,00");
        digitarEm(estab, "edtContribSENAR", "2,00");

        quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR2050Detalhes"), [&](QWidget *w) {
            auto *com = static_cast<TF_ApuracaoReinfDetalhesR2050Detalhes *>(w);
            digitarEm(com, "edtIndicador", "77");
            digitarEm(com, "edtIndicador", "1");
            digitarEm(com, "edtValorComercializacao", "1.000,00");
            data::DataSet &p = com->qry2050Processos().ds();
            // The first search is cancelled: no row; the second takes the judicial suspension.
            clicar(com, "btnAdicionarComercializacao");
            EXPECT_EQ(p.recordCount(), 0) << "a cancelled search leaves no row";
            clicar(com, "btnAdicionarComercializacao");
            p.field("VALOR_CONTRIB_SUSPENSA").setValue("-1.00");
            // The third row with only zeros is refused and dropped.
            clicar(com, "btnAdicionarComercializacao");
            processosAntesDoZero = contar("select count(*) from pelix_fis.reinf_2050_processo");
            clicar(com, "B_Grava");
            QApplication::processEvents();
            if (sqlite())
                foto(com, QStringLiteral("TF_ApuracaoReinfDetalhesR2050Detalhes"));
            // The refused row is gone; the commercialisation is saved and closed.
            data::DataSet &c = com->qry2050Processos().ds();
            EXPECT_NE(c.state(), data::DataSetState::Insert);
            clicar(com, "B_Grava");
        });
        clicar(estab, "btnAdicionarComercializacao");
        auto *f = static_cast<TF_ApuracaoReinfDetalhesR2050 *>(estab);
        somaFooter = f->grdTipo->footerText(f->grdTipo->columnIndex("VALOR_RECEITA_BRUTA"));
        if (sqlite())
            foto(estab, QStringLiteral("TF_ApuracaoReinfDetalhesR2050"));
        clicar(estab, "B_Grava");
    });
    abrirEditorR2050(nullptr, db(), m_id);

    EXPECT_EQ(avisos(), (QStringList{"Náo foi informada uma empresa válida!", "Não foi encontrada a empresa informada!",
                                     "Não foi encontrado o Indicativo de Comercialização informado!",
                                     "Deve ser informado valor em ao menos um dos campos de valores suspensos"}))
        << avisos().join(u'|').toStdString();
    EXPECT_FALSE(nomeEmpresa.isEmpty());
    EXPECT_EQ(somaFooter, "1.000,00");
    EXPECT_EQ(processosAntesDoZero, 1);
    EXPECT_EQ(contar("select count(*) from pelix_fis.reinf_2050 where codigo_empresa = 2 and valor_contribuicao = 10"), 1);
    EXPECT_EQ(contar("select count(*) from pelix_fis.reinf_2050_comercializacao where indicativo_comercializacao = 1"), 1);
    EXPECT_EQ(contar("select count(*) from pelix_fis.reinf_2050_processo"), 1);
    const service::Registro e = service::Lancamentos(db()).linhas(Grade::R2050, m_id).front();
    EXPECT_EQ(data::Field({}, e.value("VALOR_CONTRIB_SUSPENSA")).asMoney(), Money::fromCents(-100));

    // Without the may-alter flag no commercialisation is saved.
    const qint64 estab = data::variantToInt64(e.value("ID_REINF_2050"));
    const qsizetype antes = avisos().size();
    quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR2050"), [&](QWidget *w) {
        quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR2050Detalhes"), [&](QWidget *com) {
            digitarEm(com, "edtIndicador", "1");
            digitarEm(com, "edtValorComercializacao", "5,00");
            clicar(com, "B_Grava");
            static_cast<TF_ApuracaoReinfDetalhesR2050Detalhes *>(com)->MainTable->cancel();
            com->close();
        });
        clicar(w, "btnAdicionarComercializacao");
        w->close();
    });
    abrirEditorR2050(nullptr, db(), m_id, estab, false);
    EXPECT_EQ(avisos().mid(antes), QStringList{"Não é permitido alterar registros que já foram enviados a Receita"})
        << avisos().mid(antes).join(u'|').toStdString();
    EXPECT_EQ(contar("select count(*) from pelix_fis.reinf_2050_comercializacao"), 1);
}

} // namespace

REINF_INSTANTIATE_BACKENDS(EditoresTest);

} // namespace reinf::forms::test
