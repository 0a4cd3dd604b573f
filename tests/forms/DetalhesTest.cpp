// The detail form on both backends against the sandbox: the road of an assessment through the
// screens, the editing rules by situation, long actions, and a send the sandbox refuses.
#include "TelasFixture.h"

#include "platform/core/Relogio.h"
#include "platform/data/DataSet.h"
#include "reinf/forms/Aparencia.h"
#include "reinf/forms/Editores.h"

#include "support/TestEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <random>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>

namespace reinf::forms::test {

using DetalhesTest = TelasTest;
using engine::EnumTipoEvento;

namespace {

void entraNaAba(TF_ApuracaoReinfDetalhes &f, QWidget *aba)
{
    emit f.pgctrlPrincipal->tabBarClicked(f.pgctrlPrincipal->indexOf(aba));
    QApplication::processEvents();
}

QColor fundo(const TF_ApuracaoReinfDetalhes &f, EnumTipoEvento t)
{
    return f.painel(t)->painel->palette().color(QPalette::Window);
}

const QString kReabrir = QStringLiteral("ATENÇÃO! O Reinf deste período já foi enviado a Receita, este processo irá "
                                        "realizar a reabertura do Reinf na Receita\rDeseja Continuar?");

} // namespace

TEST_P(DetalhesTest, RoadOfAnAssessmentThroughTheScreens)
{
    auto l = lista();
    std::vector<service::LinhaProtocolo> protocolos;
    Editores::CabecalhoProtocolos cabecalho;
    // A new assessment: the period and the responsible person; the contributor data wait until
    // it is stored.
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        preencheNova(f, demo().months[0]);
        EXPECT_FALSE(f.MainTable->field(QStringLiteral("NOME")).asString().isEmpty());
        EXPECT_FALSE(f.edtContatoNome->isEnabled());
        foto(f, QStringLiteral("TF_ApuracaoReinfDetalhes-novo"));
        clica(f, "B_Grava");
    });
    clica(*l, "B_Novo");
    ASSERT_EQ(l->MainTable->recordCount(), 1);
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        preencheContribuinte(f);
        EXPECT_EQ(f.MainTable->field(QStringLiteral("CONTATO_NOME")).asString(), *complemento().contatoNome);
        EXPECT_EQ(f.MainTable->field(QStringLiteral("CONTATO_TEL_FIXO")).asString(), *complemento().contatoTelFixo);
        EXPECT_EQ(f.MainTable->field(QStringLiteral("CLASSIFICACAO_TRIBUTARIA")).asString(), QStringLiteral("99"));
        EXPECT_TRUE(f.edtContatoNome->isEnabled());
        foto(f, QStringLiteral("TF_ApuracaoReinfDetalhes-aberto"));

        // Assess: the record is stored first, then every kind of the host's documents.
        entraNaAba(f, f.tbApuracao);
        EXPECT_TRUE(f.pnlApurar->isVisible());
        clica(f, "btnApurar");
        ASSERT_TRUE(erros.empty()) << erros.front().toStdString();
        const qint64 id = f.MainTable->field(QStringLiteral("ID_REINF_APURACAO")).asInt64();
        EXPECT_EQ(situacao(id), QStringLiteral("AB"));
        EXPECT_FALSE(f.MainTable->field(QStringLiteral("DATA_APURACAO")).isNull());
        EXPECT_GT(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                        " and tipo_evento = 'R2010'"),
                         {{QStringLiteral("id"), id}}),
                  0);
        EXPECT_EQ(f.MainTable->state(), data::DataSetState::Edit);
        // The tabs show what the assessment produced; the DIRF tab reads only its active kind.
        EXPECT_EQ(f.qryServicosTomados->recordCount(),
                  contar(QStringLiteral("select count(*) from pelix_fis.reinf_servicos_tomados where id_reinf_apuracao = :id"),
                         {{QStringLiteral("id"), id}}));
        EXPECT_GT(f.qryServicosTomados->recordCount(), 0);
        EXPECT_GT(f.qry2055->ds().recordCount(), 0) << "the general \"Apurar\" re-reads the R-2055 producers too";
        foto(f, QStringLiteral("TF_ApuracaoReinfDetalhes-apurado"));
        emit f.pgctrlEventos->tabBarClicked(f.pgctrlEventos->indexOf(f.tbDIRF));
        EXPECT_TRUE(f.Qr_R4010->isActive());
        EXPECT_FALSE(f.Qr_R4020->isActive());
        EXPECT_EQ(f.Qr_R4010->recordCount(),
                  contar(QStringLiteral("select count(*) from pelix_fis.reinf_4010 where id_reinf_apuracao = :id"),
                         {{QStringLiteral("id"), id}}));
        emit f.pgctrlDIRF->tabBarClicked(1);
        EXPECT_FALSE(f.Qr_R4010->isActive());
        EXPECT_GT(f.Qr_R4020->recordCount(), 0);
        foto(f, QStringLiteral("TF_ApuracaoReinfDetalhes-dirf"));

        // Close: no question; the board shows what waits to be sent.
        entraNaAba(f, f.tbFechamento);
        EXPECT_EQ(f.btnFechar->text(), QStringLiteral("Fechar"));
        EXPECT_FALSE(f.btnEnviar->isEnabled());
        clica(f, "btnFechar");
        ASSERT_TRUE(erros.empty()) << erros.front().toStdString();
        EXPECT_EQ(situacao(id), QStringLiteral("FE"));
        EXPECT_EQ(f.lblSituacao->text(), QStringLiteral("Fechado"));
        EXPECT_FALSE(f.MainTable->field(QStringLiteral("USUARIO_FECHAMENTO")).asString().isEmpty());
        EXPECT_EQ(f.btnFechar->text(), QStringLiteral("Reabrir"));
        EXPECT_TRUE(f.btnEnviar->isEnabled());
        EXPECT_FALSE(f.btnApurar->isEnabled());
        EXPECT_EQ(fundo(f, engine::teR2010), cor(CorQuadro::Vermelho));
        EXPECT_EQ(fundo(f, engine::teR1050), cor(CorQuadro::Prata));
        foto(f, QStringLiteral("TF_ApuracaoReinfDetalhes-fechado"));

        // Send and follow to "Enviado".
        EXPECT_EQ(segueAteEnviado(f), QStringLiteral("EV"));
        ASSERT_TRUE(erros.empty()) << erros.front().toStdString();
        EXPECT_EQ(situacao(id), QStringLiteral("EV"));
        EXPECT_EQ(f.lblSituacao->text(), QStringLiteral("Enviado"));
        EXPECT_EQ(f.lblSituacao->palette().color(QPalette::WindowText), cor(CorQuadro::Verde));
        for (EnumTipoEvento t : {engine::teR1000, engine::teR2010, engine::teR2099, engine::teR4099})
            EXPECT_EQ(fundo(f, t), cor(CorQuadro::Verde)) << f.tipoEventoStr(t).toStdString();
        EXPECT_FALSE(f.btnEnviar->isEnabled());
        EXPECT_FALSE(f.MainTable->field(QStringLiteral("DATA_TRANSMISSAO")).isNull());
        foto(f, QStringLiteral("TF_ApuracaoReinfDetalhes-enviado"));
        // The grids that show the events' situations were read again after the send.
        ASSERT_GT(f.qry2055->ds().recordCount(), 0);
        EXPECT_EQ(f.qry2055->ds().field(QStringLiteral("SITUACAO_RFB")).asString().trimmed(), QStringLiteral("A"));

        // The protocols of what was authorised: to a PDF, opened after.
        const QString pdf = QDir(reinf::test::tempDir()).filePath(QStringLiteral("protocolos.pdf"));
        roteiro->escolheArquivo(pdf);
        clica(f, "btnProtocolo");
        QFile arquivo(pdf);
        ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly));
        EXPECT_TRUE(arquivo.read(5).startsWith("%PDF"));
        EXPECT_EQ(roteiro->abertos(), QStringList{pdf});
        editores().imprimirProtocolos = [&](QWidget *, const Editores::CabecalhoProtocolos &c,
                                            const std::vector<service::LinhaProtocolo> &linhas) {
            cabecalho = c;
            protocolos = linhas;
        };
        clica(f, "btnProtocolo");
        ASSERT_FALSE(protocolos.empty());
        EXPECT_EQ(protocolos.back().tipoEvento, QStringLiteral("R2099"));
        EXPECT_EQ(cabecalho.periodo, f.edtCompetencia->text());
        EXPECT_EQ(cabecalho.apuracao, QString::number(id));

        // Reopen a sent period: the question, then the reopening sent.
        roteiro->responde(ui::mrYes, kReabrir);
        clica(f, "btnFechar");
        ASSERT_TRUE(erros.empty()) << erros.front().toStdString();
        EXPECT_EQ(situacao(id), QStringLiteral("AB"));
        EXPECT_EQ(f.btnFechar->text(), QStringLiteral("Fechar"));
        EXPECT_EQ(fundo(f, engine::teR2099), cor(CorQuadro::Prata));
        EXPECT_TRUE(f.MainTable->field(QStringLiteral("USUARIO_FECHAMENTO")).isNull());
        clica(f, "B_Grava");
    });
    clica(*l, "B_Altera");
    EXPECT_TRUE(roteiro->roteiroCumprido());
    EXPECT_TRUE(erros.empty());
    ASSERT_EQ(l->MainTable->recordCount(), 1);
    EXPECT_EQ(l->MainTable->field(QStringLiteral("SITUACAO_DESC")).asString(), QStringLiteral("Aberto"));
}

