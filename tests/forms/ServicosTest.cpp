// The detail form's 2000-series tabs on both backends: an authorised R-2010 excluded through the
// screen and sent again, the typed tabs' buttons by the row's situation and their editors, the
// R-2055 assess, export and delete, and the pictures of the tabs.
#include "TelasFixture.h"

#include "platform/data/DataSet.h"
#include "platform/grid/BandedGrid.h"
#include "platform/i18n/LangDispatcher.h"
#include "reinf/forms/Aparencia.h"
#include "reinf/forms/Editores.h"
#include "reinf/service/Lancamentos.h"

#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

namespace reinf::forms::test {

using ServicosTest = TelasTest;
using service::Grade;

namespace {

void entraNaAba(QTabWidget *abas, QWidget *aba)
{
    emit abas->tabBarClicked(abas->indexOf(aba));
    QApplication::processEvents();
}

const QString kAutorizado =
    QStringLiteral("ATENÇÃO! Este evento já foi autorizado anteriormente pela Receita.\rCaso existam alterações nos "
                   "serviços já autorizados, o sistema enviará a Receita uma instrução para excluir as informações "
                   "dos Serviços Tomados.\rApós apurar será necessário Reenviar as novas informações a Receita\r"
                   "Deseja continuar?");

} // namespace

TEST_P(ServicosTest, AuthorisedR2010ExcludedThroughTheScreenIsAssessedAndSentAgain)
{
    // The test starts from a period already in EV, as asserted next, so reopening it later reopens
    // it at the authority as well.
    const qint64 id = road(demo().months[0]);
    ASSERT_EQ(situacao(id), QStringLiteral("EV"));
    // The lowest id among the period's authorised R-2010 events; the assertion after it treats 0
    // as none found, since the rest of the test needs such an event.
    const qint64 r2010 = contar(QStringLiteral("select min(id_reinf_evento) from pelix_fis.reinf_evento where"
                                               " id_reinf_apuracao = :id and tipo_evento = 'R2010' and situacao_rfb = 'A'"),
                                {{QStringLiteral("id"), id}});
    ASSERT_NE(r2010, 0);
    // The list is located first so the detail form opened by naTela works on the period just
    // prepared.
    auto l = lista();
    l->B_LocalizaClick();
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        // Reopened at the authority, the period offers only the R-2010 tab's own "Apurar".
        entraNaAba(f.pgctrlPrincipal, f.tbFechamento);
        // The answer is queued before the click because the question is raised during the click;
        // closing a sent period moves it from EV to AB, which the next assertions check.
        roteiro->responde(ui::mrYes, QStringLiteral("ATENÇÃO! O Reinf deste período já foi enviado a Receita, este "
                                                    "processo irá realizar a reabertura do Reinf na Receita\rDeseja "
                                                    "Continuar?"));
        clica(f, "btnFechar");
        ASSERT_TRUE(erros.empty()) << erros.front().toStdString();
        ASSERT_EQ(situacao(id), QStringLiteral("AB"));
        entraNaAba(f.pgctrlPrincipal, f.tbApuracao);
        // Once reopened, the general assess panel is hidden and only the services-taken tab's own
        // button remains to assess.
        EXPECT_TRUE(f.pnlApurar->isHidden());
        EXPECT_FALSE(f.btnApurarServicosTomados->isHidden());
        // The R-2010 button acts on the current row, so the grid is placed on the authorised event
        // found above.
        ASSERT_TRUE(f.qryServicosTomados->locate(QStringLiteral("ID_REINF_EVENTO"), r2010));
        EXPECT_EQ(f.qryServicosTomados->field(QStringLiteral("EVENTO_SITUACAO")).asString(), QStringLiteral("A"));
        foto(f, QStringLiteral("TF_ApuracaoReinfDetalhes-r2010"));

        // Answered No: nothing happens and the button still works.
        roteiro->responde(ui::mrNo, kAutorizado);
        clica(f, "btnApurarServicosTomados");
        EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                        " and tipo_evento = 'R9000'"),
                         {{QStringLiteral("id"), id}}),
                  0);
        // Yes: the exclusion goes to the authority, then the items are assessed again.
        ASSERT_TRUE(f.qryServicosTomados->locate(QStringLiteral("ID_REINF_EVENTO"), r2010));
        roteiro->responde(ui::mrYes, kAutorizado);
        clica(f, "btnApurarServicosTomados");
        ASSERT_TRUE(erros.empty()) << erros.front().toStdString();
        // Exactly one authorised R-9000 must now point back at the old R-2010 through
        // id_reinf_evento_referencia.
        EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                        " and tipo_evento = 'R9000' and situacao_rfb = 'A'"
                                        " and id_reinf_evento_referencia = :e"),
                         {{QStringLiteral("id"), id}, {QStringLiteral("e"), r2010}}),
                  1);
        // Assessing again gives every item a new event, so each row reads NE rather than A.
        ASSERT_GT(f.qryServicosTomados->recordCount(), 0);
        for (f.qryServicosTomados->first(); !f.qryServicosTomados->eof(); f.qryServicosTomados->next())
            EXPECT_EQ(f.qryServicosTomados->field(QStringLiteral("EVENTO_SITUACAO")).asString(), QStringLiteral("NE"));
        // The button stays enabled so the items can be assessed again before closing.
        EXPECT_TRUE(f.btnApurarServicosTomados->isEnabled());

        // Closed and sent again: authorised.
        entraNaAba(f.pgctrlPrincipal, f.tbFechamento);
        // Closing again from the Fechamento tab lets segueAteEnviado drive the period on until it
        // returns the situation it reached.
        clica(f, "btnFechar");
        ASSERT_TRUE(erros.empty()) << erros.front().toStdString();
        EXPECT_EQ(segueAteEnviado(f), QStringLiteral("EV"));
        ASSERT_TRUE(erros.empty()) << erros.front().toStdString();
        // The R-2010 panel of the closing tab is painted green once its events are authorised.
        EXPECT_EQ(f.painel(engine::teR2010)->painel->palette().color(QPalette::Window), cor(CorQuadro::Verde));
        clica(f, "B_Grava");
    });
    clica(*l, "B_Altera");
    EXPECT_EQ(situacao(id), QStringLiteral("EV"));
    // Each authorised R-2010 that no other event references must match one distinct event of the
    // items. For example, items pointing at 3 events need 3 such R-2010s, so the excluded one no
    // longer counts.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento e where e.id_reinf_apuracao = :id"
                                    " and e.tipo_evento = 'R2010' and e.situacao_rfb = 'A' and not exists (select 1"
                                    " from pelix_fis.reinf_evento x where x.id_reinf_evento_referencia = e.id_reinf_evento)"),
                     {{QStringLiteral("id"), id}}),
              contar(QStringLiteral("select count(distinct id_reinf_evento) from pelix_fis.reinf_servicos_tomados"
                                    " where id_reinf_apuracao = :id"),
                     {{QStringLiteral("id"), id}}));
    // The script must report itself fulfilled, so both answers to the authorised question and the
    // reopening answer were really asked for.
    EXPECT_TRUE(roteiro->roteiroCumprido());
    verificarVerdade(id);
}

