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
#include "platform/i18n/LangDispatcher.h"
#include "platform/ui/InteracaoRoteiro.h"
#include "reinf/forms/ConjuntoLancamentos.h"
#include "reinf/forms/Pesquisa.h"
#include "reinf/forms/JanelasLancamentos.h"
#include "reinf/forms/TF_ApuracaoReinfDetalhesR2050.h"
#include "reinf/forms/TF_ApuracaoReinfDetalhesR2060.h"
#include "reinf/forms/TF_ApuracaoReinfDetalhesRetencao.h"
#include "reinf/forms/TF_ReinfRetorno.h"
#include "reinf/service/Lancamentos.h"
#include "support/QuandoAtivo.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <random>
#include <QTimer>
#include <QToolButton>

namespace reinf::forms::test {
namespace {

using reinf::test::quandoAtivo;

using service::Grade;
using service::test::ServiceTest;

// The fixture is parameterised over the database backends. SetUp installs a scripted interaction
// that writes its files to a temporary folder, collects guard errors in erros and creates a
// January 2024 assessment of the head office in m_id. TearDown fails the test if any error reached
// the guard.
class EditoresTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        auto r = std::make_unique<ui::InteracaoRoteiro>();
        roteiro = r.get();
        // Files that the viewer's XML buttons write, such as reinf.txt, go to this folder, which
        // QTemporaryDir removes with the fixture.
        roteiro->setPastaTemporaria(m_tmp.path());
        anterior = ui::instalarInteracao(std::move(r));
        handlerAnterior = setErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const Error &x) {
                erros << x.message();
            } catch (...) {
                // Exceptions of any type still leave an entry, so TearDown fails even when the
                // error carries no message.
                erros << QStringLiteral("?");
            }
        });
        // Every test in this file works on this one assessment; the 2024 dates in the data below
        // fall in its month.
        m_id = svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1), complemento());
    }
    void TearDown() override
    {
        EXPECT_TRUE(erros.isEmpty()) << erros.join(u'\n').toStdString();
        setErrorHandler(std::move(handlerAnterior));
        ui::instalarInteracao(std::move(anterior));
        // Clears whatever search answerer a test installed, so the next test does not reuse
        // lambdas that captured its locals.
        instalarPesquisador({});
        ServiceTest::TearDown();
    }
    static void foto(QWidget *w, const QString &nome)
    {
        // A form photographed inside its active callback gets the fotoTirada property and is not
        // grabbed a second time.
        if (w->property("fotoTirada").toBool())
            return;
        const QString dir = QStringLiteral(REINF_BINARY_DIR "/screens");
        QDir().mkpath(dir);
        QApplication::processEvents();
        // Saved as REINF_BINARY_DIR/screens/<nome>.png, and the screens folder is created first if
        // it does not exist.
        EXPECT_TRUE(w->grab().save(dir + u'/' + nome + QStringLiteral(".png"))) << nome.toStdString();
    }
    // Pictures are only taken on the SQLite run, so each picture is written once and not once per
    // backend.
    bool sqlite() const { return GetParam() == reinf::test::Backend::Sqlite; }
    // Types `texto` into a field as a user would: focus in, text, focus out to the next one.
    static void digitar(TF_ApuracaoReinfDetalhesRetencao &f, const char *campo, const QString &texto)
    {
        // The field is focused and events are processed before the text is set, so focus-in
        // handlers run first. Moving the focus to B_Grava then fires the field's exit check, and
        // the processEvents after it lets that check run.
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
        // Every question the script recorded, answered or not. Tests slice it from a count taken
        // earlier to get only their own warnings.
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

// One field of a dialog to type: the field's object name and the UTF-8 text for it.
struct Digitado {
    const char *campo;
    const char *texto;
};

struct CasoDialogo {
    const char *nome;
    Grade grade;
    std::vector<Digitado> digitados;
    // Tested with *aviso == 0: an empty string means the case expects the row to be stored with no
    // warning at all.
    const char *aviso;   // the first warning shown; empty: the row is saved
};

// A valid R-4040 row. A net value of 65,00 and income tax of 35,00 give a base of 100,00, which
// the first case checks as 65,00 ÷ 0,65.
const std::vector<Digitado> kBom4040 = {
    {"Edit_CodigoEmpresa", "1"}, {"Edit_CodigoNaturezaRendimento", "19009"}, {"Edt_DataRecebimento", "05/01/2024"},
    {"Edt_ValorLiquido", "65,00"}, {"Edit_ValorIR", "35,00"}, {"Memo_DescricaoPagamento", "BRINDES"}};
// A valid R-4080 row: company 2, paying source 501, nature 20010 of group 20, and a gross value
// and base both of 1.000,00.
const std::vector<Digitado> kBom4080 = {
    {"Edit_CodigoEmpresa", "2"}, {"Edit_CodigoEntidade", "501"}, {"Edit_CodigoNaturezaRendimento", "20010"},
    {"Edt_DataRecebimento", "31/01/2024"}, {"Edt_ValorBruto", "1.000,00"}, {"Edit_ValorBaseIR", "1.000,00"},
    {"Edit_ValorIR", "15,00"}};

// Returns a copy of base in which each swap replaces the text of every entry with the same field
// name. A field not found is appended at the end: {"edtDataEncerramento", "31/12/2023"} is not in
// kBom4040, so it is typed last.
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
    // Each case is a whole row with one field changed. The warning expected is the first one the
    // dialog shows, whether it comes from the field's exit check or from saving.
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
        // The stored row count before the case. A saved case must add exactly one row, and a
        // refused one none.
        const qint64 antes = service::Lancamentos(db()).linhas(c.grade, m_id).size();
        // The number of questions seen so far, so that only this case's warnings are compared
        // below.
        const qsizetype perguntas = roteiro->perguntas().size();
        ConjuntoLancamentos conjunto(db(), c.grade);
        conjunto.abrir(m_id);
        // The R-4040 and R-4080 dialogs share the retention base class, which is what digitar and
        // the checks below use.
        std::unique_ptr<TF_ApuracaoReinfDetalhesRetencao> f;
        if (c.grade == Grade::R4040)
            f = std::make_unique<TF_ApuracaoReinfDetalhesR4040>(nullptr, conjunto);
        else
            f = std::make_unique<TF_ApuracaoReinfDetalhesR4080>(nullptr, conjunto);
        QString fundo, nome;
        // The callback is registered before NovoRegistro, which is the call that brings the dialog
        // up with a new row on the set.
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
            // A refused row leaves the set in insert or edit. It is cancelled here so that closing
            // the dialog does not raise a save question the script has no answer for.
            if (ds.state() == data::DataSetState::Insert || ds.state() == data::DataSetState::Edit)
                ds.cancel();
            f->close();
        });
        // Returns once the callback has closed the dialog, so the counts and warnings below
        // already reflect the save or the refusal.
        f->NovoRegistro(conjunto.ds());
        const qint64 depois = service::Lancamentos(db()).linhas(c.grade, m_id).size();
        const QStringList vistos = avisos().mid(perguntas);
        if (*c.aviso == 0) {
            EXPECT_EQ(depois, antes + 1);
            EXPECT_TRUE(vistos.isEmpty()) << vistos.join(u'\n').toStdString();
            EXPECT_FALSE(nome.isEmpty()) << "the company's name is shown";
            if (c.grade == Grade::R4040) {
                // The base for a net value of 65,00 is 65,00 ÷ (1 − 0,35) = 100,00.
                EXPECT_EQ(fundo, "100,00") << "65,00 ÷ 0.65";
            }
        } else {
            EXPECT_EQ(depois, antes);
            ASSERT_FALSE(vistos.isEmpty());
            // Only the first warning is compared, because one bad field can raise later warnings
            // too.
            EXPECT_EQ(vistos.front(), QString::fromUtf8(c.aviso));
        }
    }
}

