// The browse, detail and single bases: button enabling by permission and data, Enter-key rules,
// title-click sorting markers, read-only mode, the close prompt's answers, record operations in
// transactions, translation per language, and the handler guard.
#include "framework/Binder.h"
#include "framework/TF_DetailGrid5.h"
#include "framework/TF_EntryGrid5.h"
#include "framework/TF_Single_Form5.h"
#include "library/SessionRoutines.h"
#include "platform/core/Error.h"
#include "platform/data/Query.h"
#include "platform/grid/BandedGrid.h"
#include "platform/grid/GroupModel.h"
#include "platform/i18n/LangDispatcher.h"
#include "framework/FormFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace reinf;
using namespace reinf::framework;
using reinf::test::FormFixture;

namespace {

// The browse form's query, whose SQL the marker lines are appended to.
const QString kSelect = QStringLiteral("SELECT ID, EMPRESA, DATA, VALOR, NOTA, TIPO FROM PELIX_FIS.NOTA");

// Three columns. Only VALOR is editable, and it carries a sum in the summary row.
std::vector<grid::GridColumn> colunasNota()
{
    return {{.field = QStringLiteral("ID"), .caption = QStringLiteral("ID")},
            {.field = QStringLiteral("EMPRESA"), .caption = QStringLiteral("Emp.")},
            {.field = QStringLiteral("VALOR"), .caption = QStringLiteral("Valor"), .readOnly = false,
             .summary = grid::Summary::Sum}};
}

// A browse form over the invoices.
class Notas : public TF_EntryGrid5 {
public:
    // The query carries the WHERE and ORDER BY markers that filtering and title clicks rewrite.
    // Delete and modify find the row by its old ID through :OLD_ID.
    explicit Notas(data::Database &db) : TF_EntryGrid5(nullptr, &db)
    {
        setWindowTitle(QStringLiteral("Notas"));
        MainTable->sql() << kSelect << QStringLiteral("/* Clausula WHERE */") << QStringLiteral("/* Clausula ORDER BY */")
                         << QStringLiteral("ORDER BY ID");
        UPD_MainTable.deleteSql() << QStringLiteral("DELETE FROM PELIX_FIS.NOTA WHERE ID = :OLD_ID");
        UPD_MainTable.modifySql() << QStringLiteral("UPDATE PELIX_FIS.NOTA SET VALOR = :VALOR WHERE ID = :OLD_ID");
        UPD_MainTable.insertSql() << QStringLiteral("INSERT INTO PELIX_FIS.NOTA (ID, VALOR) VALUES (:ID, :VALOR)");
        grade = new grid::BandedGrid(MainTable.get(), colunasNota(), {}, this);
        grade->setObjectName(QStringLiteral("grdPrincipal"));
        setGrade(grade);
        busca = new QLineEdit(areaTrabalho());
        busca->setObjectName(QStringLiteral("edtBusca"));
        areaTrabalho()->layout()->addWidget(busca);
    }
    // Counts calls so tests can see that a menu item or a shortcut reaches the overridden handler.
    void B_NovoClick() override { ++novos; }
    grid::BandedGrid *grade;
    QLineEdit *busca;
    int novos = 0;
};

// A detail form editing an invoice's amount.
class Nota : public TF_DetailGrid5 {
public:
    Nota()
    {
        setWindowTitle(QStringLiteral("Nota"));
        VALOR = new QLineEdit(areaTrabalho());
        VALOR->setObjectName(QStringLiteral("VALOR"));
        OBS = new QPlainTextEdit(areaTrabalho());
        OBS->setObjectName(QStringLiteral("OBS"));
        areaTrabalho()->layout()->addWidget(VALOR);
        areaTrabalho()->layout()->addWidget(OBS);
    }
    // The guard binds the field and creates the item grid only once per form, even if this is
    // called again.
    void liga(data::DataSet &ds)
    {
        if (binder)
            return;
        binder = new Binder(&ds, this);
        binder->bind(VALOR);
        itens = new grid::BandedGrid(&ds, colunasNota(), {}, areaTrabalho());
        itens->setObjectName(QStringLiteral("grdItens"));
        areaTrabalho()->layout()->addWidget(itens);
        // VALOR becomes the field that receives focus first.
        FirstTabField = VALOR;
    }
    void FormShow() override
    {
        ++mostras;
        TF_DetailGrid5::FormShow();
    }
    QLineEdit *VALOR;
    QPlainTextEdit *OBS;
    Binder *binder = nullptr;
    grid::BandedGrid *itens = nullptr;
    int mostras = 0;
};

// Returns, in the order asked, the names whose object exists and is enabled. Reading the "enabled"
// property works for both buttons and actions, and unknown names are skipped.
QStringList habilitados(QWidget *form, std::initializer_list<const char *> nomes)
{
    QStringList out;
    for (const char *n : nomes) {
        QObject *o = form->findChild<QObject *>(QString::fromLatin1(n));
        if (o && o->property("enabled").toBool())
            out << QString::fromLatin1(n);
    }
    return out;
}

} // namespace