TEST_P(ServicosTest, TypedRowsButtonsFollowTheRowAndTheAssessment)
{
    // A fresh period for the matrix company, left unassessed so the typed rows alone drive the
    // buttons.
    const qint64 id = svc().novaApuracao(demo().kMatriz, demo().months[0], complemento());
    service::Lancamentos lanc(db());
    // One R-2050 row for the branch and one R-2060 row for the matrix; their saved keys are kept
    // to compare with what the edit hooks receive later.
    service::Registro r2050 = lanc.novo(Grade::R2050, id);
    r2050[QStringLiteral("CODIGO_EMPRESA")] = demo().kFilial;
    const qint64 chave2050 = lanc.salvar(Grade::R2050, r2050).value(QStringLiteral("ID_REINF_2050")).toLongLong();
    service::Registro r2060 = lanc.novo(Grade::R2060, id);
    r2060[QStringLiteral("CODIGO_EMPRESA")] = demo().kMatriz;
    const qint64 chave2060 = lanc.salvar(Grade::R2060, r2060).value(QStringLiteral("ID_REINF_2060")).toLongLong();
    // One event per row, whose situation each case sets.
    for (const char *tabela : {"REINF_2050", "REINF_2060"}) {
        // The event type comes from the table name: REINF_2050 loses REINF_ and gains R, giving
        // R2050.
        const qint64 ev = db().nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_EVENTO"));
        db().execute(QStringLiteral("insert into pelix_fis.reinf_evento (id_reinf_evento, id_reinf_apuracao, tipo_evento)"
                                    " values (:e, :id, :t)"),
                     {{QStringLiteral("e"), ev}, {QStringLiteral("id"), id},
                      {QStringLiteral("t"), QString::fromLatin1(tabela).remove(QStringLiteral("REINF_")).prepend(u'R')}});
        // The update has no where clause, so every row of that table is linked to the event just
        // inserted.
        db().execute(QStringLiteral("update pelix_fis.%1 set id_reinf_evento = :e").arg(QLatin1String(tabela)),
                     {{QStringLiteral("e"), ev}});
    }
    // For each event situation and period situation: whether the authority-exclusion button is
    // enabled, and whether edit and remove are enabled. NE in AB allows only editing, A in AB
    // allows only exclusion, and FE or EV allow nothing.
    const struct {
        const char *evento, *apuracao;
        bool retificar, alterar;
    } casos[] = {
        {"NE", "AB", false, true},
        {"P", "AB", false, false},
        {"A", "AB", true, false},
        {"NE", "FE", false, false},
        {"A", "EV", false, false},
    };
    auto l = lista();
    for (const auto &c : casos) {
        // Every event of the period takes the case's situation, so the R-2050 and R-2060 rows
        // always agree.
        db().execute(QStringLiteral("update pelix_fis.reinf_evento set situacao_rfb = :s where id_reinf_apuracao = :id"),
                     {{QStringLiteral("s"), QLatin1String(c.evento)}, {QStringLiteral("id"), id}});
        db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set situacao = :s where id_reinf_apuracao = :id"),
                     {{QStringLiteral("s"), QLatin1String(c.apuracao)}, {QStringLiteral("id"), id}});
        // Located again for each case so the form reads the situations just written.
        l->B_LocalizaClick();
        naTela([&](TF_ApuracaoReinfDetalhes &f) {
            // Enters Apuração before the sub-tab because the event tabs sit inside it; remove is
            // expected to follow the edit flag.
            const auto aba = [&](QWidget *w, QPushButton *retificar, QPushButton *alterar, QPushButton *remover) {
                entraNaAba(f.pgctrlPrincipal, f.tbApuracao);
                entraNaAba(f.pgctrlEventos, w);
                SCOPED_TRACE(testing::Message() << c.evento << ' ' << c.apuracao << ' ' << w->objectName().toStdString());
                EXPECT_EQ(retificar->isEnabled(), c.retificar);
                EXPECT_EQ(alterar->isEnabled(), c.alterar);
                EXPECT_EQ(remover->isEnabled(), c.alterar);
            };
            aba(f.tbProducaoRural, f.btnExcluir2050Receita, f.btnAlterar2050, f.btnRemover2050);
            EXPECT_EQ(f.qry2050->ds().recordCount(), 1);
            // The picture of the R-2050 tab is taken only in the case where exclusion at the
            // authority is offered.
            if (QLatin1String(c.evento) == QLatin1String("A") && QLatin1String(c.apuracao) == QLatin1String("AB"))
                foto(f, QStringLiteral("TF_ApuracaoReinfDetalhes-r2050"));
            aba(f.tbCPRB, f.btnExcluir2060Receita, f.btnAlterar2060, f.btnRemover2060);
            EXPECT_EQ(f.qry2060->ds().recordCount(), 1);
            // The R-2060 grid shows the matrix company's registration formatted with its
            // punctuation.
            EXPECT_EQ(f.qry2060->ds().field(QStringLiteral("NUMERO_INSCRICAO_CNPJ")).asString(),
                      QStringLiteral("12.345.678/0001-95"));
            EXPECT_TRUE(f.lblCPRBIndisponivel->isHidden()) << "periods after July 2018 show the grid";
            if (QLatin1String(c.evento) == QLatin1String("NE") && QLatin1String(c.apuracao) == QLatin1String("AB"))
                foto(f, QStringLiteral("TF_ApuracaoReinfDetalhes-cprb"));
        });
        clica(*l, "B_Altera");
    }

    // In 'AB' with the rows new: the editors open on the assessment or on the current row, and
    // "Remover" deletes the row after the framework's question.
    db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set situacao = 'AB' where id_reinf_apuracao = :id"),
                 {{QStringLiteral("id"), id}});
    db().execute(QStringLiteral("update pelix_fis.reinf_evento set situacao_rfb = 'NE' where id_reinf_apuracao = :id"),
                 {{QStringLiteral("id"), id}});
    std::vector<std::pair<QString, qint64>> abertos;
    // The editor hooks are replaced by recorders: adding receives the assessment id and editing
    // receives the row key, so opening order and arguments can be compared.
    editores().abrirEditorR2050 = [&](QWidget *, data::Database &, qint64 a) { abertos.emplace_back("novo2050", a); };
    editores().abrirEditorR2060 = [&](QWidget *, data::Database &, qint64 a) { abertos.emplace_back("novo2060", a); };
    editores().alterarEditorR2050 = [&](QWidget *, data::Database &, qint64, qint64 k) { abertos.emplace_back("altera2050", k); };
    editores().alterarEditorR2060 = [&](QWidget *, data::Database &, qint64, qint64 k) { abertos.emplace_back("altera2060", k); };
    l->B_LocalizaClick();
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        entraNaAba(f.pgctrlPrincipal, f.tbApuracao);
        entraNaAba(f.pgctrlEventos, f.tbProducaoRural);
        // All four buttons are clicked while the R-2050 tab is shown; the expected list below
        // keeps this order.
        for (const char *b : {"btnAdicionar2050", "btnAlterar2050", "btnAdicionar2060", "btnAlterar2060"})
            clica(f, b);
        // The framework's delete question is answered before the click that raises it.
        roteiro->responde(ui::mrYes, QStringLiteral("Deseja excluir registro?"));
        clica(f, "btnRemover2060");
        EXPECT_EQ(f.qry2060->ds().recordCount(), 0);
        // An empty CPRB grid asks nothing.
        clica(f, "btnRemover2060");
    });
    clica(*l, "B_Altera");
    const std::vector<std::pair<QString, qint64>> esperados = {
        {"novo2050", id}, {"altera2050", chave2050}, {"novo2060", id}, {"altera2060", chave2060}};
    EXPECT_EQ(abertos, esperados);
    // Removing deletes the row in the database, not only in the grid.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_2060 where id_reinf_apuracao = :id"),
                     {{QStringLiteral("id"), id}}),
              0);
    EXPECT_TRUE(roteiro->roteiroCumprido());
    EXPECT_TRUE(erros.empty()) << erros.front().toStdString();
}

