// The detail form's withholding tabs on both backends: natures of income typed and chosen in the
// R-4010/R-4020 grids, the bookkeeping date, "Apurar"/"Excluir" with their questions, the R-4040
// dialog opened from its tab, and the responsible person's search; pictures of the tabs.
#include "TelasFixture.h"

#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/data/Query.h"
#include "platform/grid/BandedGrid.h"
#include "reinf/forms/Pesquisa.h"
#include "reinf/forms/TF_ApuracaoReinfDetalhesRetencao.h"
#include "reinf/service/Lancamentos.h"
#include "support/TestEnv.h"
#include "support/QuandoAtivo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace reinf::forms::test {

namespace {

using reinf::test::quandoAtivo;

using service::Grade;
using data::variantToInt64;

// The exact warning text expected when the assessment has no responsible person. It is queued
// before each button press in the test without a responsible.
const QString kResponsavel = QStringLiteral("Não foi informado o Responsável pela apuração DIRF! Favor proceder com a "
                                            "parametrização para continuar o processo de apuração!");

// Types `texto` into a cell of the grid as a user would: the key opens the cell's editor, Enter
// leaves it.
void digitaNaCelula(grid::BandedGrid *g, int linha, const char *campo, const QString &texto)
{
    // The index is built from the view's own model, so `linha` must be the model row shown, not a
    // dataset record number.
    QAbstractItemView *v = g->view();
    const QModelIndex i = v->model()->index(linha, g->columnIndex(QLatin1String(campo)));
    // Inside this void helper, a failing `ASSERT` returns from the helper only. The calling test
    // goes on.
    ASSERT_TRUE(i.isValid()) << campo;
    // Focus and the current index are set before `edit`, so the editor opens on that cell of the
    // focused view.
    v->setFocus();
    v->setCurrentIndex(i);
    v->edit(i);
    // Processing events lets the delegate create and show its editor before it is searched for.
    QApplication::processEvents();
    QLineEdit *e = nullptr;
    // Hidden line edits under the viewport are skipped. If several are visible, the last one found
    // is used.
    for (QLineEdit *c : v->viewport()->findChildren<QLineEdit *>())
        if (c->isVisible())
            e = c;
    ASSERT_NE(e, nullptr) << campo << ": no text editor";
    e->setText(texto);
    // Return commits the editor, and the grid's check of the value runs on that commit. The events
    // processed afterwards let any warning and write finish before the caller looks at the row.
    QTest::keyClick(e, Qt::Key_Return);
    QApplication::processEvents();
}

// Every test starts with one assessment, `m_id`, for the main company in `months[0]`.
class RetencoesTest : public TelasTest {
protected:
    void SetUp() override
    {
        TelasTest::SetUp();
        m_id = svc().novaApuracao(demo().kMatriz, demo().months[0], complemento());
    }
    void TearDown() override
    {
        // The search hook is reset so that no lambda capturing a finished test's locals stays
        // installed.
        instalarPesquisador({});
        TelasTest::TearDown();
    }
    // Runs `dentro` on the detail form with the DIRF tab and its inner tab `aba` shown.
    void naAba(int aba, std::function<void(TF_ApuracaoReinfDetalhes &)> dentro)
    {
        // The list is built, the detail callback is registered, and then `B_Altera` opens the form
        // on the list's current row, the assessment from `SetUp`.
        auto l = lista();
        naTela([aba, dentro = std::move(dentro)](TF_ApuracaoReinfDetalhes &f) {
            // The tab-bar signals are emitted instead of calling `setCurrentIndex`, so the form's
            // tab-click handlers run as they would for a user. Inner tab 0 gets no click.
            emit f.pgctrlPrincipal->tabBarClicked(f.pgctrlPrincipal->indexOf(f.tbApuracao));
            emit f.pgctrlEventos->tabBarClicked(f.pgctrlEventos->indexOf(f.tbDIRF));
            if (aba != 0)
                emit f.pgctrlDIRF->tabBarClicked(aba);
            QApplication::processEvents();
            dentro(f);
        });
        clica(*l, "B_Altera");
    }
    bool sqlite() const { return GetParam() == reinf::test::Backend::Sqlite; }
    // Reads the row straight from the database through `Lancamentos`, so what was written can be
    // compared with what the form's dataset shows.
    service::Registro linha(Grade g, qint64 chave) { return service::Lancamentos(db()).linha(g, chave); }
    // The value is wrapped in a nameless `Field` so that database values and dataset values both
    // go through the same `asMoney` conversion.
    static Money dinheiro(const QVariant &v) { return data::Field({}, v).asMoney(); }
    // The lowest active nature matching `filtro` (on N and the row's tax type :t), 0 when none.
    qint64 natureza(const char *filtro, qint64 tipo)
    {
        // The filter text is appended after "and". The `t` parameter is passed only when the
        // filter names `:t`, so filters without it run with no parameters.
        const QString sql = QStringLiteral("select min(n.codigo_natureza_rendimento) from pelix_fis.natureza_rendimentos n"
                                           " where n.ativa = 1 and ") + QLatin1String(filtro);
        return contar(sql, sql.contains(QLatin1String(":t")) ? QVariantMap{{QStringLiteral("t"), tipo}} : QVariantMap());
    }