class FrameworkTest : public FormFixture {
protected:
    // Seeds the rows, drops the marker lines from the SQL and attaches the fixture's update
    // object, which writes VALOR and finds rows by their old ID.
    std::unique_ptr<data::DataSet> notasComUpdate(int linhas)
    {
        auto ds = notas(linhas);
        ds->sql().clear();
        ds->sql() << kSelect << QStringLiteral("ORDER BY ID");
        upd.modifySql() << QStringLiteral("UPDATE PELIX_FIS.NOTA SET VALOR = :VALOR WHERE ID = :OLD_ID");
        upd.insertSql() << QStringLiteral("INSERT INTO PELIX_FIS.NOTA (ID, VALOR) VALUES (:ID, :VALOR)");
        upd.deleteSql() << QStringLiteral("DELETE FROM PELIX_FIS.NOTA WHERE ID = :OLD_ID");
        ds->setUpdateObject(&upd);
        return ds;
    }
    // Reads the stored amount through the connection, so it shows what was committed and not what
    // the data set holds.
    QString valorGravado(int id)
    {
        return db().scalar(QStringLiteral("SELECT VALOR FROM PELIX_FIS.NOTA WHERE ID = %1").arg(id)).toString();
    }
    data::UpdateSQL upd;
};

// Each case sets the permissions and row count and expects the enabled buttons and menu items.
// With no rows only New remains, and only if insert is allowed.
TEST_P(FrameworkTest, BrowseButtonsFollowPermissionsAndData)
{
    const struct {
        bool noInsert, noDelete;
        int linhas;
        QStringList habilitados;
    } casos[] = {
        {false, false, 3, {"B_Novo", "B_Altera", "B_Exclui", "B_Print", "Novo1", "Altera1", "Exclui1", "Imprime1"}},
        {true, false, 0, {}},
        {true, false, 3, {"B_Altera", "B_Exclui", "B_Print", "Altera1", "Exclui1", "Imprime1"}},
        {false, true, 3, {"B_Novo", "B_Altera", "B_Print", "Novo1", "Altera1", "Imprime1"}},
        {false, false, 0, {"B_Novo", "Novo1"}},
    };
    // IDs keep increasing across cases, so re-inserting never repeats a key.
    int id = 0;
    for (const auto &c : casos) {
        db().execute(QStringLiteral("DELETE FROM PELIX_FIS.NOTA"));
        for (int i = 0; i < c.linhas; ++i)
            db().execute(QStringLiteral("INSERT INTO PELIX_FIS.NOTA (ID, VALOR) VALUES (%1, 1)").arg(++id));
        // The permissions apply to the current user and are read when the form is built below.
        permissoes(c.noInsert, false, c.noDelete);
        Notas form(db());
        // With NO_DELETE the button keeps the state it had: disabled here from the start.
        form.findChild<QToolButton *>(QStringLiteral("B_Exclui"))->setEnabled(false);
        form.show();
        EXPECT_EQ(habilitados(&form, {"B_Novo", "B_Altera", "B_Exclui", "B_Print", "Novo1", "Altera1", "Exclui1",
                                      "Imprime1"}),
                  c.habilitados)
            << c.noInsert << c.noDelete << c.linhas;
        form.close();
    }
    EXPECT_TRUE(erros.empty());
}

