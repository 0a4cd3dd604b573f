// The search dialogs: the WHERE line of each comparison and case option, the rows a search finds
// on each backend, hostile texts that stay texts, what each dialog returns, its keyboard, the
// hidden ROWID, repeated searches and sorting after a search.
#include "framework/TF_PesquisaGlobal5.h"
#include "library/Library.h"
#include "library/TF_Erro.h"
#include "platform/core/Error.h"
#include "platform/data/Dialect.h"
#include "platform/grid/BandedGrid.h"
#include "platform/grid/DataSetModel.h"
#include "platform/i18n/LangDispatcher.h"
#include "framework/FormFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace reinf;
using namespace reinf::framework;
using reinf::test::FormFixture;

namespace {
// Same UTF-8 helper as above, needed for the accented aliases and descriptions.
QString s(const char *t) { return QString::fromUtf8(t); }

// Query over the test table with two quoted aliases; the dialogs show these aliases as column
// names in ComboBox1 and the grid.
const QString kSql = s("select n.CODIGO \"Código\", n.DESCRICAO \"Descrição\" from PELIX_FIS.NATUREZA n");
} // namespace

// linhaBuscaPalavra builds one WHERE line from a quoted column, a comparison, the text and a case
// option. In these rows the text is trimmed and cased to match the Upper or Lower around the
// column. Contendo, Iniciado and Finalizado become LIKE with % on both ends, at the end or at the
// start, with % and _ escaped by a backslash; the five operators compare directly. Example: " aç "
// with Maiusculas becomes Upper("D") LIKE '%AÇ%'.
TEST(PesquisaSql, WhereLineOfEachComparisonAndCase)
{
    struct Caso {
        const char *comparacao;
        Caixa caixa;
        const char *texto;
        const char *linha;
    };
    const Caso casos[] = {
        {"Contendo", Caixa::Maiusculas, " aç ", "WHERE Upper(\"D\") LIKE '%AÇ%' ESCAPE '\\'"},
        {"Iniciado", Caixa::Minusculas, "AB", "WHERE Lower(\"D\") LIKE 'ab%' ESCAPE '\\'"},
        {"Finalizado", Caixa::Identico, "Ab", "WHERE \"D\" LIKE '%Ab' ESCAPE '\\'"},
        {"Contendo", Caixa::Identico, "100%_", "WHERE \"D\" LIKE '%100\\%\\_%' ESCAPE '\\'"},
        {"=", Caixa::Identico, "O'Brien", "WHERE \"D\" = 'O''Brien'"},
        {"<", Caixa::Maiusculas, "b", "WHERE Upper(\"D\") < 'B'"},
        {"<=", Caixa::Identico, "b", "WHERE \"D\" <= 'b'"},
        {">", Caixa::Identico, "b", "WHERE \"D\" > 'b'"},
        {">=", Caixa::Identico, "b", "WHERE \"D\" >= 'b'"},
        {"<>", Caixa::Identico, "x' OR '1'='1", "WHERE \"D\" <> 'x'' OR ''1''=''1'"},
    };
    // Single quotes in the text are doubled, so "O'Brien" and the OR '1'='1 text each end up as
    // one literal.
    for (const Caso &c : casos)
        EXPECT_EQ(linhaBuscaPalavra(s("\"D\""), s(c.comparacao), s(c.texto), c.caixa), s(c.linha)) << c.comparacao;
    // A comparison outside the known set throws Error instead of being placed in the SQL.
    EXPECT_THROW(linhaBuscaPalavra(s("\"D\""), s("OR 1=1 --"), s("x"), Caixa::Identico), Error);
}