    qint64 m_id = 0;
};

// True when the nature is listed for the tax type `:t`.
const char *const kListada = "exists (select 1 from pelix_fis.natureza_rendimentos_impostos i where"
                             " i.codigo_natureza_rendimento = n.codigo_natureza_rendimento and i.codigo_tipo_imposto = :t)";

TEST_P(RetencoesTest, NatureTypedInTheGridIsCheckedAndFillsTheRow)
{
    svc().apurar(m_id, service::TipoApuracao::R4010);
    svc().apurar(m_id, service::TipoApuracao::R4020);
    const struct {
        Grade grade;
        int aba;
        const char *coluna;  // the amount the accepted nature fills
    } grades[] = {{Grade::R4010, 0, "VALOR_IR"}, {Grade::R4020, 1, "VALOR_IR"}};
    for (const auto &g : grades) {
        SCOPED_TRACE(g.aba);
        // The first R-4010 or R-4020 row of the assessment is the one every case types into.
        const service::Registro r = service::Lancamentos(db()).linhas(g.grade, m_id).front();
        const QString chave = service::Lancamentos::chave(g.grade);
        const qint64 tipo = variantToInt64(r.value("CODIGO_TIPO_IMPOSTO"));
        const QString naoPermitida =
            QStringLiteral("Natureza não permitida para o Imposto %1!").arg(r.value("IMPOSTO_DESCRICAO").toString());
        const bool pf = g.grade == Grade::R4010;
        // For R-4010, the nature must not be 'PJ', must name IR and must be listed for the row's
        // tax type. For R-4020, it must not be 'PF' (a null declarant counts as allowed) and must
        // be listed.
        const qint64 admitida = natureza(pf ? "n.declarante <> 'PJ' and n.tributo like '%IR%' and exists (select 1 from"
                                              " pelix_fis.natureza_rendimentos_impostos i where i.codigo_natureza_rendimento"
                                              " = n.codigo_natureza_rendimento and i.codigo_tipo_imposto = :t)"
                                            : "coalesce(n.declarante, 'A') <> 'PF' and exists (select 1 from"
                                              " pelix_fis.natureza_rendimentos_impostos i where i.codigo_natureza_rendimento"
                                              " = n.codigo_natureza_rendimento and i.codigo_tipo_imposto = :t)",
                                         tipo);
        // This nature is not listed for the row's tax type. 12052 is left out because the last
        // case gives it its own rule.
        const qint64 semTipo = natureza((QStringLiteral("n.codigo_natureza_rendimento <> 12052 and not ") + kListada)
                                            .toLatin1().constData(), tipo);
        // A nature whose declarant is of the other kind must be refused even if it is listed.
        const qint64 declaranteErrado = natureza(pf ? "n.declarante = 'PJ'" : "n.declarante = 'PF'", tipo);
        ASSERT_GT(admitida, 0);
        ASSERT_GT(semTipo, 0);
        ASSERT_GT(declaranteErrado, 0);
        const struct {
            QString codigo;
            QString aviso;   // empty: accepted
        } casos[] = {
            {QStringLiteral("99999"), QStringLiteral("Código Natureza Rendimento 99999 inválido ou não cadastrado.")},
            {QString::number(admitida), {}},
            {QString::number(semTipo), naoPermitida},
            {QString::number(admitida), {}},
            {QString::number(declaranteErrado), naoPermitida},
            // 12052 passes for individuals whatever its tax list; not for legal entities when it is 'PF'.
            {QStringLiteral("12052"), pf || natureza("n.codigo_natureza_rendimento = 12052 and n.declarante = 'PF'", tipo) == 0
                                          ? QString()
                                          : naoPermitida},
        };
        naAba(g.aba, [&](TF_ApuracaoReinfDetalhes &f) {
            data::DataSet *ds = pf ? f.Qr_R4010 : f.Qr_R4020;
            grid::BandedGrid *grade = pf ? f.grdR4010 : f.grdR4020;
            ASSERT_TRUE(ds->isActive());
            ASSERT_TRUE(ds->locate(chave, r.value(chave)));
            // `recNo` counts from 1 and the model's rows from 0, hence the minus one.
            const int row = ds->recNo() - 1;
            for (const auto &c : casos) {
                SCOPED_TRACE(c.codigo.toStdString());
                // A warning is queued only when a refusal is expected, so an accepted code must
                // pass without any message.
                if (!c.aviso.isEmpty())
                    roteiro->responde(ui::mrOk, c.aviso);
                digitaNaCelula(grade, row, "CODIGO_NATUREZA_RENDIMENTO", c.codigo);
                EXPECT_TRUE(roteiro->roteiroCumprido());
                const service::Registro depois = linha(g.grade, variantToInt64(r.value(chave)));
                // The dataset is placed on the row again before its fields are compared with the
                // database.
                ds->locate(chave, r.value(chave));
                if (c.aviso.isEmpty()) {
                    EXPECT_EQ(variantToInt64(depois.value("CODIGO_NATUREZA_RENDIMENTO")), c.codigo.toLongLong());
                    EXPECT_FALSE(ds->field(QStringLiteral("DESCRICAO")).asString().isEmpty());
                } else {
                    EXPECT_TRUE(depois.value("CODIGO_NATUREZA_RENDIMENTO").isNull()) << "a refused code empties the row";
                    EXPECT_TRUE(ds->field(QStringLiteral("CODIGO_NATUREZA_RENDIMENTO")).isNull());
                    EXPECT_TRUE(ds->field(QStringLiteral("DESCRICAO")).asString().isEmpty());
                    // A refused code also clears the amount that an accepted nature would have
                    // filled.
                    EXPECT_TRUE(dinheiro(depois.value(g.coluna)).isZero());
                }
                EXPECT_EQ(dinheiro(ds->field(QLatin1String(g.coluna)).value()), dinheiro(depois.value(g.coluna)))
                    << "the grid shows what was written";
                // After each typed code the dataset is back in Browse state, with nothing left
                // open in edit.
                EXPECT_EQ(ds->state(), data::DataSetState::Browse);
            }
            // The admitted nature again: its invoice's line fills the row.
            digitaNaCelula(grade, row, "CODIGO_NATUREZA_RENDIMENTO", QString::number(admitida));
            // Typing the admitted nature again after the refusals fills the amount once more, so
            // the row can recover from an emptied state.
            EXPECT_FALSE(dinheiro(linha(g.grade, variantToInt64(r.value(chave))).value(g.coluna)).isZero());
            // The bookkeeping date: the period's last day passes, the next month's first is refused.
            const QDate fim = demo().months[0].addMonths(1).addDays(-1);
            digitaNaCelula(grade, row, "OBSERVACAO", QStringLiteral("conferido"));
            grade->view()->setCurrentIndex(grade->view()->model()->index(row, grade->columnIndex(QStringLiteral("DATA_ENCERRAMENTO"))));
            ds->edit();
            ds->field(QStringLiteral("DATA_ENCERRAMENTO")).setValue(fim);
            ds->post();
            EXPECT_EQ(linha(g.grade, variantToInt64(r.value(chave))).value("DATA_ENCERRAMENTO").toDate(), fim);
            EXPECT_EQ(linha(g.grade, variantToInt64(r.value(chave))).value("OBSERVACAO").toString(), "conferido");
            roteiro->responde(ui::mrOk, QStringLiteral("Atenção! O Campo Data Escrituração Contábil deverá ser uma data "
                                                       "igual ou anterior ao Período da Apuração!"));
            ds->edit();
            ds->field(QStringLiteral("DATA_ENCERRAMENTO")).setValue(fim.addDays(1));
            // `post` throws for the day after the period, and `runGuarded` reports the failure as
            // false. The queued warning is shown on the way.
            EXPECT_FALSE(runGuarded([&] { ds->post(); }));
            EXPECT_EQ(ds->state(), data::DataSetState::Edit) << "the refused date stays to be corrected";
            // `cancel` drops the refused date, and the database keeps `fim`.
            ds->cancel();
            EXPECT_EQ(linha(g.grade, variantToInt64(r.value(chave))).value("DATA_ENCERRAMENTO").toDate(), fim);
            // The current cell goes back to the top-left so the pictures do not depend on the last
            // edited cell.
            grade->view()->setCurrentIndex(grade->view()->model()->index(0, 0));
            if (g.grade == Grade::R4010 && sqlite())
                foto(f, QStringLiteral("TF_ApuracaoReinfDetalhes-r4010"));
            if (g.grade == Grade::R4020 && sqlite())
                foto(f, QStringLiteral("TF_ApuracaoReinfDetalhes-r4020"));
        });
    }
    // `gtest` evaluates the streamed message only when the check fails, so `front()` is reached
    // only when `erros` is not empty.
    EXPECT_TRUE(erros.empty()) << erros.front().toStdString();
}

TEST_P(RetencoesTest, NatureSearchOffersTheRowsTaxTypeAndDeclarantAndFillsTheTaxes)
{
    svc().apurar(m_id, service::TipoApuracao::R4010);
    std::vector<PedidoPesquisa> pedidos;
    std::optional<QVariant> resposta;
    // The search dialog is replaced by a hook that records each request and returns `resposta`. An
    // empty optional stands for a cancelled search.
    instalarPesquisador([&](const PedidoPesquisa &p) {
        pedidos.push_back(p);
        return resposta;
    });
    naAba(0, [&](TF_ApuracaoReinfDetalhes &f) {
        ASSERT_GT(f.Qr_R4010->recordCount(), 0);
        f.Qr_R4010->first();
        const qint64 chave = f.Qr_R4010->field(QStringLiteral("ID_REINF_4010")).asInt64();
        const qint64 tipo = f.Qr_R4010->field(QStringLiteral("CODIGO_TIPO_IMPOSTO")).asInt64();
        const qint64 ir = natureza("n.declarante <> 'PJ' and n.tributo like '%IR%' and exists (select 1 from"
                                   " pelix_fis.natureza_rendimentos_impostos i where i.codigo_natureza_rendimento"
                                   " = n.codigo_natureza_rendimento and i.codigo_tipo_imposto = :t)",
                                   tipo);
        ASSERT_GT(ir, 0);
        // The answer is set before the button is pressed, so the search returns `ir` as the chosen
        // code.
        resposta = ir;
        const int col = f.grdR4010->columnIndex(QStringLiteral("CODIGO_NATUREZA_RENDIMENTO"));
        // Emitting `buttonClicked` for row 0 stands for a click on the nature cell's button.
        emit f.grdR4010->buttonClicked(0, col);
        ASSERT_EQ(pedidos.size(), 1u);
        EXPECT_EQ(pedidos[0].legendas, (QStringList{QStringLiteral("Código"), QStringLiteral("Descrição")}));
        // What the search offers: natures of the row's tax type, never one for legal entities only
        // (12052 aside).
        data::Query q(db());
        // The request's SQL and parameters are run against the database to list exactly what the
        // dialog would have offered.
        q.setSql(pedidos[0].sql);
        for (auto it = pedidos[0].parametros.begin(); it != pedidos[0].parametros.end(); ++it)
            q.setParam(it.key(), it.value());
        int oferecidas = 0;
        for (q.open(); !q.eof(); q.next(), ++oferecidas) {
            // The same map, which carries both `n` and `t`, is used for both queries. This is why
            // the second query compares `:t` with itself.
            const QVariantMap p{{QStringLiteral("n"), q.value(0)}, {QStringLiteral("t"), tipo}};
            EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.natureza_rendimentos_impostos where"
                                            " codigo_natureza_rendimento = :n and codigo_tipo_imposto = :t"),
                             p),
                      1)
                << q.value(0).toString().toStdString();
            EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.natureza_rendimentos where"
                                            " codigo_natureza_rendimento = :n and declarante = 'PJ'"
                                            " and codigo_natureza_rendimento <> 12052 and :t = :t"),
                             p),
                      0)
                << q.value(0).toString().toStdString();
        }
        EXPECT_GT(oferecidas, 0);
        const service::Registro escolhida = linha(Grade::R4010, chave);
        EXPECT_EQ(variantToInt64(escolhida.value("CODIGO_NATUREZA_RENDIMENTO")), ir);
        EXPECT_FALSE(dinheiro(escolhida.value("VALOR_IR")).isZero()) << "the invoice's IR line";
        EXPECT_EQ(dinheiro(f.Qr_R4010->field(QStringLiteral("VALOR_IR")).value()), dinheiro(escolhida.value("VALOR_IR")));
        // Nothing chosen: the taxes are filled again from the nature the row has.
        db().execute(QStringLiteral("update pelix_fis.reinf_4010 set valor_ir = 1 where id_reinf_4010 = :k"),
                     {{QStringLiteral("k"), chave}});
        // Without an answer the search is cancelled. The taxes are still filled again from the
        // nature the row already has.
        resposta.reset();
        emit f.grdR4010->buttonClicked(0, col);
        EXPECT_EQ(dinheiro(linha(Grade::R4010, chave).value("VALOR_IR")), dinheiro(escolhida.value("VALOR_IR")));
    });
    EXPECT_TRUE(erros.empty()) << erros.front().toStdString();
}