TEST_P(EditoresTest, SearchesOfferTheAssessedFirmAndTheKindsNatures)
{
    std::vector<PedidoPesquisa> pedidos;
    // Each search request is recorded and answered with nullopt, as a cancelled search, so the
    // fields stay empty and the dialog can be cancelled.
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
    // Only companies 1 and 2 belong to the assessed firm, so the company search must leave out the
    // others.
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
    // The assessment is computed, seeded with demo entries and closed, so that events exist for
    // the viewer to list.
    svc().apurar(m_id, service::TipoApuracao::Todos);
    database::seedDemoEntries(db(), m_id);
    svc().fechar(m_id);
    // One R-4040 event processing with a long name, its XML sent and a return that is no XML.
    const qint64 ev = contar("select min(id_reinf_evento) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                             " and tipo_evento = 'R4040'",
                             {{"id", m_id}});
    ASSERT_GT(ev, 0);
    const QString envio = QStringLiteral("<Reinf><evtBenefNId id=\"ID1\"><ideEvento/></evtBenefNId></Reinf>");
    // The return is cut off on purpose and is not well-formed XML. The viewer must still show it
    // and save it unchanged.
    const QString retorno = QStringLiteral("<retornoEvento><dscResp>sem fim");
    // situacao_rfb 'P' is what the viewer shows as "Em Processamento" below.
    db().execute("update pelix_fis.reinf_evento set situacao_rfb = 'P', xml_envio = :e, xml_retorno = :r,"
                 " mensagem = :m where id_reinf_evento = :ev",
                 {{"e", envio}, {"r", retorno}, {"m", QStringLiteral("MS0030 - valor divergente")}, {"ev", ev}});

    // Per event kind: the expected window title, and whether the NOME and DOCUMENTO columns are
    // visible. R-1050 gets the generic title and an empty list.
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
        // The ! turns "hidden" into "shown", so this compares the column's visibility with the
        // table's nome flag.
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
    ASSERT_TRUE(cds.locate("ID_REINF_EVENTO", ev));
    EXPECT_EQ(cds.field("SITUACAO").asString(), "Em Processamento");
    EXPECT_EQ(cds.field("MENSAGEM").asString(), "MS0030 - valor divergente");
    // Both XML button columns show the first 20 characters of their XML.
    EXPECT_EQ(cds.field("BOTA_XML_ENVIO").asString(), envio.left(20));
    EXPECT_EQ(cds.field("BOTA_XML_RETORNO").asString(), retorno.left(20));
    EXPECT_LE(cds.field("NOME").asString().size(), 20);
    {
        grid::GridView *g = v.cxGrid1->view();
        const int coluna = v.cxGrid1->columnIndex("SITUACAO");
        // The SITUACAO column must be wider than the longest situation text plus 8 pixels, so the
        // text is never cut.
        EXPECT_GT(g->columnWidth(coluna), g->fontMetrics().horizontalAdvance(QStringLiteral("Em Processamento")) + 8)
            << "the longest situation is shown whole";
    }
    EXPECT_FALSE(cds.field("NOME").asString().isEmpty());
    if (sqlite())
        foto(&v, QStringLiteral("TF_ReinfRetorno-r4040"));

    // "Visualizar" twice writes the same reinf.txt and opens it; "Salvar" writes the chosen file;
    // "Cancelar" does nothing.
    const QString temp = QDir(m_tmp.path()).filePath(QStringLiteral("reinf.txt"));
    // Each answer is scripted just before its click. "No" to the question makes the button view
    // the XML, and the file is opened through the script, which records it in abertos.
    roteiro->responde(ui::mrNo, QStringLiteral("XML Retorno Reinf"));
    v.grdDetalhesDBTableView1XML_RETORNOPropertiesButtonClick();
    roteiro->responde(ui::mrNo, QStringLiteral("XML Envio Reinf"));
    v.grdDetalhesDBTableView1XML_ENVIOPropertiesButtonClick();
    QFile f(temp);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), envio) << "the second view replaced the first";
    // Both views opened the same path, and the file now holds the send XML written by the second
    // view.
    EXPECT_EQ(roteiro->abertos(), (QStringList{temp, temp}));
    const QString salvo = QDir(m_tmp.path()).filePath(QStringLiteral("retorno.xml"));
    // "Yes" saves instead of viewing, and escolheArquivo supplies the file the save dialog would
    // return.
    roteiro->responde(ui::mrYes, QStringLiteral("XML Retorno Reinf")).escolheArquivo(salvo);
    v.grdDetalhesDBTableView1XML_RETORNOPropertiesButtonClick();
    QFile s(salvo);
    ASSERT_TRUE(s.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(s.readAll()), retorno);
    // The save dialog's title is recorded as the last question, after the Yes/No question.
    EXPECT_EQ(roteiro->perguntas().back().texto, "Salvar XML Retorno Reinf");
    // "OK" corresponds to neither Yes nor No, so the click neither views nor saves, and abertos
    // stays at two.
    roteiro->responde(ui::mrOk);
    v.grdDetalhesDBTableView1XML_ENVIOPropertiesButtonClick();
    EXPECT_EQ(roteiro->abertos().size(), 2);
    // Every answer scripted in this test has been consumed by a question.
    EXPECT_TRUE(roteiro->roteiroCumprido());

    // The R-4080 event never sent: "VAZIO" in both XML columns, whose buttons ask nothing.
    TF_ReinfRetorno r4080(nullptr, db(), m_id, engine::teR4080);
    r4080.show();
    QApplication::processEvents();
    ASSERT_EQ(r4080.cdsRetorno()->recordCount(), 1);
    EXPECT_EQ(r4080.cdsRetorno()->field("BOTA_XML_ENVIO").asString(), "VAZIO");
    EXPECT_EQ(r4080.cdsRetorno()->field("BOTA_XML_RETORNO").asString(), "VAZIO");
    EXPECT_EQ(r4080.cdsRetorno()->field("SITUACAO").asString(), "Com Erro");
    // Both columns of an event never sent show "VAZIO", and clicking their buttons raises no
    // question at all.
    const size_t antes = roteiro->perguntas().size();
    r4080.grdDetalhesDBTableView1XML_ENVIOPropertiesButtonClick();
    r4080.grdDetalhesDBTableView1XML_RETORNOPropertiesButtonClick();
    EXPECT_EQ(roteiro->perguntas().size(), antes);

    // An R-2010 event whose return names its second invoice, then an occurrence of none: one
    // line per invoice named, the document the invoice's number; the buttons give the whole XML.
    const qint64 ev2010 = contar("select min(id_reinf_evento) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                 " and tipo_evento = 'R2010'",
                                 {{"id", m_id}});
    ASSERT_GT(ev2010, 0);
    const QString envio2010 = QStringLiteral("<Reinf><evtServTom><nfs><numDocto>501</numDocto></nfs>"
                                             "<nfs><numDocto>777</numDocto></nfs></evtServTom></Reinf>");
    // The first occurrence is located at nfs[2], the second invoice, whose numDocto is 777. The
    // second occurrence has no location, so its line has an empty document.
    const QString retorno2010 = QStringLiteral(
        "<retornoEvento><ocorrencias><localErroAviso>/Reinf/evtServTom/infoServTom/ideEstabObra/idePrestServ/nfs[2]/infoTpServ"
        "</localErroAviso><dscResp>valor divergente</dscResp></ocorrencias>"
        "<ocorrencias><dscResp>prestador inativo</dscResp></ocorrencias></retornoEvento>");
    db().execute("update pelix_fis.reinf_evento set situacao_rfb = 'NE', xml_envio = :e, xml_retorno = :r"
                 " where id_reinf_evento = :ev",
                 {{"e", envio2010}, {"r", retorno2010}, {"ev", ev2010}});
    TF_ReinfRetorno r2010(nullptr, db(), m_id, engine::teR2010);
    // The window gets a fixed size before it is shown, so the picture taken of it below always has
    // the same size.
    r2010.resize(1092, 425);
    r2010.show();
    QApplication::processEvents();
    data::DataSet &l2010 = *r2010.cdsRetorno();
    QStringList vistas;
    // Only the lines of this event are collected, each formatted as
    // document|message|situation|first 20 characters of the send XML; 'NE' is shown as "Com Erro".
    for (l2010.first(); !l2010.eof(); l2010.next())
        if (l2010.field("ID_REINF_EVENTO").asInt64() == ev2010)
            vistas << l2010.field("DOCUMENTO").asString() + u'|' + l2010.field("MENSAGEM").asString() + u'|' +
                          l2010.field("SITUACAO").asString() + u'|' + l2010.field("BOTA_XML_ENVIO").asString();
    EXPECT_EQ(vistas, (QStringList{QStringLiteral("777|1 - valor divergente|Com Erro|") + envio2010.left(20),
                                   QStringLiteral("|1 - prestador inativo|Com Erro|") + envio2010.left(20)}));
    EXPECT_FALSE(l2010.field("NOME").asString().isEmpty()) << "the supplier's name";
    // The send button acts on the current row, so the cursor is moved onto the R-2010 event first.
    ASSERT_TRUE(l2010.locate("ID_REINF_EVENTO", ev2010));
    roteiro->responde(ui::mrNo, QStringLiteral("XML Envio Reinf"));
    r2010.grdDetalhesDBTableView1XML_ENVIOPropertiesButtonClick();
    QFile f2010(temp);
    ASSERT_TRUE(f2010.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f2010.readAll()), envio2010);
    if (sqlite())
        foto(&r2010, QStringLiteral("TF_ReinfRetorno-r2010"));
    EXPECT_TRUE(roteiro->roteiroCumprido());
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
    // The answers are given in search order: the first search is cancelled, the second takes the
    // judicial suspension and the third the definitive one. Any search after these is answered as
    // cancelled.
    std::vector<std::optional<QVariant>> escolhas = {std::nullopt, QVariant(demo().suspensaoLiminar),
                                                     QVariant(demo().suspensaoDefinitiva)};
    size_t pesquisa = 0;
    instalarPesquisador([&](const PedidoPesquisa &) { return pesquisa < escolhas.size() ? escolhas[pesquisa++] : std::nullopt; });
    QStringList fotos;
    QString somaFooter, nomeEmpresa;
    // -1 shows that the inner callback never ran, as opposed to a real count.
    qint64 processosAntesDoZero = -1;

    quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR2050"), [&](QWidget *estab) {
        // "12a" and "3" are refused with the first two expected warnings, and "2", the branch, is
        // accepted. The same field is retyped each time.
        digitarEm(estab, "edtEmpresa", "12a");
        digitarEm(estab, "edtEmpresa", "3");
        digitarEm(estab, "edtEmpresa", "2");
        nomeEmpresa = editDe(estab, "txtEmpresa")->text();
        digitarEm(estab, "edtContribPrevidenciaria", "10,00");
        digitarEm(estab, "edtContribGILRAT", "1,00");
        digitarEm(estab, "edtContribSENAR", "2,00");

        quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR2050Detalhes"), [&](QWidget *w) {
            auto *com = static_cast<TF_ApuracaoReinfDetalhesR2050Detalhes *>(w);
            for (QLabel *l : com->findChildren<QLabel *>()) {
                if (l->text() == QStringLiteral("Ind. de Comercialização")) {
                    // The label's right edge plus a 2-pixel margin must end before the field
                    // starts.
                    EXPECT_LT(l->geometry().right() + 2, editDe(com, "edtIndicador")->geometry().left())
                        << "the label keeps off its field";
                }
            }
            // Indicator 77 raises the commercialisation-indicator warning before the valid 1 is
            // typed.
            digitarEm(com, "edtIndicador", "77");
            digitarEm(com, "edtIndicador", "1");
            digitarEm(com, "edtValorComercializacao", "1.000,00");
            data::DataSet &p = com->qry2050Processos().ds();
            // The first search is cancelled: no row; the second takes the judicial suspension.
            clicar(com, "btnAdicionarComercializacao");
            EXPECT_EQ(p.recordCount(), 0) << "a cancelled search leaves no row";
            clicar(com, "btnAdicionarComercializacao");
            // The value is set by hand on the row of the judicial suspension and is read back
            // later as -100 cents.
            p.field("VALOR_CONTRIB_SUSPENSA").setValue("-1.00");
            // The third row with only zeros is refused and dropped.
            clicar(com, "btnAdicionarComercializacao");
            // Counted after the third add, when one process row is expected in the table and the
            // all-zero row is not.
            processosAntesDoZero = contar("select count(*) from pelix_fis.reinf_2050_processo");
            // Saving raises the warning about the suspended values, and the zero row is dropped
            // before the commercialisation is saved.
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
        // The footer of the gross-revenue column sums the one commercialisation of 1.000,00.
        somaFooter = f->grdTipo->footerText(f->grdTipo->columnIndex("VALOR_RECEITA_BRUTA"));
        if (sqlite())
            foto(estab, QStringLiteral("TF_ApuracaoReinfDetalhesR2050"));
        clicar(estab, "B_Grava");
    });
    abrirEditorR2050(nullptr, db(), m_id);

    // Every question of the run in order: the two company warnings, the indicator warning and the
    // suspended-values warning, and no others.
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
    // The -1.00 set on the process row reached the stored row as -100 cents.
    EXPECT_EQ(data::Field({}, e.value("VALOR_CONTRIB_SUSPENSA")).asMoney(), Money::fromCents(-100));

    // Without the may-alter flag no commercialisation is saved.
    const qint64 estab = data::variantToInt64(e.value("ID_REINF_2050"));
    const qsizetype antes = avisos().size();
    quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR2050"), [&](QWidget *w) {
        quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR2050Detalhes"), [&](QWidget *com) {
            digitarEm(com, "edtIndicador", "1");
            digitarEm(com, "edtValorComercializacao", "5,00");
            clicar(com, "B_Grava");
            // The child's set is cancelled before closing, so that closing asks nothing the script
            // cannot answer.
            static_cast<TF_ApuracaoReinfDetalhesR2050Detalhes *>(com)->MainTable->cancel();
            com->close();
        });
        clicar(w, "btnAdicionarComercializacao");
        w->close();
    });
    // Opened with false, the flag that allows changes. Saving the commercialisation then shows the
    // "already sent" warning, and the count stays at one.
    abrirEditorR2050(nullptr, db(), m_id, estab, false);
    EXPECT_EQ(avisos().mid(antes), QStringList{"Não é permitido alterar registros que já foram enviados a Receita"})
        << avisos().mid(antes).join(u'|').toStdString();
    EXPECT_EQ(contar("select count(*) from pelix_fis.reinf_2050_comercializacao"), 1);
}