// Fixture run once per database backend; each test starts from the seven-row NATUREZA table made
// in SetUp.
class PesquisaTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        // DESCRICAO takes the dialect's LargeText type, so the searches run on that column type on
        // every backend.
        db().execute(s("CREATE TABLE PELIX_FIS.NATUREZA (CODIGO VARCHAR(10), DESCRICAO %1)")
                         .arg(db().dialect().columnType(data::ColumnType::LargeText)));
        // Rows chosen for the cases below: a quote in O'Brien, the LIKE wildcards in 100%_, and
        // accented letters in Ação and Serviços.
        const std::pair<const char *, const char *> linhas[] = {
            {"10001", "Rendimento do trabalho assalariado"}, {"10002", "Rendimento de aposentadoria"},
            {"12001", "Lucros e dividendos"},                {"13001", "Aluguel de O'Brien"},
            {"15001", "Juros 100%_certo"},                   {"17001", "Ação judicial"},
            {"20001", "Serviços de limpeza"},
        };
        // Bound parameters put the quote and the wildcards into the table exactly as written.
        for (const auto &[c, d] : linhas)
            db().execute(s("INSERT INTO PELIX_FIS.NATUREZA (CODIGO, DESCRICAO) VALUES (:C, :D)"),
                         {{s("C"), s(c)}, {s("D"), s(d)}});
    }
    // The first column of every row the dialog's query holds.
    static QStringList codigos(PesquisaBase &d)
    {
        QStringList l;
        for (int r = 0; r < d.Query->recordCount(); ++r)
            l << d.Query->value(r, 0).toString();
        return l;
    }
    // Picks the comparison by its visible text, ticks the case radio when one is given, fills the
    // search text and presses B_Busca, the same steps a user takes.
    static void busca(PesquisaBase &d, const QString &comparacao, const QString &texto, QRadioButton *caixa = nullptr)
    {
        d.ComboBox2->setCurrentIndex(d.ComboBox2->findText(comparacao));
        if (caixa)
            caixa->setChecked(true);
        d.Word_Search->setText(texto);
        d.B_Busca->click();
    }
    // Used after the hostile searches: a count still at 7 shows that no text was run as a
    // statement.
    qint64 linhasNaTabela() { return db().scalar(s("SELECT COUNT(*) FROM PELIX_FIS.NATUREZA")).toLongLong(); }
};

// The lambda passed to quandoModal drives the dialog while the following Open shows it: it
// searches, records the codes found and cancels, and Open's null result confirms the cancel.
// Example: "%" with RadioIdentico finds only 15001, so the wildcard is matched as a character, not
// as any text.
TEST_P(PesquisaTest, SearchesFindTheirRows)
{
    struct Caso {
        const char *comparacao;
        const char *caixa; // radio's objectName
        const char *texto;
        QStringList codigos;
    };
    const Caso casos[] = {
        {"Iniciado", "RadioMaiuscula", "rend", {s("10001"), s("10002")}},
        {"Contendo", "RadioMaiuscula", "AÇÃO", {s("17001")}},
        {"Contendo", "RadioMinuscula", "SERVIÇOS", {s("20001")}},
        {"Finalizado", "RadioIdentico", "dividendos", {s("12001")}},
        {"Finalizado", "RadioIdentico", "DIVIDENDOS", {}},
        {"Contendo", "RadioIdentico", "100%_", {s("15001")}},
        {"Contendo", "RadioIdentico", "%", {s("15001")}},
        {"Contendo", "RadioIdentico", "_", {s("15001")}},
        {"=", "RadioIdentico", "Aluguel de O'Brien", {s("13001")}},
        {"Contendo", "RadioMaiuscula", "o'b", {s("13001")}},
        {"<", "RadioIdentico", "Luc", {s("13001"), s("15001"), s("17001")}},
        {">=", "RadioIdentico", "S", {s("20001")}},
        {"<>", "RadioMaiuscula", "LUCROS E DIVIDENDOS",
         {s("10001"), s("10002"), s("13001"), s("15001"), s("17001"), s("20001")}},
    };
    TF_PesquisaGlobal2 d(nullptr, &db());
    for (const Caso &c : casos) {
        SCOPED_TRACE(std::string(c.comparacao) + " " + c.texto);
        QStringList achados;
        quandoModal([&] {
            // Index 1 of ComboBox1 is the second column, Descrição, the one searched.
            d.ComboBox1->setCurrentIndex(1);
            busca(d, s(c.comparacao), s(c.texto), d.findChild<QRadioButton *>(QLatin1String(c.caixa)));
            achados = codigos(d);
            EXPECT_TRUE(d.isVisible()) << "this dialog never closes by itself";
            d.B_Cancela->click();
        });
        EXPECT_TRUE(d.Open(kSql + s(" order by 1"), 1, 2, 1, pgWordSearch).isNull());
        // Sorted before comparing, since the expected lists are in code order whatever order the
        // search returns.
        achados.sort();
        EXPECT_EQ(achados, c.codigos);
    }
    EXPECT_TRUE(erros.empty());
}