TEST_P(FrameworkTest, MenuItemsPerformTheirButtonsAndTheCriteriaLastOneShowing)
{
    permissoes(false, false, false);
    auto ds = notas(2);
    Notas form(db());
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.findChild<QAction *>(QStringLiteral("Novo1"))->trigger();
    EXPECT_EQ(form.novos, 1) << "the menu item runs the (overridden) button handler";
    QTest::keyClick(&form, Qt::Key_Insert);
    EXPECT_EQ(form.novos, 2) << "Ins is the item's shortcut";

    // Criteria: a confirmed dialog keeps them for the next opening; a cancelled one leaves them.
    std::vector<int> vistos;
    bool confirma = true;
    // The hook records how many criteria it sees, adds one, and confirms or cancels. The trace
    // gives {0, 1, 2, 2}: two confirmed runs keep each added row, and the cancelled runs drop
    // theirs, so the fourth run still sees 2.
    TF_EntryGrid5::instalaFiltro([&](TF_EntryGrid5 &, data::DataSet &c) {
        vistos.push_back(c.recordCount());
        c.append();
        c.field(QStringLiteral("CAMPO")).setValue(QStringLiteral("VALOR"));
        c.post();
        return confirma;
    });
    form.findChild<QToolButton *>(QStringLiteral("B_Filtro"))->click();
    form.findChild<QToolButton *>(QStringLiteral("B_Filtro"))->click();
    confirma = false;
    form.findChild<QToolButton *>(QStringLiteral("B_Filtro"))->click();
    form.findChild<QToolButton *>(QStringLiteral("B_Filtro"))->click();
    EXPECT_EQ(vistos, (std::vector<int>{0, 1, 2, 2}));
    form.close();
    // Showing the form again clears the kept criteria.
    form.show();
    form.findChild<QToolButton *>(QStringLiteral("B_Filtro"))->click();
    EXPECT_EQ(vistos.back(), 0) << "a new showing starts without criteria";
    TF_EntryGrid5::instalaFiltro({});
    form.close();
    EXPECT_TRUE(erros.empty());
}

TEST_P(FrameworkTest, EnterKeyRulesPerFocusedControl)
{
    permissoes(false, false, false);
    auto ds = notas(2);
    Notas browse(db());
    browse.show();
    TF_Single_Form5 single;
    auto *edit1 = new QLineEdit(single.areaTrabalho());
    edit1->setObjectName(QStringLiteral("edit1"));
    auto *memo = new QPlainTextEdit(single.areaTrabalho());
    memo->setObjectName(QStringLiteral("memo"));
    auto *edit2 = new QLineEdit(single.areaTrabalho());
    edit2->setObjectName(QStringLiteral("edit2"));
    auto *sgrid = new grid::BandedGrid(ds.get(), colunasNota(), {}, single.areaTrabalho());
    for (QWidget *w : std::initializer_list<QWidget *>{edit1, memo, edit2, sgrid})
        single.areaTrabalho()->layout()->addWidget(w);
    ds->open();
    single.show();
    single.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&single));

    // Single form (key preview): grid -> next column wrapping; edit -> next control; memo keeps it.
    sgrid->view()->setFocus();
    sgrid->view()->setCurrentIndex(sgrid->groupModel()->index(0, 2));
    QTest::keyClick(sgrid->view(), Qt::Key_Return);
    EXPECT_EQ(sgrid->view()->currentIndex().column(), 0) << "from the last column back to the first";
    EXPECT_EQ(sgrid->view()->currentIndex().row(), 0);
    // The edit, the memo and the second edit were added in that order, so the memo is the next
    // control after the first edit.
    edit1->setFocus();
    QTest::keyClicks(edit1, QStringLiteral("abc"));
    QTest::keyClick(edit1, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), memo) << "Enter moves to the next control";
    EXPECT_EQ(edit1->text(), QStringLiteral("abc"));
    QTest::keyClicks(memo, QStringLiteral("x"));
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), memo) << "a memo keeps Enter";
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("x\n"));

    // Esc closes through B_Sair's handler.
    QTest::keyClick(edit2, Qt::Key_Escape);
    EXPECT_FALSE(single.isVisible());

    // Browse form (no key preview): an edit leaves Enter to the form, which moves on.
    browse.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&browse));
    browse.busca->setFocus();
    QTest::keyClick(browse.busca, Qt::Key_Return);
    EXPECT_NE(QApplication::focusWidget(), browse.busca);
    browse.close();
    EXPECT_TRUE(erros.empty());
}