TEST_P(DetalhesTest, EditingFollowsTheSituation)
{
    const qint64 id = ServiceTest::fechada();
    auto l = lista();
    const struct {
        const char *situacao;
        bool edita, enviar, fechar;
        const char *legenda;
    } casos[] = {
        {"FE", false, true, true, "Reabrir"},
        {"EV", false, false, true, "Reabrir"},
        {"PR", false, false, false, "Fechar Apuração"},
        {"AB", true, false, true, "Fechar"},
    };
    for (const auto &c : casos) {
        db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set situacao = :s where id_reinf_apuracao = :id"),
                     {{QStringLiteral("s"), QLatin1String(c.situacao)}, {QStringLiteral("id"), id}});
        l->B_LocalizaClick();
        naTela([&](TF_ApuracaoReinfDetalhes &f) {
            EXPECT_FALSE(f.edtCompetencia->isEnabled()) << c.situacao;
            for (QPushButton *b : {f.btnApurar, f.btnApurar4010, f.btnApurar4020, f.btnIncluiItem4040})
                EXPECT_EQ(b->isEnabled(), c.edita) << c.situacao << ' ' << b->objectName().toStdString();
            EXPECT_EQ(f.b_entidade->isEnabled(), c.edita) << c.situacao;
            EXPECT_EQ(f.cmbClassificacao->isEnabled(), c.edita) << c.situacao;
            // Never sent: the environment may change in any situation.
            EXPECT_TRUE(f.cmbAmbiente->isEnabled()) << c.situacao;
            EXPECT_TRUE(f.btnAlterarContribuinte->isHidden()) << c.situacao;
            entraNaAba(f, f.tbFechamento);
            EXPECT_EQ(f.btnEnviar->isEnabled(), c.enviar) << c.situacao;
            EXPECT_EQ(f.btnFechar->isEnabled(), c.fechar) << c.situacao;
            EXPECT_EQ(f.btnFechar->text(), QString::fromUtf8(c.legenda)) << c.situacao;
            EXPECT_EQ(f.btnConsultar->isEnabled(), QLatin1String(c.situacao) == QLatin1String("FE")
                                                       || QLatin1String(c.situacao) == QLatin1String("PR"))
                << c.situacao;
        });
        clica(*l, "B_Altera");
    }
    EXPECT_TRUE(erros.empty());
}