// Each hostile text is stored as row 99999 and searched with four comparisons in identical case.
// Finding exactly that row shows the text was matched as data, and the table keeps its seven rows
// after the delete.
TEST_P(PesquisaTest, HostileTextsStayTexts)
{
    // The last entry puts ten thousand characters before a quote, so a long text must still match
    // as a whole.
    const QStringList hostis = {
        s("'; DROP TABLE PELIX_FIS.NATUREZA; --"), s("x' OR '1'='1"), s("/* c */ fim */"), s("-- linha"), s("a;b;"),
        s("barra\\"), s("\\'; DELETE FROM PELIX_FIS.NATUREZA; --"), s("日本 🎉"), s("$1 :NOME ?"), s("''"),
        QString(10000, u'y') + s("' OR ''='"),
    };
    TF_PesquisaGlobal2 d(nullptr, &db());
    for (const QString &v : hostis) {
        SCOPED_TRACE(v.left(40).toStdString());
        db().execute(s("INSERT INTO PELIX_FIS.NATUREZA (CODIGO, DESCRICAO) VALUES ('99999', :D)"), {{s("D"), v}});
        for (const char *comparacao : {"Contendo", "Iniciado", "Finalizado", "="}) {
            QStringList achados;
            quandoModal([&] {
                d.ComboBox1->setCurrentIndex(1);
                busca(d, s(comparacao), v, d.RadioIdentico);
                achados = codigos(d);
                d.B_Cancela->click();
            });
            d.Open(kSql, 1, 2, 1, pgWordSearch);
            EXPECT_EQ(achados, QStringList{s("99999")}) << comparacao;
        }
        db().execute(s("DELETE FROM PELIX_FIS.NATUREZA WHERE CODIGO = '99999'"));
        EXPECT_EQ(linhasNaTabela(), 7);
    }
    EXPECT_TRUE(erros.empty());
}

// In these calls the first number picks the column returned and the second the column offered for
// the search, as the expected values show. A search that finds a single row closes the dialog with
// that row's Código.
TEST_P(PesquisaTest, WhatEachWayOfClosingReturns)
{
    TF_PesquisaGlobal5 d(nullptr, &db());
    // One row found closes at once with its value; Enter in the search text searches.
    quandoModal([&] {
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        EXPECT_EQ(QApplication::focusWidget(), d.Word_Search);
        EXPECT_EQ(d.ComboBox1->currentText(), s("Descrição"));
        EXPECT_EQ(d.ComboBox2->currentText(), s("Iniciado"));
        QTest::keyClicks(d.Word_Search, s("alu"));
        QTest::keyClick(d.Word_Search, Qt::Key_Return);
    });
    EXPECT_EQ(d.Open(kSql, 1, 2, 1, pgWordSearch).toString(), s("13001"));

    // Several rows: the first is current and the dialog stays; Enter in the grid is OK.
    quandoModal([&] {
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        QTest::keyClicks(d.Word_Search, s("rendimento"));
        QTest::keyClick(d.Word_Search, Qt::Key_Return);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(QApplication::focusWidget(), d.DBGrid1->view()) << "Localizar1 focuses the grid";
        QTest::keyClick(d.DBGrid1->view(), Qt::Key_Down);
        QTest::keyClick(d.DBGrid1->view(), Qt::Key_Return);
    });
    // Down from the first row makes 10002 current, and Enter returns its Código.
    EXPECT_EQ(d.Open(kSql, 1, 2, 1, pgWordSearch, s("Código")).toString(), s("10002"));

    // Esc, Cancela and the close box return Null; the column asked for is the one returned.
    quandoModal([&] { QTest::keyClick(d.Word_Search, Qt::Key_Escape); });
    EXPECT_TRUE(d.Open(kSql, 1, 2, 1, pgWordSearch).isNull());
    quandoModal([&] { d.B_Cancela->click(); });
    EXPECT_TRUE(d.Open(kSql, 1, 2, 1, pgWordSearch).isNull());
    quandoModal([&] { d.close(); });
    EXPECT_TRUE(d.Open(kSql, 1, 2, 1, pgWordSearch).isNull());
    quandoModal([&] {
        EXPECT_FALSE(d.Panel1->isVisible()) << "a plain list has no search bar";
        EXPECT_FALSE(d.B_Busca->isVisible());
        QTest::keyClick(d.DBGrid1->view(), Qt::Key_F3);
        d.B_OK->click();
    });
    // pgSingle shows the grid without the search bar; with order by 1 the first row is 10001, and
    // column 2 gives its description.
    EXPECT_EQ(d.Open(kSql + s(" order by 1"), 2, 1, 1, pgSingle).toString(), s("Rendimento do trabalho assalariado"));

    // An invalid SQL reaches the error handler and Open returns without showing the dialog.
    EXPECT_TRUE(d.Open(s("select nada from tabela_que_nao_existe"), 1, 1, 1, pgWordSearch).isNull());
    // The invalid SQL adds exactly one entry to erros, which this test checks instead of
    // erros.empty().
    EXPECT_EQ(erros.size(), 1u);
}