TEST_P(FrameworkTest, TitleClickKeepsOneOrderBySection)
{
    permissoes(false, false, false);
    auto ds = notas(3);
    Notas form(db());
    form.MainTable->sql().clear();
    form.MainTable->sql() << kSelect << QStringLiteral("/* Clausula ORDER BY */") << QStringLiteral("ORDER BY ID");
    form.show();
    // Column 2 is VALOR. PostgreSQL reports unquoted names in lower case, hence "valor". The click
    // also inserts the missing WHERE marker before the ORDER BY marker.
    form.CliqueTituloCxGrid(form.grade, 2);
    EXPECT_TRUE(form.MainTable->sql().text().endsWith(QStringLiteral("/* Clausula WHERE */\n/* Clausula ORDER BY */\n"
                                                                     "ORDER BY \"%1\" ASC")
                                                          .arg(GetParam() == data::Backend::Postgres ? "valor" : "VALOR")))
        << form.MainTable->sql().text().toStdString();
    form.CliqueTituloCxGrid(form.grade, 2);
    EXPECT_TRUE(form.MainTable->sql().text().endsWith(QStringLiteral(" DESC")));
    // The amount is 1000 × ID plus ID/100, so ID 3 is the largest and comes first when sorted
    // descending.
    EXPECT_EQ(form.MainTable->field(QStringLiteral("ID")).asInt(), 3) << "the largest amount first";
    form.CliqueTituloCxGrid(form.grade, 0);
    const QString sql = form.MainTable->sql().text();
    EXPECT_EQ(sql.count(QStringLiteral("/* Clausula ORDER BY */")), 1);
    EXPECT_EQ(sql.count(QStringLiteral("/* Clausula WHERE */")), 1);
    EXPECT_EQ(sql.count(QStringLiteral("ORDER BY \"")), 1);
    EXPECT_TRUE(sql.endsWith(QStringLiteral(" ASC"))) << "another column starts ascending";

    // The detail variant adds the WHERE marker only when no ORDER BY marker was there.
    data::DataSet q(db());
    q.sql() << kSelect;
    // Called twice to show that repeating it adds neither a second WHERE marker nor a second ORDER
    // BY. The query is reopened after each call.
    ordenaPorCampo(q, QStringLiteral("ID"), QString(), MarcadorWhere::SeSemOrderBy);
    ordenaPorCampo(q, QStringLiteral("ID"), QString(), MarcadorWhere::SeSemOrderBy);
    EXPECT_EQ(q.sql().text().count(QStringLiteral("/* Clausula WHERE */")), 1);
    EXPECT_EQ(q.sql().text().count(QStringLiteral("ORDER BY \"")), 1);
    EXPECT_TRUE(q.isActive());
    form.close();
}

// The plain grid's title click: no direction, no toggling, one ORDER BY section, the WHERE
// marker added once, and the grid's own query (not MainTable) re-sorted.
TEST_P(FrameworkTest, PlainGridTitleClickSortsItsQuery)
{
    permissoes(false, false, false);
    auto ds = notas(3);
    Notas form(db());
    data::DataSet lista(db());
    // Starts with ORDER BY ID DESC, so the first case shows the re-sort replacing it.
    lista.sql() << kSelect << QStringLiteral("/* Clausula ORDER BY */") << QStringLiteral("ORDER BY ID DESC");
    lista.open();
    grid::BandedGrid simples(&lista, colunasNota(), {}, &form);
    form.show();
    const QString mainSql = form.MainTable->sql().text();
    const auto nome = [&](const char *campo) {
        return GetParam() == data::Backend::Postgres ? QString::fromLatin1(campo).toLower() : QString::fromLatin1(campo);
    };
    const QString head = kSelect + QStringLiteral("\n/* Clausula WHERE */\n/* Clausula ORDER BY */\nORDER BY ");
    struct Caso {
        int coluna;
        const char *campo;
        int primeiroId;
    } const casos[] = {
        {2, "VALOR", 1}, // 1000.01 first
        {2, "VALOR", 1}, // a second click does not turn it round
        {0, "ID", 1},
        {1, "EMPRESA", -1},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.campo);
        form.CliqueTitulo(&simples, c.coluna);
        // The expected text is the head plus the quoted field name only, with no ASC or DESC.
        EXPECT_EQ(lista.sql().text(), head + QStringLiteral("\"%1\"").arg(nome(c.campo)));
        EXPECT_TRUE(lista.isActive());
        // A negative first ID skips the first-row check for that case.
        if (c.primeiroId > 0) {
            EXPECT_EQ(lista.field(QStringLiteral("ID")).asInt(), c.primeiroId);
        }
        EXPECT_EQ(simples.sortColumn(), -1) << "a plain grid shows no indicator";
    }
    // Only the clicked grid's query changes. MainTable keeps its SQL.
    EXPECT_EQ(form.MainTable->sql().text(), mainSql);
    form.close();
}