TEST_P(RetencoesTest, ApurarAndExcluirAskTheirQuestionsAndObeyTheAnswer)
{
    svc().apurar(m_id, service::TipoApuracao::R4010);
    svc().apurar(m_id, service::TipoApuracao::R4020);
    const QString autorizado = QStringLiteral(
        "ATENÇÃO! Este evento já foi autorizado anteriormente pela Receita.\rCaso existam alterações nos serviços já "
        "autorizados, o sistema enviará a Receita uma instrução para excluir as informações dos Serviços Tomados.\r");
    const struct {
        int aba;
        const char *botao;
        bool linhaAutorizada;
        QString pergunta, titulo;
        int resposta;
        const char *tabela;
        bool linhasFicam;
    } casos[] = {
        {0, "btnApurar4010", true, autorizado + "Após apurar será necessário Reenviar as novas informações a Receita\rDeseja continuar?",
         "Apurar R-4010 Pagamentos/Créditos a Beneficiário Pessoa Física", ui::mrNo, "reinf_4010", true},
        {1, "btnApurar4020", true, autorizado + "Após apurar será necessário Reenviar as novas informações a Receita\rDeseja continuar?",
         "Apurar R-4020 Pagamentos/Créditos a Beneficiário Pessoa Jurídica", ui::mrNo, "reinf_4020", true},
        {0, "btnExcluir4010", true, autorizado + "Deseja continuar?",
         "Apurar Pagamentos/Créditos a Beneficiário Pessoa Física", ui::mrNo, "reinf_4010", true},
        {1, "btnExcluir4020", true, autorizado + "Deseja continuar?",
         "Apurar R-4020 Pagamentos/Créditos a Beneficiário Pessoa Jurídica", ui::mrNo, "reinf_4020", true},
        {0, "btnApurar4010", false, "Deseja apurar as informações dos Pagamentos/Créditos a Beneficiário Pessoa Física?",
         "Apurar Pagamentos/Créditos a Beneficiário Pessoa Física", ui::mrYes, "reinf_4010", true},
        {1, "btnApurar4020", false, "Deseja apurar as informações dos Pagamentos/Créditos a Beneficiário Pessoa Jurídica?",
         "Apurar Pagamentos/Créditos a Beneficiário Pessoa Jurídica", ui::mrYes, "reinf_4020", true},
        {0, "btnExcluir4010", false, "Deseja excluir as informações dos Pagamentos/Créditos a Beneficiário Pessoa Física?",
         "Apurar Pagamentos/Créditos a Beneficiário Pessoa Física", ui::mrNo, "reinf_4010", true},
        {0, "btnExcluir4010", false, "Deseja excluir as informações dos Pagamentos/Créditos a Beneficiário Pessoa Física?",
         "Apurar Pagamentos/Créditos a Beneficiário Pessoa Física", ui::mrYes, "reinf_4010", false},
        {1, "btnExcluir4020", false, "Deseja excluir as informações dos Pagamentos/Créditos a Beneficiário Pessoa Jurídica?",
         "Apurar Pagamentos/Créditos a Beneficiário Pessoa Jurídica", ui::mrYes, "reinf_4020", false},
    };
    // In the authorised cases, a No must leave the rows as they are. In the NE cases, a Yes either
    // re-assesses or deletes.
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.botao) + (c.linhaAutorizada ? " authorised" : "") + (c.resposta == ui::mrYes ? " yes" : " no"));
        // An earlier Excluir case answered Yes may have emptied the table, so rows are assessed
        // again before each case that needs them.
        if (contar(QStringLiteral("select count(*) from pelix_fis.%1 where id_reinf_apuracao = :a").arg(QLatin1String(c.tabela)),
                   {{QStringLiteral("a"), m_id}})
            == 0)
            svc().apurar(m_id, c.aba == 0 ? service::TipoApuracao::R4010 : service::TipoApuracao::R4020);
        // The grid's first row decides the question.
        const QString sit = c.linhaAutorizada ? QStringLiteral("A") : QStringLiteral("NE");
        // The situation is set on every R4010/R4020 event of the assessment. The question then
        // depends on this value, read from the grid's first row.
        db().execute(QStringLiteral("update pelix_fis.reinf_evento set situacao_rfb = :s where id_reinf_apuracao = :a"
                                    " and tipo_evento in ('R4010', 'R4020')"),
                     {{QStringLiteral("s"), sit}, {QStringLiteral("a"), m_id}});
        // `coalesce` turns an emptied table into key 0. A deletion therefore also changes the
        // value compared after the answer.
        const QString sqlChaves =
            QStringLiteral("select coalesce(min(id_%1), 0) from pelix_fis.%1 where id_reinf_apuracao = :a").arg(QLatin1String(c.tabela));
        // The lowest key before the press. A re-assessment writes new rows, so this key changes
        // unless the answer was No.
        const qint64 chaveAntes = contar(sqlChaves, {{QStringLiteral("a"), m_id}});
        naAba(c.aba, [&](TF_ApuracaoReinfDetalhes &f) {
            roteiro->responde(c.resposta, c.pergunta);
            clica(f, c.botao);
            ASSERT_TRUE(roteiro->roteiroCumprido());
            // The question's title and icon are read from the last entry the script recorded.
            EXPECT_EQ(roteiro->perguntas().back().titulo, c.titulo);
            EXPECT_EQ(roteiro->perguntas().back().icone, ui::Icone::Pergunta);
            const qint64 linhas = contar(QStringLiteral("select count(*) from pelix_fis.%1 where id_reinf_apuracao = :a")
                                             .arg(QLatin1String(c.tabela)),
                                         {{QStringLiteral("a"), m_id}});
            EXPECT_EQ(linhas > 0, c.linhasFicam);
            data::DataSet *ds = c.aba == 0 ? f.Qr_R4010 : f.Qr_R4020;
            // The tab's dataset must hold the same number of rows as the table, so the answer
            // re-read it.
            EXPECT_EQ(ds->recordCount(), linhas) << "the tab is read again";
            // A Yes re-assesses (new rows) or deletes; a No leaves the rows as they were.
            EXPECT_EQ(contar(sqlChaves, {{QStringLiteral("a"), m_id}}) == chaveAntes, c.resposta == ui::mrNo);
            // The Apurar button is enabled again after the handler, whichever answer was given.
            EXPECT_TRUE(f.btnApurar4010->isEnabled()) << "the handler is back";
        });
        EXPECT_TRUE(erros.empty()) << erros.front().toStdString();
    }
}