TEST_P(DetalhesTest, SecondClickDuringASendDoesNothingAndTheStepsAreShown)
{
    const qint64 id = ServiceTest::fechada();
    auto l = lista();
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        entraNaAba(f, f.tbFechamento);
        QString passo;
        bool clicou = false;
        // Runs inside the send, while the window is being served between its steps.
        QTimer::singleShot(0, &f, [&] {
            passo = f.lblProgresso->text();
            clicou = true;
            EXPECT_TRUE(f.acaoEmCurso());
            f.btnEnviar->click();
            clica(f, "btnFechar");
            f.close();
        });
        roteiro->responde(ui::mrYes, QStringLiteral("Deseja enviar o Reinf para a Receita?"));
        clica(f, "btnEnviar");
        EXPECT_TRUE(clicou);
        EXPECT_TRUE(passo.contains(QStringLiteral(" de "))) << passo.toStdString();
        EXPECT_TRUE(passo.endsWith(QStringLiteral(" …"))) << passo.toStdString();
        EXPECT_TRUE(f.isVisible());
        EXPECT_FALSE(f.acaoEmCurso());
        EXPECT_TRUE(f.lblProgresso->text().isEmpty());
    });
    clica(*l, "B_Altera");
    // One question only: the second click found the handler detached.
    EXPECT_EQ(std::count_if(roteiro->perguntas().begin(), roteiro->perguntas().end(),
                            [](const ui::InteracaoRoteiro::Pergunta &p) { return p.texto.startsWith(QStringLiteral("Deseja enviar")); }),
              1);
    EXPECT_NE(situacao(id), QStringLiteral("AB"));
    EXPECT_TRUE(erros.empty()) << erros.front().toStdString();
}