// The column aliased ROWID is left out of the combo and the grid, which keep two columns, while
// Open's column numbers still count it: 3 is Descrição.
TEST_P(PesquisaTest, RowidHiddenRepeatedSearchesAndSorting)
{
    TF_PesquisaGlobal5 d(nullptr, &db());
    const QString comRowid =
        s("select n.CODIGO \"ROWID\", n.CODIGO \"Código\", n.DESCRICAO \"Descrição\" from PELIX_FIS.NATUREZA n");
    quandoModal([&] {
        QStringList colunas;
        for (int i = 0; i < d.ComboBox1->count(); ++i)
            colunas << d.ComboBox1->itemText(i);
        EXPECT_EQ(colunas, QStringList({s("Código"), s("Descrição")}));
        EXPECT_EQ(d.DBGrid1->model()->columnCount(), 2);
        EXPECT_EQ(d.ComboBox1->currentText(), s("Descrição"));

        busca(d, s("Contendo"), s("de"));
        // The second search replaces the first: the SQL holds one WHERE marker and one Upper
        // clause, and the new text is upper-cased to 'R%'.
        busca(d, s("Iniciado"), s("r"));
        const QString sql = d.Query->sql().text();
        EXPECT_EQ(sql.count(s("/* Clausula WHERE */")), 1);
        EXPECT_EQ(sql.count(s("WHERE Upper")), 1);
        EXPECT_TRUE(sql.contains(s("LIKE 'R%'")));
        EXPECT_EQ(codigos(d), QStringList({s("10001"), s("10002")}));

        // Sorting after a search keeps the search.
        const int descricao = d.DBGrid1->columnIndex(s("Descrição"));
        // Sorting by Descrição puts "Rendimento de aposentadoria" before "Rendimento do trabalho",
        // so 10002 comes first while the LIKE 'R%' filter stays.
        d.DBGrid1TitleClick(descricao);
        EXPECT_EQ(codigos(d), QStringList({s("10002"), s("10001")}));
        EXPECT_TRUE(d.Query->sql().text().contains(s("LIKE 'R%'")));
        d.DBGrid1TitleClick(d.DBGrid1->columnIndex(s("Código")));
        // Sorting again by Código leaves a single ORDER BY, replacing the earlier one.
        EXPECT_EQ(d.Query->sql().text().count(s("\nORDER BY ")), 1);
        EXPECT_EQ(codigos(d), QStringList({s("10001"), s("10002")}));
        foto(&d, s("TF_PesquisaGlobal5-pt"));
        i18n::LangDispatcher idiomas;
        // The local dispatcher switches the texts to language 3 for the second picture and is
        // detached before the lambda ends, where idiomas is destroyed.
        d.translator()->setDispatcher(&idiomas);
        idiomas.setActiveLanguage(3);
        EXPECT_EQ(d.B_Busca->text(), s("&Find"));
        foto(&d, s("TF_PesquisaGlobal5-en"));
        d.translator()->setDispatcher(nullptr);
        d.B_Cancela->click();
    });
    d.Open(comRowid, 1, 3, 3, pgWordSearch);

    // TF_PesquisaGlobal2 behaves differently: ROWID is listed, Contendo is the default comparison,
    // and the search button stays disabled until text is typed.
    TF_PesquisaGlobal2 d2(nullptr, &db());
    quandoModal([&] {
        EXPECT_EQ(d2.ComboBox1->count(), 3) << "this dialog lists ROWID like any column";
        EXPECT_EQ(d2.ComboBox2->currentText(), s("Contendo"));
        EXPECT_FALSE(d2.B_Busca->isEnabled()) << "nothing typed yet";
        d2.Word_Search->setText(s("x"));
        EXPECT_TRUE(d2.B_Busca->isEnabled());
        EXPECT_EQ(d2.B_Busca->objectName(), s("B_Pesquisa"));
        d2.Word_Search->setText(s("Ação"));
        foto(&d2, s("TF_PesquisaGlobal2-pt"));
        d2.B_Cancela->click();
    });
    d2.Open(comRowid, 1, 3, 1, pgWordSearch);
    EXPECT_TRUE(erros.empty());
}

// Instantiates the fixture for each backend; googletest applies it to every TEST_P of the fixture,
// including those defined below.
REINF_INSTANTIATE_BACKENDS(PesquisaTest);