TEST_P(FrameworkTest, ReadOnlyModeWithoutUpdatePermissionAndItsUndo)
{
    permissoes(false, true, false);
    auto ds = notasComUpdate(2);
    ds->open();
    Nota form;
    form.liga(*ds);
    QStringList ativos;
    bool gradeEditavel = true;
    // Runs while AlteraRegistro's modal form is showing, and records its state before typing and
    // leaving through B_Sair.
    quandoModal([&] {
        ativos = habilitados(&form, {"B_Novo", "B_Grava", "B_Sair", "Novo1", "Grava1", "Sair1", "Adiciona1", "Modifica1",
                                     "Exclui1"});
        gradeEditavel = form.itens->view()->editTriggers() != QAbstractItemView::NoEditTriggers;
        form.VALOR->setText(QStringLiteral("9,99"));
        form.findChild<QToolButton *>(QStringLiteral("B_Sair"))->click();
    });
    form.AlteraRegistro(*ds);
    // Without update permission only leaving stays enabled, and the item grid takes no edits.
    EXPECT_EQ(ativos, (QStringList{"B_Sair", "Sair1"}));
    EXPECT_FALSE(gradeEditavel);
    EXPECT_EQ(ds->state(), data::DataSetState::Browse) << "the row is cancelled";
    EXPECT_TRUE(roteiro->perguntas().empty()) << "closing does not ask";

    permissoes(false, false, false);
    quandoModal([&] {
        ativos = habilitados(&form, {"B_Novo", "B_Grava", "B_Sair", "Novo1", "Grava1", "Sair1"});
        gradeEditavel = form.itens->view()->editTriggers() != QAbstractItemView::NoEditTriggers;
        // With every permission restored, NovoRegistro enables New, Save and Exit. Cancelling and
        // closing leaves no saved objects.
        form.Cancela();
        form.close();
    });
    form.NovoRegistro(*ds);
    EXPECT_EQ(ativos, (QStringList{"B_Novo", "B_Grava", "B_Sair", "Novo1", "Grava1", "Sair1"}));
    EXPECT_TRUE(gradeEditavel);
    EXPECT_EQ(form.SavedObjectsCount(), 0);
}

TEST_P(FrameworkTest, ClosePromptAnswers)
{
    permissoes(false, false, false);
    const QString pergunta = QStringLiteral("Dados alterados. Deseja gravar o registro?");
    const struct {
        int resposta;
        const char *gravado;
    } casos[] = {{ui::mrYes, "7.5"}, {ui::mrNo, "1000.01"}, {ui::mrCancel, nullptr}};
    for (const auto &c : casos) {
        db().execute(QStringLiteral("DELETE FROM PELIX_FIS.NOTA"));
        auto ds = notasComUpdate(1);
        ds->open();
        Nota form;
        form.liga(*ds);
        bool aberto = false;
        quandoModal([&] {
            // Typed without leaving the field: the value is taken before the question.
            form.VALOR->setFocus();
            form.VALOR->setText(QStringLiteral("7,50"));
            // Scripts the answer to the close question before closing.
            roteiro->responde(c.resposta, pergunta);
            form.close();
            aberto = form.isVisible();
            // Only Cancel leaves the form visible. It is then closed with No, so the modal loop
            // ends.
            if (aberto) {
                EXPECT_NE(ds->state(), data::DataSetState::Browse) << "Cancel keeps the row in edit";
                roteiro->responde(ui::mrNo, pergunta);
                form.close();
            }
        });
        form.AlteraRegistro(*ds);
        EXPECT_EQ(aberto, c.gravado == nullptr);
        if (c.gravado) {
            EXPECT_EQ(Money::fromVariant(valorGravado(1)), Money::parse(QString::fromLatin1(c.gravado)).value());
        }
        EXPECT_TRUE(roteiro->roteiroCumprido());
        // Whatever the answer, no transaction is left open.
        EXPECT_FALSE(db().inTransaction());
    }
    EXPECT_TRUE(erros.empty());
}