// Sets a cell of the current row as the grid's editor would.
void celula(data::DataSet &ds, const char *campo, const QVariant &valor)
{
    // A row in browse mode is put into edit first. In insert or edit the value is set directly, as
    // the grid's editor does.
    if (ds.state() == data::DataSetState::Browse)
        ds.edit();
    ds.field(QLatin1String(campo)).setValue(valor);
}

TEST_P(EditoresTest, R2060EstablishmentWithActivityAdjustmentsAndProcessesTypedThroughTheEditors)
{
    // Searches in order: reason cancelled, reason 6 twice, reason 6 for the row without a
    // description, then the processes: a judicial suspension, the entry without suspension (92).
    std::vector<std::optional<QVariant>> escolhas = {std::nullopt, QVariant(6), QVariant(6), QVariant(6),
                                                     QVariant(demo().suspensaoLiminar), QVariant(demo().suspensaoSem)};
    size_t pesquisa = 0;
    QStringList titulos;
    // Each search title is recorded, so the test can check that the first search opened is the
    // reasons search, "Ajustes".
    instalarPesquisador([&](const PedidoPesquisa &p) {
        titulos << p.titulo;
        return pesquisa < escolhas.size() ? escolhas[pesquisa++] : std::nullopt;
    });
    QString tipoInscricao, dataAjuste, rodapeBase, rodapeSuspensa, rodapeProcessos;
    bool comboHabilitado = true;
    qsizetype ajustesAposCancelar = -1;
    service::Registro atividade;

    quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR2060"), [&](QWidget *w) {
        auto *estab = static_cast<TF_ApuracaoReinfDetalhesR2060 *>(w);
        tipoInscricao = estab->cmbTipoInscricao->currentText();
        // The registration-type combo is expected to show CNPJ and to be disabled.
        comboHabilitado = estab->cmbTipoInscricao->isEnabled();
        digitarEm(estab, "edtEmpresa", "3");
        digitarEm(estab, "edtEmpresa", "2");

        quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR2060Detalhes"), [&](QWidget *a) {
            auto *ativ = static_cast<TF_ApuracaoReinfDetalhesR2060Detalhes *>(a);
            // Each empty field refused in turn; the activity stays in edit.
            clicar(ativ, "B_Grava");
            digitarEm(ativ, "edtAtividadeEconomica", "12345678");
            clicar(ativ, "B_Grava");
            digitarEm(ativ, "edtReceitaAtividade", "1.000,00");
            clicar(ativ, "B_Grava");
            digitarEm(ativ, "edtValorCPRB", "45,00");

            data::DataSet &j = ativ->qry2060Ajustes().ds();
            clicar(ativ, "btnAdicionarComercializacao");
            // The first add was answered as cancelled, so no adjustment row may exist yet.
            ajustesAposCancelar = j.recordCount();
            clicar(ativ, "btnAdicionarComercializacao");
            // A new adjustment is dated with the assessment's month, "2024-01".
            dataAjuste = j.field("DATA_AJUSTE").asString();
            celula(j, "TIPO_AJUSTE", 1);
            celula(j, "VALOR_AJUSTE", 100);
            celula(j, "DESCRICAO_AJUSTE", "ACRESCIMO DE RECEITA");
            clicar(ativ, "btnAdicionarComercializacao");
            celula(j, "TIPO_AJUSTE", 0);
            celula(j, "VALOR_AJUSTE", 40);
            celula(j, "DESCRICAO_AJUSTE", "EXCLUSAO DE RECEITA");
            // A third adjustment without a description, pending while a process row is edited.
            clicar(ativ, "btnAdicionarComercializacao");
            celula(j, "TIPO_AJUSTE", 0);
            celula(j, "VALOR_AJUSTE", 7);

            data::DataSet &p = ativ->qry2060Processos().ds();
            // Each SpeedButton2 click searches for a process: first the judicial suspension,
            // valued 10, then the entry without suspension, valued 5.
            clicar(ativ, "SpeedButton2");
            celula(p, "VALOR_CONTRIBUICAO_SUSPENSA", 10);
            clicar(ativ, "SpeedButton2");
            celula(p, "VALOR_CONTRIBUICAO_SUSPENSA", 5);
            // The third adjustment, with no description, raises the description warning and is
            // dropped, while both process rows are kept.
            clicar(ativ, "B_Grava");   // the process row is kept, the adjustment dropped
            QApplication::processEvents();
            // The process grid's footer sums both rows, 10 + 5, and shows "R$15,00".
            rodapeProcessos = ativ->grdProcesso->footerText(ativ->grdProcesso->columnIndex("VALOR_CONTRIBUICAO_SUSPENSA"));
            if (sqlite())
                foto(ativ, QStringLiteral("TF_ApuracaoReinfDetalhesR2060Detalhes"));
            clicar(ativ, "B_Grava");
        });
        clicar(estab, "btnAdicionarAtividade");
        data::DataSet &t = estab->qry2060Atividade().ds();
        // A snapshot of the activity row as the establishment form holds it once the child form
        // has saved and closed.
        atividade = estab->qry2060Atividade().registro();
        rodapeBase = estab->grdTipo->footerText(estab->grdTipo->columnIndex("BASE_CALCULO_CPRB"));
        rodapeSuspensa = estab->grdTipo->footerText(estab->grdTipo->columnIndex("VALOR_CONTRIBUICAO_SUSPENSA"));
        EXPECT_EQ(t.recordCount(), 1);
        if (sqlite())
            foto(estab, QStringLiteral("TF_ApuracaoReinfDetalhesR2060"));
        clicar(estab, "B_Grava");
    });
    abrirEditorR2060(nullptr, db(), m_id);

    EXPECT_EQ(tipoInscricao, "CNPJ");
    EXPECT_FALSE(comboHabilitado);
    EXPECT_EQ(avisos(), (QStringList{"Não foi encontrada a empresa informada!",
                                     "Não foi informado o código de atividade economica",
                                     "Não foi informado o valor da receita da atividade", "Não foi informado o valor da CPRB",
                                     "Não foi informado a descrição resumida do ajuste de suspensão"}))
        << avisos().join(u'|').toStdString();
    EXPECT_EQ(titulos.front(), "Ajustes");
    EXPECT_EQ(ajustesAposCancelar, 0) << "a cancelled reason search leaves no row";
    EXPECT_EQ(dataAjuste, "2024-01");
    // Exclusions 40, additions 100, base 1 060; the entry without suspension stays out of the
    // activity's suspended total but not out of the process grid's footer.
    const auto dinheiro = [&](const char *c) { return data::Field({}, atividade.value(QLatin1String(c))).asMoney(); };
    EXPECT_EQ(dinheiro("VALOR_AJUSTE_EXCLUSOES"), Money::fromCents(4000));
    EXPECT_EQ(dinheiro("VALOR_AJUSTE_ADICOES"), Money::fromCents(10000));
    EXPECT_EQ(dinheiro("BASE_CALCULO_CPRB"), Money::fromCents(106000));
    EXPECT_EQ(dinheiro("VALOR_CONTRIBUICAO_SUSPENSA"), Money::fromCents(1000));
    EXPECT_EQ(rodapeBase, "R$1.060,00");
    EXPECT_EQ(rodapeSuspensa, "R$10,00");
    EXPECT_EQ(rodapeProcessos, "R$15,00");
    EXPECT_EQ(contar("select count(*) from pelix_fis.reinf_2060 where codigo_empresa = 2 and tipo_inscricao = 1"), 1);
    EXPECT_EQ(contar("select count(*) from pelix_fis.reinf_2060_ajuste where data_ajuste = '2024-01'"), 2);
    EXPECT_EQ(contar("select count(*) from pelix_fis.reinf_2060_processo"), 2);

    // Removing the activity asks first: No keeps it, Yes deletes it with its children.
    const qint64 estab = data::variantToInt64(service::Lancamentos(db()).linhas(Grade::R2060, m_id).front().value("ID_REINF_2060"));
    // Two answers are queued: the first removal is answered "No" and keeps the activity, the
    // second "Yes" deletes it together with its adjustments and processes.
    roteiro->responde(ui::mrNo).responde(ui::mrYes);
    qint64 depoisDoNao = -1;
    quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR2060"), [&](QWidget *w) {
        clicar(w, "btnRemoverAtividade");
        depoisDoNao = contar("select count(*) from pelix_fis.reinf_2060_atividade");
        clicar(w, "btnRemoverAtividade");
        EXPECT_TRUE(static_cast<TF_ApuracaoReinfDetalhesR2060 *>(w)->qry2060Atividade().ds().isEmpty());
        // With no activity left, removing asks nothing, so roteiroCumprido below holds only if
        // exactly the two queued answers were used.
        clicar(w, "btnRemoverAtividade");   // nothing left: nothing asked
        clicar(w, "B_Grava");
    });
    abrirEditorR2060(nullptr, db(), m_id, estab);
    EXPECT_TRUE(roteiro->roteiroCumprido());
    EXPECT_EQ(depoisDoNao, 1);
    EXPECT_EQ(contar("select count(*) from pelix_fis.reinf_2060_atividade"), 0);
    EXPECT_EQ(contar("select count(*) from pelix_fis.reinf_2060_ajuste"), 0);
    EXPECT_EQ(contar("select count(*) from pelix_fis.reinf_2060_processo"), 0);
}