TEST_P(RetencoesTest, WithoutAResponsibleTheTabsWarnBeforeAnyQuestion)
{
    // Removing the assessment's responsible person makes each button below stop at the warning.
    db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set id_resonsavel_bloco_4000 = null where id_reinf_apuracao = :a"),
                 {{QStringLiteral("a"), m_id}});
    const struct {
        int aba;
        const char *botao;
    } casos[] = {{0, "btnApurar4010"}, {1, "btnApurar4020"}, {2, "btnIncluiItem4040"}, {3, "btnIncluiItem4080"}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.botao);
        naAba(c.aba, [&](TF_ApuracaoReinfDetalhes &f) {
            // The recorded questions are counted before and after the press, so exactly one
            // message, the warning, may appear.
            const auto antes = roteiro->perguntas().size();
            roteiro->responde(ui::mrOk, kResponsavel);
            clica(f, c.botao);
            ASSERT_EQ(roteiro->perguntas().size(), antes + 1) << "the warning and nothing else";
            EXPECT_EQ(roteiro->perguntas().back().icone, ui::Icone::Aviso);
        });
    }
    // The whole table is still empty: the Apurar presses were refused, and `SetUp` assessed
    // nothing.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_4010")), 0);
    EXPECT_TRUE(erros.empty()) << erros.front().toStdString();
}