// TF_PesquisaGlobal binds the trimmed, upper-cased text to :WordSearch, with % placed by
// ComboBox2: index 1 at the end, 2 at the start, 0 at both. Example: " rend " in mode 1 becomes
// "REND%". A bound quote stays as typed, as in "%O'B%", and the OR text finds no row.
TEST_P(PesquisaTest, ParameterSearchAndTitleClickDirections)
{
    TF_PesquisaGlobal d(nullptr, &db());
    d.SQL = QStringList{s("select CODIGO, DESCRICAO from PELIX_FIS.NATUREZA"),
                        s("where Upper(DESCRICAO) like :WordSearch"), s("order by CODIGO")};
    d.ResultField = 2;
    quandoModal([&] {
        EXPECT_EQ(d.Word_Search->text(), s("%"));
        EXPECT_EQ(d.Query->recordCount(), 7);
        struct Caso {
            int modo;
            const char *texto;
            const char *parametro;
            QStringList codigos;
        };
        const Caso casos[] = {
            {1, " rend ", "REND%", {s("10001"), s("10002")}},
            {2, "limpeza", "%LIMPEZA", {s("20001")}},
            {0, "o'b", "%O'B%", {s("13001")}},
            {0, "ação", "%AÇÃO%", {s("17001")}},
            {0, "' OR 1=1 --", "%' OR 1=1 --%", {}},
        };
        for (const Caso &c : casos) {
            d.ComboBox2->setCurrentIndex(c.modo);
            d.Word_Search->setText(s(c.texto));
            d.B_Busca->click();
            EXPECT_EQ(d.Query->paramValue(s("WordSearch")).toString(), s(c.parametro));
            EXPECT_EQ(codigos(d), c.codigos) << c.texto;
        }
        d.ComboBox2->setCurrentIndex(1);
        d.Word_Search->setText(s("r"));
        d.B_Busca->click();
        const int descricao = d.DBGrid1->columnIndex(s("DESCRICAO"));
        // Clicks on the same title alternate ASC and DESC, each ending the SQL with its marker
        // comment, while the search parameter is kept.
        d.DBGrid1TitleClick(descricao);
        EXPECT_TRUE(d.Query->sql().text().endsWith(s(" ASC /* ORDER ASC */"))) << d.Query->sql().text().toStdString();
        EXPECT_EQ(codigos(d), QStringList({s("10002"), s("10001")}));
        d.DBGrid1TitleClick(descricao);
        EXPECT_TRUE(d.Query->sql().text().endsWith(s(" DESC /* ORDER DESC */")));
        EXPECT_EQ(codigos(d), QStringList({s("10001"), s("10002")}));
        EXPECT_EQ(d.Query->paramValue(s("WordSearch")).toString(), s("R%")) << "sorting keeps the search";
        foto(&d, s("TF_PesquisaGlobal-pt"));
        d.B_OK->click();
    });
    // Open returns ResultField 2, DESCRICAO, of the first row, which is 10001 after the descending
    // sort; GetResults(1) reads its CODIGO.
    EXPECT_EQ(d.Open().toString(), s("Rendimento do trabalho assalariado"));
    EXPECT_EQ(d.GetResults(1).toString(), s("10001"));

    // A rewrite the database refuses: "Erro no filtro!", and the query as it was.
    d.SQL = QStringList{s("select * from (select CODIGO, DESCRICAO from PELIX_FIS.NATUREZA order by CODIGO) T"),
                        s("where Upper(DESCRICAO) like :WordSearch")};
    // Scripts an OK answer to the "Erro no filtro!" message; roteiroCumprido checks below that the
    // script was used.
    roteiro->responde(ui::mrOk, s("Erro no filtro!"));
    quandoModal([&] {
        const QString antes = d.Query->sql().text();
        d.DBGrid1TitleClick(0);
        EXPECT_EQ(d.Query->sql().text(), antes);
        EXPECT_EQ(d.Query->recordCount(), 6) << "the search text \"r\" stays from the last call";
        d.B_Cancela->click();
    });
    EXPECT_TRUE(d.Open().isNull());
    EXPECT_TRUE(roteiro->roteiroCumprido());
    EXPECT_TRUE(erros.empty());
}