TEST_P(ServicosTest, RuralProductionIsAssessedExportedAndDeleted)
{
    const qint64 id = svc().novaApuracao(demo().kMatriz, demo().months[0], complemento());
    auto l = lista();
    l->B_LocalizaClick();
    // The spreadsheet goes to the test's temporary directory so its existence can be checked after
    // the export.
    const QString planilha = QDir(reinf::test::tempDir()).filePath(QStringLiteral("r2055.xlsx"));
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        entraNaAba(f.pgctrlPrincipal, f.tbApuracao);
        entraNaAba(f.pgctrlEventos, f.tbAquisicaoProducaoRural);
        EXPECT_EQ(f.qry2055->ds().recordCount(), 0);
        // Refusing the question must leave the grid empty; only the Yes answer assesses.
        roteiro->responde(ui::mrNo, QStringLiteral("Deseja apurar as informações da Produção Rural?"));
        clica(f, "btnApurarR2055");
        EXPECT_EQ(f.qry2055->ds().recordCount(), 0);
        roteiro->responde(ui::mrYes, QStringLiteral("Deseja apurar as informações da Produção Rural?"));
        clica(f, "btnApurarR2055");
        ASSERT_TRUE(erros.empty()) << erros.front().toStdString();
        ASSERT_GT(f.qry2055->ds().recordCount(), 0);
        // Assessing stamps DATA_APURACAO on the period's main record.
        EXPECT_FALSE(f.MainTable->field(QStringLiteral("DATA_APURACAO")).isNull());
        // The footer sums the money columns but "Funrural".
        const int receita = f.grd2055->columnIndex(QStringLiteral("VALOR_RECEITA_BRUTA"));
        // The gross revenue footer is formatted as money, so it starts with R$.
        EXPECT_TRUE(f.grd2055->footerText(receita).startsWith(QStringLiteral("R$"))) << f.grd2055->footerText(receita).toStdString();
        EXPECT_TRUE(f.grd2055->footerText(f.grd2055->columnIndex(QStringLiteral("TOTAL_CONT_GILRAT_SENAR"))).isEmpty());
        foto(f, QStringLiteral("TF_ApuracaoReinfDetalhes-r2055"));

        // The file choice is queued before the click so the save dialog is answered with the
        // temporary path.
        roteiro->escolheArquivo(planilha);
        roteiro->responde(ui::mrOk, QStringLiteral("Exportação do grid concluída."));
        clica(f, "btnExportaExcel");
        EXPECT_TRUE(QFile::exists(planilha));

        // Clearing empties the grid and enables the assess button again, so it can be run once
        // more.
        roteiro->responde(ui::mrYes, QStringLiteral("Deseja excluir as informações da Produção Rural?"));
        clica(f, "btnLimparProducaoRural");
        ASSERT_TRUE(erros.empty()) << erros.front().toStdString();
        EXPECT_EQ(f.qry2055->ds().recordCount(), 0);
        EXPECT_TRUE(f.btnApurarR2055->isEnabled());
    });
    clica(*l, "B_Altera");
    // The period's rows are gone from the database as well as from the grid.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_2055 where id_reinf_apuracao = :id"),
                     {{QStringLiteral("id"), id}}),
              0);
    // This count has no period filter, so no acquisition row may remain in any period.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_2055_aquisicao")), 0);
}