TEST_P(FrameworkTest, SaveAndNewDeleteAndFailuresRollBack)
{
    permissoes(false, false, false);
    auto ds = notasComUpdate(2);
    ds->open();
    Nota form;
    form.liga(*ds);
    std::vector<bool> commits;
    quandoModal([&] {
        // Records one flag for each commit, telling whether that commit was a deletion.
        form.OnCommit = [&](bool exclusao) { commits.push_back(exclusao); };
        ds->field(QStringLiteral("ID")).setValue(10);
        form.VALOR->setFocus();
        form.VALOR->setText(QStringLiteral("3,00"));
        const int antes = form.mostras;
        // B_Novo saves the current row and starts a new insert. The show handler runs again, so
        // the count rises by one.
        form.findChild<QToolButton *>(QStringLiteral("B_Novo"))->click();
        EXPECT_EQ(form.mostras, antes + 1) << "save and new re-runs the show handler";
        EXPECT_EQ(ds->state(), data::DataSetState::Insert);
        form.Cancela();
        form.close();
    });
    form.NovoRegistro(*ds);
    // Exactly one commit, and not a deletion. "3,00" is stored as 300 cents.
    EXPECT_EQ(commits, std::vector<bool>{false});
    EXPECT_EQ(Money::fromVariant(valorGravado(10)), Money::fromCents(300));

    // A save the database refuses: rolled back, the row back in edit, the form open.
    quandoModal([&] {
        // ID 1 already exists, so the database refuses the insert. The error reaches the handler
        // once, the transaction is rolled back and the form stays open.
        ds->field(QStringLiteral("ID")).setValue(1); // duplicate key
        form.findChild<QToolButton *>(QStringLiteral("B_Grava"))->click();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(erros.size(), 1u);
        EXPECT_FALSE(db().inTransaction());
        form.Cancela();
        form.close();
    });
    form.NovoRegistro(*ds);

    // Deletion without a question when the caller already answered.
    const int linhas = ds->recordCount();
    // When the question is skipped, the caller's answer decides: mrNo deletes nothing.
    int retorno = ui::mrNo;
    form.ExcluiRegistro(*ds, false, retorno);
    EXPECT_EQ(ds->recordCount(), linhas);
    retorno = ui::mrYes;
    ds->first();
    const int excluida = ds->field(QStringLiteral("ID")).asInt();
    form.ExcluiRegistro(*ds, false, retorno);
    EXPECT_EQ(ds->recordCount(), linhas - 1);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.NOTA WHERE ID = %1").arg(excluida)).toInt(), 0);
    EXPECT_FALSE(db().inTransaction());
    // With the question enabled, the scripted No is written back into `retorno` and nothing is
    // deleted.
    roteiro->responde(ui::mrNo, QStringLiteral("Deseja excluir registro?"));
    form.ExcluiRegistro(*ds, true, retorno);
    EXPECT_EQ(retorno, ui::mrNo);
    EXPECT_EQ(ds->recordCount(), linhas - 1);
    EXPECT_TRUE(roteiro->roteiroCumprido());
}