// The road of the typed rows: R-2050 and R-2060 through their editors, R-4040 and R-4080 through
// their dialogs, closed and sent to the sandbox until decided; the viewer of each kind lists
// exactly the kind's events the authority did not accept (the R-4080 with its tax over its
// base), with their messages and XML.
TEST_P(EditoresTest, TypedRowsGoToTheSandboxAndTheirReturnsShowInTheViewer)
{
    m_sandbox = std::make_unique<service::test::Sandbox>();
    m_sandbox->usar();
    svc().apurar(m_id, service::TipoApuracao::Todos);
    // Empty, so every R-2050 search is answered as cancelled.
    std::vector<std::optional<QVariant>> escolhas;
    size_t pesquisa = 0;
    instalarPesquisador([&](const PedidoPesquisa &) { return pesquisa < escolhas.size() ? escolhas[pesquisa++] : std::nullopt; });

    // R-2050: the branch sells 1 000,00 of its production.
    quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR2050"), [&](QWidget *estab) {
        digitarEm(estab, "edtEmpresa", "2");
        digitarEm(estab, "edtContribPrevidenciaria", "12,00");
        digitarEm(estab, "edtContribGILRAT", "1,00");
        digitarEm(estab, "edtContribSENAR", "2,00");
        quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR2050Detalhes"), [&](QWidget *com) {
            digitarEm(com, "edtIndicador", "1");
            digitarEm(com, "edtValorComercializacao", "1.000,00");
            clicar(com, "B_Grava");
        });
        clicar(estab, "btnAdicionarComercializacao");
        clicar(estab, "B_Grava");
    });
    abrirEditorR2050(nullptr, db(), m_id);

    // R-2060: the head office's activity with one adjustment and one suspension.
    escolhas = {QVariant(6), QVariant(demo().suspensaoLiminar)};
    pesquisa = 0;
    quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR2060"), [&](QWidget *estab) {
        digitarEm(estab, "edtEmpresa", "1");
        quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR2060Detalhes"), [&](QWidget *a) {
            auto *ativ = static_cast<TF_ApuracaoReinfDetalhesR2060Detalhes *>(a);
            digitarEm(ativ, "edtAtividadeEconomica", "00000001");
            digitarEm(ativ, "edtReceitaAtividade", "10.000,00");
            digitarEm(ativ, "edtValorCPRB", "450,00");
            clicar(ativ, "btnAdicionarComercializacao");
            celula(ativ->qry2060Ajustes().ds(), "TIPO_AJUSTE", 0);
            celula(ativ->qry2060Ajustes().ds(), "VALOR_AJUSTE", 100);
            celula(ativ->qry2060Ajustes().ds(), "DESCRICAO_AJUSTE", "VENDAS CANCELADAS");
            clicar(ativ, "SpeedButton2");
            celula(ativ->qry2060Processos().ds(), "VALOR_CONTRIBUICAO_SUSPENSA", 20);
            clicar(ativ, "B_Grava");
        });
        clicar(estab, "btnAdicionarAtividade");
        clicar(estab, "B_Grava");
    });
    abrirEditorR2060(nullptr, db(), m_id);

    // R-4040 and R-4080 through their dialogs.
    const auto dialogo = [&](Grade grade, const std::vector<Digitado> &digitados) {
        ConjuntoLancamentos conjunto(db(), grade);
        conjunto.abrir(m_id);
        std::unique_ptr<TF_ApuracaoReinfDetalhesRetencao> f;
        if (grade == Grade::R4040)
            f = std::make_unique<TF_ApuracaoReinfDetalhesR4040>(nullptr, conjunto);
        else
            f = std::make_unique<TF_ApuracaoReinfDetalhesR4080>(nullptr, conjunto);
        quandoAtivo(f->objectName(), [&](QWidget *) {
            for (const Digitado &d : digitados)
                digitar(*f, d.campo, QString::fromUtf8(d.texto));
            clicar(f.get(), "B_Grava");
        });
        f->NovoRegistro(conjunto.ds());
    };
    dialogo(Grade::R4040, kBom4040);
    // Income tax over its base: the dialog lets it through, the authority refuses it.
    dialogo(Grade::R4080, com(kBom4080, {{"Edit_ValorIR", "1.500,00"}}));
    EXPECT_TRUE(avisos().isEmpty()) << avisos().join(u'|').toStdString();
    // Each typed grade stored exactly one row for this assessment.
    for (const char *t : {"reinf_2050", "reinf_2060", "reinf_4040", "reinf_4080"})
        EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.%1 where id_reinf_apuracao = :a").arg(QLatin1String(t)),
                         {{"a", m_id}}),
                  1)
            << t;

    svc().fechar(m_id);
    // The refused R-4080 holds its closing back: a few sends, each followed until decided.
    int envios = 0;
    // At most 60 turns. While events are processing or the situation is "PR", every event is
    // consulted, with a 50 ms wait after the first turn. At "FE" it sends again, and the fourth
    // time "FE" is seen the loop stops, so there are at most 3 sends.
    for (int i = 0; i < 60 && situacao(m_id) != QLatin1String("EV"); ++i) {
        if (svc().emProcessamento(m_id) > 0 || situacao(m_id) == QLatin1String("PR")) {
            if (i > 0)
                QThread::msleep(50);
            svc().consultarTudo(m_id);
        } else if (situacao(m_id) == QLatin1String("FE")) {
            if (envios++ == 3)
                break;
            svc().enviar(m_id);
        }
    }
    verificarVerdade(m_id);

    const struct {
        engine::EnumTipoEvento tipo;
        const char *codigo;
    } tipos[] = {{engine::teR2050, "R2050"}, {engine::teR2060, "R2060"}, {engine::teR4040, "R4040"}, {engine::teR4080, "R4080"}};
    for (const auto &t : tipos) {
        SCOPED_TRACE(t.codigo);
        // Each kind must have exactly one event with a send XML, and the viewer must list as many
        // rows as the kind has events not accepted ('A').
        const qint64 enviados = contar("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :a"
                                       " and tipo_evento = :t and xml_envio is not null",
                                       {{"a", m_id}, {"t", QString::fromLatin1(t.codigo)}});
        EXPECT_EQ(enviados, 1) << "the typed row's event was sent";
        const qint64 naoAceitos = contar("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :a"
                                         " and tipo_evento = :t and situacao_rfb <> 'A'",
                                         {{"a", m_id}, {"t", QString::fromLatin1(t.codigo)}});
        TF_ReinfRetorno v(nullptr, db(), m_id, t.tipo);
        v.show();
        QApplication::processEvents();
        data::DataSet &cds = *v.cdsRetorno();
        EXPECT_EQ(cds.recordCount(), naoAceitos);
        for (cds.first(); !cds.eof(); cds.next()) {
            EXPECT_FALSE(cds.field("MENSAGEM").asString().isEmpty());
            EXPECT_NE(cds.field("BOTA_XML_ENVIO").asString(), "VAZIO");
            EXPECT_NE(cds.field("BOTA_XML_RETORNO").asString(), "VAZIO");
        }
        if (t.tipo == engine::teR4080) {
            ASSERT_EQ(cds.recordCount(), 1);
            cds.first();
            EXPECT_EQ(cds.field("SITUACAO").asString(), "Com Erro");
            // The refusal of the R-4080 names the income-tax field, vlrIR.
            EXPECT_TRUE(cds.field("MENSAGEM").asString().contains(QStringLiteral("vlrIR"))) << cds.field("MENSAGEM").asString().toStdString();
        }
        if (sqlite() && naoAceitos > 0)
            foto(&v, QStringLiteral("TF_ReinfRetorno-%1").arg(QString::fromLatin1(t.codigo).toLower()));
        v.close();
    }
    // Every other typed row is accepted.
    EXPECT_EQ(contar("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :a and situacao_rfb = 'A'"
                     " and tipo_evento in ('R2050', 'R2060', 'R4040')",
                     {{"a", m_id}}),
              3)
        << retrato(m_id).join(u'\n').toStdString();
}