TEST_P(RetencoesTest, R4040RowsAreTypedAndRemovedThroughTheDialogFromTheTab)
{
    naAba(2, [&](TF_ApuracaoReinfDetalhes &f) {
        ASSERT_TRUE(f.Qr_R4040->isActive());
        // An empty grid: "Exclui Item" and the export do nothing, not even ask.
        const auto antes = roteiro->perguntas().size();
        clica(f, "btnExcluiItem4040");
        clica(f, "btnExportar4040");
        EXPECT_EQ(roteiro->perguntas().size(), antes);

        const QString dia = demo().months[0].addDays(4).toString(QStringLiteral("dd/MM/yyyy"));
        // The callback runs when the R-4040 dialog opened by `btnIncluiItem4040` becomes active.
        // It fills in the dialog and saves.
        quandoAtivo(QStringLiteral("F_ApuracaoReinfDetalhesR4040"), [&](QWidget *w) {
            auto &d = *static_cast<TF_ApuracaoReinfDetalhesRetencao *>(w);
            const std::pair<const char *, QString> digitados[] = {
                {"Edit_CodigoEmpresa", QString::number(demo().kMatriz)}, {"Edit_CodigoNaturezaRendimento", "19009"},
                {"Edt_DataRecebimento", dia}, {"Edt_ValorLiquido", "65,00"}, {"Edit_ValorIR", "35,00"},
                {"Memo_DescricaoPagamento", "BRINDES"}};
            for (const auto &[campo, texto] : digitados) {
                QLineEdit *e = d.edit(campo);
                ASSERT_NE(e, nullptr) << campo;
                // Each field gets focus, is filled, and then loses focus to `B_Grava`. Each
                // field's exit handling therefore runs before the next field is typed.
                e->setFocus();
                QApplication::processEvents();
                e->setText(texto);
                d.findChild<QWidget *>(QStringLiteral("B_Grava"))->setFocus();
                QApplication::processEvents();
            }
            d.findChild<QToolButton *>(QStringLiteral("B_Grava"))->click();
            QApplication::processEvents();
            // If the dialog is still open after saving, it is closed so that `clica` can return.
            if (d.isVisible())
                d.close();
        });
        clica(f, "btnIncluiItem4040");
        ASSERT_EQ(f.Qr_R4040->recordCount(), 1) << "the new row is in the tab's grid";
        // The base is 100,00, which is the typed net amount 65,00 plus the IR amount 35,00.
        EXPECT_EQ(dinheiro(f.Qr_R4040->field(QStringLiteral("VALOR_BASE_IR")).value()), Money::fromCents(10000));
        EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_4040 where id_reinf_apuracao = :a"),
                         {{QStringLiteral("a"), m_id}}),
                  1);
        // With a single row, the IR column's footer total is that row's 35,00.
        EXPECT_EQ(f.grdR4040->footerText(f.grdR4040->columnIndex(QStringLiteral("VALOR_IR"))).trimmed(), QStringLiteral("35,00"));
        if (sqlite())
            foto(f, QStringLiteral("TF_ApuracaoReinfDetalhes-r4040"));
        // The export writes the tab's grid.
        const QString planilha = QDir(reinf::test::tempDir()).filePath(QStringLiteral("r4040.xlsx"));
        // Any old file is removed first, so a non-zero size proves this export wrote the file.
        QFile::remove(planilha);
        // The file dialog is scripted to return `planilha`, and the completion message is queued
        // after it.
        roteiro->escolheArquivo(planilha).responde(ui::mrOk, QStringLiteral("Exportação do grid concluída."));
        clica(f, "btnExportar4040");
        EXPECT_TRUE(roteiro->roteiroCumprido());
        EXPECT_GT(QFileInfo(planilha).size(), 0);

        // "Exclui Item": the framework's question; No keeps the row, Yes removes it.
        roteiro->responde(ui::mrNo);
        clica(f, "btnExcluiItem4040");
        EXPECT_EQ(f.Qr_R4040->recordCount(), 1);
        roteiro->responde(ui::mrYes);
        clica(f, "btnExcluiItem4040");
        EXPECT_EQ(f.Qr_R4040->recordCount(), 0);
        EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_4040 where id_reinf_apuracao = :a"),
                         {{QStringLiteral("a"), m_id}}),
                  0);
    });
    EXPECT_TRUE(erros.empty()) << erros.front().toStdString();
}