TEST_P(ServicosTest, ServicesTakenGridGroupsByCompanyWithItsFooters)
{
    const qint64 id = svc().novaApuracao(demo().kMatriz, demo().months[0], complemento());
    // Assessed through the service rather than the screen, so the grid has rows as soon as it
    // opens.
    svc().apurar(id, service::TipoApuracao::R2010);
    auto l = lista();
    l->B_LocalizaClick();
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        entraNaAba(f.pgctrlPrincipal, f.tbApuracao);
        grid::BandedGrid *g = f.grdServicosTomados;
        ASSERT_GT(f.qryServicosTomados->recordCount(), 0);
        const int empresa = g->columnIndex(QStringLiteral("RAZAO_SOCIAL"));
        // Rows are grouped by company name, and that column itself is hidden because the group
        // header already shows it.
        EXPECT_EQ(g->groupColumn(), empresa);
        EXPECT_TRUE(g->view()->isColumnHidden(empresa));
        // Company names begin with the 01 - prefix.
        EXPECT_TRUE(f.qryServicosTomados->field(QStringLiteral("RAZAO_SOCIAL")).asString().startsWith(QStringLiteral("01 - ")));
        const int total = g->columnIndex(QStringLiteral("PREV_TOTAL_GERAL"));
        // The general total column shows a footer value.
        EXPECT_FALSE(g->footerText(total).isEmpty());
        // Collected in header order; the last band has an empty caption.
        const QStringList bandas = [&] {
            QStringList b;
            for (const grid::GridBand &x : g->header()->bands())
                b << x.caption;
            return b;
        }();
        EXPECT_EQ(bandas, (QStringList{"Evento Reinf", "Prestador", "Nota Fiscal", "Item", "Retenção Principal",
                                       "Processo Principal", "Retenção Adicional", "Processo Adicional", ""}));
    });
    clica(*l, "B_Altera");
    EXPECT_TRUE(erros.empty()) << erros.front().toStdString();
}