// Seeded random typing and clicking on whatever modal window of the editors, dialogs and viewer
// is active (the child editors they open included), with every question and search answered at
// random: nothing may crash or reach the error guard. Then every window is closed.
TEST_P(EditoresTest, MonkeyNeverCrashesTheEditorsDialogsOrViewer)
{
    svc().apurar(m_id, service::TipoApuracao::Todos);
    database::seedDemoEntries(db(), m_id);
    // Closed and reopened: the viewer has events to list and the editors may save.
    svc().fechar(m_id);
    svc().reabrir(m_id);
    // A fixed seed feeds both the script's random answers and rnd, so a failing run can be
    // repeated exactly.
    const unsigned seed = 20261217u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    roteiro->aleatorio(seed);
    std::mt19937 rnd(seed);
    // An invalid QVariant becomes nullopt, a cancelled search. The others are codes and
    // suspensions valid in the demo data, and -7.
    const QVariant respostas[] = {QVariant(), QVariant(1), QVariant(2), QVariant(6), QVariant(19009), QVariant(501),
                                  QVariant(demo().suspensaoLiminar), QVariant(demo().suspensaoSem), QVariant(-7)};
    instalarPesquisador([&](const PedidoPesquisa &) -> std::optional<QVariant> {
        const QVariant v = respostas[rnd() % std::size(respostas)];
        return v.isValid() ? std::optional<QVariant>(v) : std::nullopt;
    });
    const QString textos[] = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("12a"), QStringLiteral("-5"),
                              QStringLiteral("1.000,00"), QStringLiteral("31/01/2024"), QStringLiteral("99/99/9999"),
                              QStringLiteral("19009"), QStringLiteral("20010"), QString(), QStringLiteral("'; drop table x"),
                              QString(300, u'9')};
    int acoes = 0;
    // Leaves the typed field: its exit check runs as when the focus moves on.
    const auto sair = [](QWidget *w) {
        if (auto *d = qobject_cast<framework::TF_DetailGrid5 *>(w))
            runGuarded([d] { d->ExecutaOnExit(); });
        else if (QWidget *f = w->focusWidget())
            QTest::keyClick(f, Qt::Key_Tab);
    };
    // One random action on the active modal window; after `limite` actions, only closing. The
    // next step is queued first: an action may open a child window and run its modal loop.
    const int limite = 60;
    int geracao = 0;
    // Each step re-queues itself before acting: an action may open a child window whose modal loop
    // runs inside it, and the queued step then drives that child. A step whose generation is no
    // longer current does nothing, which ends the chain.
    std::function<void(int)> passo = [&](int g) {
        if (g != geracao)
            return;
        QTimer::singleShot(0, qApp, [&, g] { passo(g); });
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            return;
        // The active modal widget is the innermost window, so children are closed before their
        // parents. The close is tried again on every step until the window is gone.
        if (acoes >= limite) {
            // A field whose exit check refuses its text keeps its window open, as it should:
            // the user empties it first.
            for (QLineEdit *e : w->findChildren<QLineEdit *>())
                if (!e->isReadOnly() && e->window() == w)
                    e->clear();
            w->close();
            return;
        }
        // A new establishment gets a company of the firm first, so that its children open.
        if (QLineEdit *e = w->findChild<QLineEdit *>(QStringLiteral("edtEmpresa")); e && e->text().isEmpty() && rnd() % 2) {
            e->setFocus();
            QTest::keyClicks(e, QStringLiteral("1"));
            sair(w);
        }
        ++acoes;
        std::vector<QAbstractButton *> botoes;
        // Leaving ends the run: only the commands that keep the window open (saving may close it).
        for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->isEnabled() && b->objectName() != QLatin1String("B_Sair"))
                botoes.push_back(b);
        std::vector<QLineEdit *> edits;
        // e->window() == w keeps out the fields of any other window found among the children.
        for (QLineEdit *e : w->findChildren<QLineEdit *>())
            if (e->isVisible() && e->isEnabled() && !e->isReadOnly() && e->window() == w)
                edits.push_back(e);
        std::vector<grid::BandedGrid *> grades;
        for (grid::BandedGrid *gr : w->findChildren<grid::BandedGrid *>())
            if (gr->isVisible())
                grades.push_back(gr);
        // Four outcomes: 0 types into a field, 1 acts on a grid, and 2 and 3 click a button, so
        // clicking is twice as likely as each of the others.
        switch (rnd() % 4) {
        case 0:
            if (!edits.empty()) {
                QLineEdit *e = edits[rnd() % edits.size()];
                e->setFocus();
                QTest::keyClicks(e, textos[rnd() % std::size(textos)]);
                sair(w);
            }
            break;
        case 1:
            if (!grades.empty()) {
                grid::BandedGrid *gr = grades[rnd() % grades.size()];
                const int linhas = gr->dataSet()->recordCount();
                const int coluna = int(rnd() % unsigned(gr->view()->model()->columnCount()));
                if (linhas > 0) {
                    if (rnd() % 2)
                        emit gr->buttonClicked(int(rnd() % unsigned(linhas)), coluna);
                    else
                        emit gr->doubleClicked(int(rnd() % unsigned(linhas)));
                }
            }
            break;
        default:
            if (!botoes.empty())
                botoes[rnd() % botoes.size()]->click();
        }
    };
    // Each opener runs a modal window and returns once it is closed.
    const std::function<void()> janelas[] = {
        [&] { abrirEditorR2050(nullptr, db(), m_id); },
        [&] { abrirEditorR2060(nullptr, db(), m_id); },
        [&] { abrirEditorR4040(nullptr, db(), m_id); },
        [&] { abrirEditorR4080(nullptr, db(), m_id); },
        [&] { abrirRetornos(nullptr, db(), m_id, engine::teR4040); },
    };
    // Three rounds over five windows give 15 runs. Each run resets the action count and starts a
    // new generation, and the first step is queued before the window opens.
    for (int rodada = 0; rodada < 3; ++rodada) {
        for (const std::function<void()> &abrir : janelas) {
            acoes = 0;
            const int g = ++geracao;
            QTimer::singleShot(0, qApp, [&, g] { passo(g); });
            abrir();
            // Bumped once the window has returned, so any step still queued from this run finds
            // its generation stale and stops.
            ++geracao;
            QApplication::processEvents();
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        }
    }
    EXPECT_TRUE(roteiro->inesperadas().empty());
    // A text that is no number or date is refused by the field with the framework's own message
    // in the error form, as any typing mistake; anything else would be a fault.
    erros.removeIf([](const QString &e) {
        return e.endsWith(QStringLiteral("não é um valor válido.")) || e.endsWith(QStringLiteral("não é uma data válida."));
    });
}