TEST_P(DetalhesTest, TheWindowIsServedWhileAConsultTravels)
{
    const qint64 id = ServiceTest::fechada();
    // The sandbox holds every consult for a while, as a distant authority does.
    m_sandbox->falha("tipo=latencia,alvo=consulta,ms=200");
    auto l = lista();
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        entraNaAba(f, f.tbFechamento);
        // The window's own timer samples the sandbox: a request that arrived but is still held
        // (counted in the total, not yet by its route) is a consult travelling while the window
        // is served.
        int duranteConsulta = 0;
        QTimer amostra;
        QObject::connect(&amostra, &QTimer::timeout, &f, [&] {
            const QJsonObject r = QJsonDocument::fromJson(QByteArray::fromStdString(m_sandbox->servidor().estatisticas()))
                                      .object()
                                      .value(QStringLiteral("requisicoes"))
                                      .toObject();
            const auto n = [&r](const char *k) { return r.value(QLatin1String(k)).toInteger(); };
            if (n("total") > n("recepcao") + n("consulta") + n("admin"))
                ++duranteConsulta;
        });
        amostra.start(1);
        roteiro->responde(ui::mrYes, QStringLiteral("Deseja enviar o Reinf para a Receita?"));
        clica(f, "btnEnviar");
        amostra.stop();
        EXPECT_GT(duranteConsulta, 0);
        EXPECT_TRUE(erros.empty()) << erros.front().toStdString();
        EXPECT_FALSE(f.acaoEmCurso());
        verificarVerdade(id);
    });
    clica(*l, "B_Altera");
}

TEST_P(DetalhesTest, SandboxRefusingASendLeavesTheScreenUsableAndTheBoardTruthful)
{
    const qint64 id = ServiceTest::fechada();
    m_sandbox->falha("tipo=http500,alvo=recepcao");
    auto l = lista();
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        entraNaAba(f, f.tbFechamento);
        roteiro->responde(ui::mrYes, QStringLiteral("Deseja enviar o Reinf para a Receita?"));
        clica(f, "btnEnviar");
        ASSERT_FALSE(erros.empty());
        EXPECT_EQ(situacao(id), QStringLiteral("FE"));
        EXPECT_TRUE(f.btnEnviar->isEnabled());
        EXPECT_EQ(fundo(f, engine::teR1000), cor(CorQuadro::Vermelho));
        foto(f, QStringLiteral("TF_ApuracaoReinfDetalhes-recusado"));
        // The returns viewer of the kind is reached from its link.
        EnumTipoEvento aberto = engine::teR9000;
        editores().mostrarRetornos = [&](QWidget *, data::Database &, qint64, EnumTipoEvento t) { aberto = t; };
        emit f.painel(engine::teR1000)->lblErro->linkActivated(QStringLiteral("#"));
        EXPECT_EQ(aberto, engine::teR1000);

        // Up again: the same screen sends.
        m_sandbox->semFalhas();
        erros.clear();
        EXPECT_EQ(segueAteEnviado(f), QStringLiteral("EV"));
        EXPECT_TRUE(erros.empty()) << erros.front().toStdString();
    });
    clica(*l, "B_Altera");
}