TEST_P(FrameworkTest, TextsFollowTheDispatcherLive)
{
    i18n::LangDispatcher dispatcher;
    permissoes(false, false, false);
    auto ds = notas(1);
    Notas browse(db());
    Nota detalhe;
    browse.translator()->setDispatcher(&dispatcher);
    detalhe.translator()->setDispatcher(&dispatcher);
    // From the expected texts, language 3 is English, 2 is Spanish and 1 is Portuguese. B_Grava
    // and the tooltip keep their Portuguese text in every language. The cases end on Portuguese.
    const struct {
        int idioma;
        const char *novo, *sair, *localiza, *ids0Browse, *ids1Detalhe, *grava, *dica;
    } casos[] = {
        {3, "&New", "E&xit", "&Find", "Report", "Do you save record?", "&Grava", "Cria um novo registro"},
        {2, "&Nuevo", "&Salir", "En&contra", "Listado", "Desea gravar el registro?", "&Grava", "Cria um novo registro"},
        {1, "&Novo", "&Sair", "&Localiza", "Listagem ", "Dados alterados. Deseja gravar o registro?", "&Grava",
         "Cria um novo registro"},
    };
    for (const auto &c : casos) {
        // Switching the dispatcher's language updates texts already on screen without rebuilding
        // either form.
        dispatcher.setActiveLanguage(c.idioma);
        auto texto = [](QWidget *f, const char *n) { return f->findChild<QObject *>(QString::fromLatin1(n))->property("text").toString(); };
        EXPECT_EQ(texto(&browse, "B_Novo"), QString::fromUtf8(c.novo)) << c.idioma;
        EXPECT_EQ(texto(&browse, "Novo1"), QString::fromUtf8(c.novo)) << c.idioma;
        EXPECT_EQ(texto(&browse, "B_Sair"), QString::fromUtf8(c.sair));
        EXPECT_EQ(texto(&browse, "B_Localiza"), QString::fromUtf8(c.localiza));
        EXPECT_EQ(texto(&detalhe, "B_Grava"), QString::fromUtf8(c.grava)) << "Portuguese only";
        EXPECT_EQ(browse.translator()->getText(QStringLiteral("IDS_0")), QString::fromUtf8(c.ids0Browse));
        EXPECT_EQ(detalhe.translator()->getText(QStringLiteral("IDS_1")), QString::fromUtf8(c.ids1Detalhe));
        EXPECT_EQ(browse.findChild<QToolButton *>(QStringLiteral("B_Novo"))->toolTip(), QString::fromUtf8(c.dica));
    }
}

TEST_P(FrameworkTest, TheGuardHandsEscapingErrorsToTheHandler)
{
    struct Falha : TF_Single_Form5 {
        void B_SairClick() override { throw Error(QStringLiteral("Falhou!")); }
    } falha;
    falha.show();
    // The Error thrown by the handler is caught by the guard and passed on as its text. The form
    // stays open.
    falha.findChild<QToolButton *>(QStringLiteral("B_Sair"))->click();
    ASSERT_EQ(erros.size(), 1u);
    EXPECT_EQ(erros[0], QStringLiteral("Falhou!"));
    EXPECT_TRUE(falha.isVisible());
    struct Silencio : TF_Single_Form5 {
        void B_SairClick() override { throw SilentAbort(); }
    } silencio;
    // SilentAbort reaches the guard but adds nothing to the handler's list.
    silencio.findChild<QToolButton *>(QStringLiteral("B_Sair"))->click();
    EXPECT_EQ(erros.size(), 1u) << "a silent abort says nothing";
}

REINF_INSTANTIATE_BACKENDS(FrameworkTest);

// The session routine without widgets asks the installed seam for the temporary folder.
TEST(Seams, TemporaryFolderComesFromTheInstalledSeam)
{
    // Seam with a fixed temporary folder. The routine returns it with the platform's native
    // separators.
    auto roteiro = std::make_unique<ui::InteracaoRoteiro>();
    roteiro->setPastaTemporaria(QStringLiteral("/tmp/roteiro/temp"));
    auto anterior = ui::instalarInteracao(std::move(roteiro));
    EXPECT_EQ(library::PastaTemporaria(), QDir::toNativeSeparators(QStringLiteral("/tmp/roteiro/temp")));
    // A null seam makes the routine fall back to Qt's temporary path, the desktop behaviour.
    ui::instalarInteracao(nullptr);
    EXPECT_EQ(library::PastaTemporaria(), QDir::toNativeSeparators(QDir::tempPath())) << "the desktop seam";
    // Puts back the seam that was active before this test.
    ui::instalarInteracao(std::move(anterior));
}