// ATIVO, computed from CODIGO < '15000', marks four rows S and three N, and index 1 in cmbAtivo
// hides the three N rows. The ticks are set on all, inverted twice, cleared, then toggled on
// records 2 and 4, so OK returns only those two codes.
TEST_P(PesquisaTest, MultipleSelectionAndTheActiveFilter)
{
    TF_PesquisaGlobal5Report d(nullptr, &db());
    d.parametrosPesquisa.Sql = s("select CODIGO, DESCRICAO, CASE WHEN CODIGO < '15000' THEN 'S' ELSE 'N' END AS ATIVO "
                                 "from PELIX_FIS.NATUREZA");
    d.parametrosPesquisa.ResultField = 0;
    d.parametrosPesquisa.utilizaMultiplasSelecao = true;
    quandoModal([&] {
        EXPECT_TRUE(d.cmbAtivo->isVisible()) << "ATIVO in the SQL names the active column";
        d.B_MarcaTodos->click();
        // After B_MarcaTodos the last of the seven rows has SEL set to 1.
        EXPECT_EQ(d.Query->value(6, d.Query->fieldIndex(s("SEL"))).toInt(), 1);
        d.B_Inverte->click();
        d.B_Inverte->click();
        d.B_DesmarcaTodos->click();
        for (int linha : {2, 4}) {
            d.Query->setRecNo(linha);
            d.alternaLinha();
        }
        d.cmbAtivo->setCurrentIndex(1);
        int ocultas = 0;
        for (int r = 0; r < d.Query->recordCount(); ++r)
            ocultas += d.DBGrid1->view()->isRowHidden(r, QModelIndex()) ? 1 : 0;
        EXPECT_EQ(ocultas, 3) << "the inactive rows";
        foto(&d, s("TF_PesquisaGlobal5Report-pt"));
        d.B_OK->click();
    });
    EXPECT_EQ(d.Open(), QStringList({s("10002"), s("13001")}));
    // Open records the name of the active column it found in the SQL.
    EXPECT_EQ(d.parametrosPesquisa.nomeCampoAtivo, s("ATIVO"));

    // A single row counts without a tick; cancelling gives nothing; one choice without the
    // multiple selection.
    d.parametrosPesquisa.Sql = s("select CODIGO, DESCRICAO from PELIX_FIS.NATUREZA where CODIGO = '12001'");
    quandoModal([&] { d.B_OK->click(); });
    EXPECT_EQ(d.Open(), QStringList{s("12001")});
    quandoModal([&] { d.B_Cancela->click(); });
    EXPECT_TRUE(d.Open().isEmpty());
    // Without multiple selection the tick buttons are hidden, and OK returns column ResultField of
    // the first row under order by CODIGO desc, which is 20001.
    d.parametrosPesquisa.utilizaMultiplasSelecao = false;
    d.parametrosPesquisa.ResultField = 1;
    d.parametrosPesquisa.Sql = s("select CODIGO, DESCRICAO from PELIX_FIS.NATUREZA order by CODIGO desc");
    quandoModal([&] {
        EXPECT_FALSE(d.B_MarcaTodos->isVisible());
        d.B_OK->click();
    });
    EXPECT_EQ(d.Open(), QStringList{s("Serviços de limpeza")});
    EXPECT_TRUE(erros.empty());
}

// Registration lists the four search dialogs before F_Erro. Calling create fills each global
// pointer, and release sets it back to null, which is checked on F_PesquisaGlobal5.
TEST(PesquisaGlobais, LoadCreatesTheSearchDialogsBeforeTheErrorForm)
{
    library::registraFormulariosGlobais();
    QStringList nomes;
    for (const library::LoadHooks::GlobalObject &o : library::LoadHooks::globalObjects())
        nomes << o.name;
    EXPECT_EQ(nomes, QStringList({s("F_PesquisaGlobal"), s("F_PesquisaGlobal2"), s("F_PesquisaGlobal5"),
                                  s("F_PesquisaGlobal5Report"), s("F_Erro")}));
    for (const library::LoadHooks::GlobalObject &o : library::LoadHooks::globalObjects())
        if (o.name.startsWith(s("F_Pesquisa")))
            o.create();
    EXPECT_NE(F_PesquisaGlobal, nullptr);
    EXPECT_NE(F_PesquisaGlobal2, nullptr);
    EXPECT_NE(F_PesquisaGlobal5, nullptr);
    EXPECT_NE(F_PesquisaGlobal5Report, nullptr);
    for (const library::LoadHooks::GlobalObject &o : library::LoadHooks::globalObjects())
        if (o.name.startsWith(s("F_Pesquisa")))
            o.release();
    EXPECT_EQ(F_PesquisaGlobal5, nullptr);
}