TEST_P(DetalhesTest, AProductionPostIsAskedOnceAndANoSendsNothing)
{
    const qint64 id = ServiceTest::fechada();
    db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set ambiente = 0 where id_reinf_apuracao = :id"),
                 {{QStringLiteral("id"), id}});
    const QString enviar = QStringLiteral("Deseja enviar o Reinf para a Receita?");
    const QString producao = QStringLiteral("Esta apuração é do ambiente de PRODUÇÃO: os eventos enviados terão valor "
                                            "legal perante a Receita Federal.\rDeseja continuar?");
    const QString lotes = QStringLiteral("select count(*) from pelix_fis.reinf_lote");
    auto l = lista();
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        entraNaAba(f, f.tbFechamento);
        roteiro->responde(ui::mrYes, enviar).responde(ui::mrNo, producao);
        clica(f, "btnEnviar");
        EXPECT_TRUE(erros.empty()) << "declining is the user's decision, not an error";
        EXPECT_EQ(contar(lotes), 0);
        EXPECT_EQ(situacao(id), QStringLiteral("FE"));
        EXPECT_TRUE(f.btnEnviar->isEnabled());

        roteiro->responde(ui::mrYes, enviar).responde(ui::mrYes, producao);
        clica(f, "btnEnviar");
        EXPECT_GT(contar(lotes), 0);
        EXPECT_TRUE(roteiro->roteiroCumprido());
        EXPECT_TRUE(roteiro->inesperadas().empty()) << "asked once per action";
    });
    clica(*l, "B_Altera");
}

TEST_P(DetalhesTest, TheBoardsConsultFollowsTheLotsUntilDecidedAndStopsWhenAsked)
{
    // The sandbox processes each lot 8 s after receiving it; the send's own follow-up (on the
    // test clock) gives up at once and leaves the lots processing.
    m_sandbox = std::make_unique<service::test::Sandbox>(8000);
    m_sandbox->usar();
    const qint64 id = ServiceTest::fechada();
    svc().enviar(id);
    ASSERT_GT(svc().emProcessamento(id), 0);
    auto l = lista();
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        entraNaAba(f, f.tbFechamento);
        QLabel *consultar = f.painel(engine::teR1000)->lblUpdate;
        ASSERT_TRUE(consultar->isVisible());

        // Stopped: at its first lot the follow-up shows the lot and the stop button; a second
        // click does nothing, the stop ends it with no error and the lots still processing. (The
        // window is served while the consult travels too: the lot's step is waited for.)
        QString passo;
        bool pararVisivel = false;
        QTimer vigia;
        QObject::connect(&vigia, &QTimer::timeout, &f, [&] {
            if (!f.lblProgresso->text().startsWith(QStringLiteral("Lote ")))
                return;
            vigia.stop();
            passo = f.lblProgresso->text();
            pararVisivel = f.btnPararAcompanhamento->isVisible();
            emit consultar->linkActivated(QStringLiteral("#"));
            f.btnPararAcompanhamento->click();
        });
        vigia.start(0);
        emit consultar->linkActivated(QStringLiteral("#"));
        vigia.stop();
        EXPECT_TRUE(passo.startsWith(QStringLiteral("Lote "))) << passo.toStdString();
        EXPECT_TRUE(pararVisivel);
        EXPECT_FALSE(f.acaoEmCurso());
        EXPECT_FALSE(f.btnPararAcompanhamento->isVisible());
        EXPECT_TRUE(erros.empty()) << erros.front().toStdString();
        EXPECT_GT(svc().emProcessamento(id), 0);
        verificarVerdade(id);

        // Followed to the end with waits of at most 500 ms each: the board is read again between
        // the rounds, so the contributor's lot (the first posted, the first decided) turns green
        // while the others are still followed. Closing the window then stops nothing: it ended.
        Relogio::instalar([](int ms) { QThread::msleep(static_cast<unsigned long>(std::min(ms, 500))); });
        bool verdeDuranteAcao = false;
        QTimer amostra;
        QObject::connect(&amostra, &QTimer::timeout, &f, [&] {
            verdeDuranteAcao = verdeDuranteAcao || (f.acaoEmCurso() && fundo(f, engine::teR1000) == cor(CorQuadro::Verde));
        });
        amostra.start(0);
        emit consultar->linkActivated(QStringLiteral("#"));
        amostra.stop();
        EXPECT_TRUE(erros.empty()) << erros.front().toStdString();
        EXPECT_EQ(svc().emProcessamento(id), 0);
        EXPECT_EQ(fundo(f, engine::teR1000), cor(CorQuadro::Verde));
        EXPECT_TRUE(verdeDuranteAcao);
        verificarVerdade(id);
    });
    clica(*l, "B_Altera");
}