// The host's language reaches both forms' own texts, and Portuguese comes back.
// The host's language reaches the framework's own buttons; the module's captions and messages
// stay in Portuguese in every language.
TEST_P(ServicosTest, OnlyTheFrameworksTextsFollowTheHostsLanguage)
{
    svc().novaApuracao(demo().kMatriz, demo().months[0], complemento());
    // The dispatcher is attached to the list's translator only after locating, and to the form's
    // translator inside naTela, so both windows follow the same active language.
    i18n::LangDispatcher idiomas;
    auto l = lista();
    l->B_LocalizaClick();
    l->translator()->setDispatcher(&idiomas);
    // Each language with the framework's texts for the list's New button and the form's Exit
    // button; Portuguese comes last, so the forms end back in Portuguese.
    const struct {
        int idioma;
        const char *novo, *sair;
    } casos[] = {
        {i18n::LangDispatcher::English, "&New", "E&xit"},
        {i18n::LangDispatcher::Spanish, "&Nuevo", "&Salir"},
        {i18n::LangDispatcher::Portuguese, "&Novo", "&Sair"},
    };
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        f.translator()->setDispatcher(&idiomas);
        for (const auto &c : casos) {
            idiomas.setActiveLanguage(c.idioma);
            SCOPED_TRACE(c.idioma);
            EXPECT_EQ(l->findChild<QAbstractButton *>(QStringLiteral("B_Novo"))->text(), QString::fromUtf8(c.novo));
            EXPECT_EQ(f.findChild<QAbstractButton *>(QStringLiteral("B_Sair"))->text(), QString::fromUtf8(c.sair));
            // The module's own title, label, tab and button texts must stay the same in every
            // case.
            EXPECT_EQ(l->windowTitle(), QStringLiteral("Apuração REINF"));
            EXPECT_EQ(l->Label1->text(), QStringLiteral("Empresa"));
            EXPECT_EQ(f.pgctrlPrincipal->tabText(f.pgctrlPrincipal->indexOf(f.tbApuracao)), QStringLiteral("Apuração"));
            EXPECT_EQ(f.btnApurarServicosTomados->text(), QStringLiteral("Apurar"));
            EXPECT_EQ(f.btnAdicionar2060->text(), QStringLiteral("Adicionar"));
            if (c.idioma == i18n::LangDispatcher::English) {
                // The Apuração tab is shown before the English picture so that picture holds the
                // translated buttons over the Portuguese captions.
                entraNaAba(f.pgctrlPrincipal, f.tbApuracao);
                foto(f, QStringLiteral("TF_ApuracaoReinfDetalhes-en"));
            }
        }
    });
    clica(*l, "B_Altera");
    EXPECT_TRUE(erros.empty()) << erros.front().toStdString();
}

// Runs every test above once for each backend the macro instantiates.
REINF_INSTANTIATE_BACKENDS(ServicosTest);

} // namespace reinf::forms::test