TEST_P(RetencoesTest, ResponsibleSearchListsActiveEmployeesAndRefusesALegalEntity)
{
    std::vector<PedidoPesquisa> pedidos;
    qint64 escolha = 0;
    // A choice of 0 answers as a cancelled search. Any other code is returned as the picked
    // responsible person.
    instalarPesquisador([&](const PedidoPesquisa &p) -> std::optional<QVariant> {
        pedidos.push_back(p);
        return escolha ? std::optional<QVariant>(escolha) : std::nullopt;
    });
    naAba(0, [&](TF_ApuracaoReinfDetalhes &f) {
        // Cancelled: nothing changes.
        const QVariant antes = f.MainTable->field(QStringLiteral("ID_RESONSAVEL_BLOCO_4000")).value();
        // The first press is cancelled, so the responsible id must keep its earlier value.
        clica(f, "b_entidade");
        ASSERT_EQ(pedidos.size(), 1u);
        EXPECT_EQ(f.MainTable->field(QStringLiteral("ID_RESONSAVEL_BLOCO_4000")).value(), antes);
        // Active employees who are individuals only.
        data::Query q(db());
        q.setSql(pedidos[0].sql);
        QStringList linhas;
        // Columns 0 and 2 of the offered rows are the code and the document number. Only codes 601
        // and 602 may come back.
        for (q.open(); !q.eof(); q.next())
            linhas << q.value(0).toString() + u'|' + q.value(2).toString();
        EXPECT_EQ(linhas, (QStringList{QStringLiteral("601|15350946056"), QStringLiteral("602|71460285000")}))
            << linhas.join(u' ').toStdString();

        const struct {
            qint64 codigo;
            const char *aviso;   // empty: accepted
            const char *nome;
        } casos[] = {
            {301, "Atenção! O Responsável \"CONSULTORIA ALFA LTDA\" Não é do tipo \"Pessoa Física\".", ""},
            {602, "", "CARLOS EDUARDO CONTADOR"},
            {99999, "Atenção! O Responsável 99999 inválido ou não cadastrado.", ""},
            {601, "", "ANA PAULA RESPONSAVEL"},
        };
        // The cases alternate refusals with acceptances. A refusal after 602 must therefore clear
        // the name and id that 602 had set.
        for (const auto &c : casos) {
            SCOPED_TRACE(c.codigo);
            escolha = c.codigo;
            if (*c.aviso)
                roteiro->responde(ui::mrOk, QString::fromUtf8(c.aviso));
            clica(f, "b_entidade");
            EXPECT_TRUE(roteiro->roteiroCumprido());
            EXPECT_EQ(f.MainTable->field(QStringLiteral("NOME")).asString(), QString::fromUtf8(c.nome));
            EXPECT_EQ(f.edtNomeResponsavel->text(), QString::fromUtf8(c.nome));
            // A non-empty warning means the id is left null, while the code edit still shows the
            // typed code.
            EXPECT_EQ(f.MainTable->field(QStringLiteral("ID_RESONSAVEL_BLOCO_4000")).isNull(), *c.aviso != 0);
            EXPECT_EQ(f.Edt_CodigoResponsavel->text(), QString::number(c.codigo));
        }
    });
    EXPECT_TRUE(erros.empty()) << erros.front().toStdString();
}

} // namespace

REINF_INSTANTIATE_BACKENDS(RetencoesTest);

} // namespace reinf::forms::test