TEST_P(DetalhesTest, ClosingTheWindowStopsTheFollowUpOfASend)
{
    m_sandbox = std::make_unique<service::test::Sandbox>(3600000);   // lots stay processing
    m_sandbox->usar();
    const qint64 id = ServiceTest::fechada();
    auto l = lista();
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        entraNaAba(f, f.tbFechamento);
        bool fechou = false;
        // Once the send's follow-up consulted its first lot, the user closes the window.
        QTimer vigia;
        QObject::connect(&vigia, &QTimer::timeout, &f, [&] {
            if (!fechou && f.btnPararAcompanhamento->isVisible()) {
                fechou = true;
                f.close();
            }
        });
        vigia.start(0);
        roteiro->responde(ui::mrYes, QStringLiteral("Deseja enviar o Reinf para a Receita?"));
        clica(f, "btnEnviar");
        vigia.stop();
        EXPECT_TRUE(fechou);
        EXPECT_FALSE(f.acaoEmCurso());
        EXPECT_TRUE(erros.empty()) << erros.front().toStdString();
        // Only the contributor's lot went out; it is processing, the rest were never posted.
        EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_lote where id_reinf_apuracao = :id"),
                         {{QStringLiteral("id"), id}}),
                  1);
        EXPECT_EQ(situacao(id), QStringLiteral("FE"));
        verificarVerdade(id);
    });
    clica(*l, "B_Altera");
}

// Seeded random clicks, links and text on the detail form of a closed assessment, with the
// sandbox running and every question answered at random: nothing may crash or escape the guard.
TEST_P(DetalhesTest, MonkeyNeverCrashesTheDetailForm)
{
    ServiceTest::fechada();
    const unsigned seed = 20261216u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    roteiro->aleatorio(seed);
    auto l = lista();
    int acoes = 0;
    naTela([&](TF_ApuracaoReinfDetalhes &f) {
        std::mt19937 rnd(seed);
        const auto escolhe = [&rnd](const auto &lista) { return lista[rnd() % lista.size()]; };
        for (; acoes < 120 && f.isVisible(); ++acoes) {
            std::vector<QAbstractButton *> botoes;
            for (QAbstractButton *b : f.findChildren<QAbstractButton *>())
                // Leaving the form ends the run: only the commands that keep it open.
                if (b->isVisible() && b->isEnabled() && b->objectName() != QLatin1String("B_Sair")
                    && b->objectName() != QLatin1String("B_Grava"))
                    botoes.push_back(b);
            std::vector<QLabel *> links;
            for (QLabel *lb : f.findChildren<QLabel *>())
                if (lb->isVisible() && lb->text().startsWith(QLatin1String("<a ")))
                    links.push_back(lb);
            std::vector<QLineEdit *> edits;
            for (QLineEdit *e : f.findChildren<QLineEdit *>())
                if (e->isVisible() && e->isEnabled() && !e->isReadOnly())
                    edits.push_back(e);
            switch (rnd() % 4) {
            case 0:
                if (!links.empty())
                    emit escolhe(links)->linkActivated(QStringLiteral("#"));
                break;
            case 1:
                if (!edits.empty()) {
                    QLineEdit *e = escolhe(edits);
                    e->setFocus();
                    QTest::keyClicks(e, QString::number(rnd() % 100000));
                    f.ExecutaOnExit();
                }
                break;
            case 2:
                emit f.pgctrlPrincipal->tabBarClicked(int(rnd() % unsigned(f.pgctrlPrincipal->count())));
                break;
            default:
                if (!botoes.empty())
                    escolhe(botoes)->click();
            }
            QApplication::processEvents();
        }
    });
    clica(*l, "B_Altera");
    EXPECT_GT(acoes, 20);
}

REINF_INSTANTIATE_BACKENDS(DetalhesTest);

} // namespace reinf::forms::test