// The editors and dialogs keep their own captions in Portuguese in every language; only the
// framework's buttons follow the host's language.
TEST_P(EditoresTest, OnlyTheFrameworksButtonsFollowTheLanguage)
{
    // The dispatcher is given to each form's translator, so setActiveLanguage switches all three
    // forms at once.
    i18n::LangDispatcher idioma;
    ConjuntoLancamentos estabelecimentos(db(), Grade::R2060);
    estabelecimentos.abrir(m_id);
    TF_ApuracaoReinfDetalhesR2060 r2060(nullptr, estabelecimentos);
    ConjuntoLancamentos atividades(db(), Grade::R2060Atividade);
    TF_ApuracaoReinfDetalhesR2060Detalhes atividade(nullptr, atividades);
    ConjuntoLancamentos retencoes(db(), Grade::R4080);
    retencoes.abrir(m_id);
    TF_ApuracaoReinfDetalhesR4080 r4080(nullptr, retencoes);
    for (framework::FormBase *f : std::initializer_list<framework::FormBase *>{&r2060, &atividade, &r4080})
        f->translator()->setDispatcher(&idioma);

    // Gives the text of a label or a button with that name, and "?" when the object is neither or
    // does not exist.
    const auto texto = [](QWidget *f, const char *nome) -> QString {
        QObject *o = f->findChild<QObject *>(QLatin1String(nome));
        if (auto *l = qobject_cast<QLabel *>(o))
            return l->text();
        if (auto *b = qobject_cast<QAbstractButton *>(o))
            return b->text();
        return QStringLiteral("?");
    };
    // With language 3 the framework's exit button reads "E&xit" while the forms' own captions stay
    // in Portuguese; language 2 gives "&Salir" and language 1 "&Sair".
    const struct {
        int lingua;
        QWidget *form;
        const char *componente;
        const char *esperado;
    } casos[] = {
        {3, &r2060, "B_Sair", "E&xit"},
        {3, &r2060, "lblTipoInscricao", "Tipo Inscrição"},
        {3, &r2060, "btnAdicionarAtividade", "Adicionar"},
        {3, &r4080, "lbl_Edit_CodigoEntidade", "Fonte Pagadora"},
        {2, &atividade, "B_Sair", "&Salir"},
        {2, &r4080, "lbl_Edit_CodigoEntidade", "Fonte Pagadora"},
        {1, &r2060, "B_Sair", "&Sair"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::Message() << c.lingua << " " << c.componente);
        idioma.setActiveLanguage(c.lingua);
        EXPECT_EQ(texto(c.form, c.componente), QString::fromUtf8(c.esperado));
    }
    if (sqlite()) {
        // Pictures are taken in language 3 for the two establishment forms and in language 2 for
        // the activity form.
        idioma.setActiveLanguage(3);
        foto(&r2060, QStringLiteral("TF_ApuracaoReinfDetalhesR2060-en"));
        foto(&r4080, QStringLiteral("TF_ApuracaoReinfDetalhesR4080-en"));
        idioma.setActiveLanguage(2);
        foto(&atividade, QStringLiteral("TF_ApuracaoReinfDetalhesR2060Detalhes-es"));
    }
}

} // namespace

// Runs every test in this file once for each database backend; sqlite() picks out the SQLite run
// for the pictures.
REINF_INSTANTIATE_BACKENDS(EditoresTest);

} // namespace reinf::forms::test
