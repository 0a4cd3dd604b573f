// The filter dialog: the SQL each operator, value type and connector writes; the rows it finds on
// each backend; hostile values that must stay values; invalid dates and criteria; parameters;
// the panels' rules; and the browse form's B_Filtro through the hook the library installs.
#include "framework/TF_EntryGrid5.h"
#include "framework/TF_FiltroGlobal2.h"
#include "library/TF_Erro.h"
#include "platform/grid/BandedGrid.h"
#include "platform/i18n/LangDispatcher.h"
#include "framework/FormFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace reinf;
using namespace reinf::framework;
using reinf::test::FormFixture;

namespace {

// Fields the generator accepts, each with its name, the quoted SQL expression written into the
// clause, and the value type that decides quoting, number parsing or TO_DATE. A criterion naming
// any other field is refused as CriterioInvalido. The name is matched without regard to case, so
// "nome" resolves to "NOME".
const std::vector<CampoFiltro> kCampos = {
    {QStringLiteral("NOME"), QStringLiteral("\"NOME\""), TipoValor::Texto},
    {QStringLiteral("DATA"), QStringLiteral("\"DATA\""), TipoValor::Data},
    {QStringLiteral("VALOR"), QStringLiteral("\"VALOR\""), TipoValor::Numero},
};

// One expected translation. The generator's output must equal the two fixed header lines followed
// by exactly these lines, in this order.
struct CasoSql {
    const char *nome;
    std::vector<CriterioFiltro> criterios;
    QStringList linhas; // after "/* Clausula WHERE */" and "WHERE "
};

// Builds a criterion in the struct's order: connector, field, operator, first value, second value.
// The connector defaults to "E", which the generator writes as AND.
CriterioFiltro crit(const char *campo, const char *op, const QString &v1 = {}, const QString &v2 = {},
                    const char *conector = "E")
{
    return {QLatin1String(conector), QLatin1String(campo), QLatin1String(op), v1, v2};
}

// Literals go through UTF-8 so that accented messages such as "Data Inválida!" compare equal to
// what the library produces.
QString s(const char *t) { return QString::fromUtf8(t); }

} // namespace

// Each case traces one rule of the generator. Blanks around a value are trimmed (" ab " becomes
// 'ab%'). A comma decimal becomes a point ("12,5" becomes 12.5). Quotes are doubled ("O'Brien"
// becomes 'O''Brien'). NULO drops both values. DENTRO splits on commas and trims each item.
TEST(FiltroSql, EveryOperatorValueTypeAndConnector)
{
    // In "e / ou" the first criterion's connector is not written. Each later line starts with its
    // own connector, so OU, OU, E gives no prefix, then OR, then AND.
    const CasoSql casos[] = {
        {"contendo texto", {crit("NOME", "CONTENDO", s("abc"))}, {s("  \"NOME\" LIKE '%abc%' ESCAPE '\\'")}},
        {"iniciado", {crit("NOME", "INICIADO", s(" ab "))}, {s("  \"NOME\" LIKE 'ab%' ESCAPE '\\'")}},
        {"finalizado", {crit("NOME", "FINALIZADO", s("ab"))}, {s("  \"NOME\" LIKE '%ab' ESCAPE '\\'")}},
        {"igual texto", {crit("NOME", "IGUAL", s("O'Brien"))}, {s("  \"NOME\" = 'O''Brien'")}},
        {"diferente", {crit("NOME", "DIFERENTE", s("x"))}, {s("  \"NOME\" <> 'x'")}},
        {"maior numero", {crit("VALOR", "MAIOR", s("12,5"))}, {s("  \"VALOR\" > 12.5")}},
        {"maior igual", {crit("VALOR", "MAIOR IGUAL", s("-3"))}, {s("  \"VALOR\" >= -3")}},
        {"menor", {crit("VALOR", "MENOR", s("7.25"))}, {s("  \"VALOR\" < 7.25")}},
        {"menor igual", {crit("VALOR", "MENOR IGUAL", s("100"))}, {s("  \"VALOR\" <= 100")}},
        {"entre datas",
         {crit("DATA", "ENTRE", s("01/01/2024"), s("31/01/2024"))},
         {s("  \"DATA\" BETWEEN TO_DATE('01/01/2024', 'DD-MM-YYYY') AND TO_DATE('31/01/2024', 'DD-MM-YYYY')")}},
        {"entre numeros", {crit("VALOR", "ENTRE", s("1"), s("2"))}, {s("  \"VALOR\" BETWEEN 1 AND 2")}},
        {"nulo ignora valores", {crit("NOME", "NULO", s("a"), s("b"))}, {s("  \"NOME\" IS NULL ")}},
        {"dentro numeros", {crit("VALOR", "DENTRO", s(" 1, 2 ,3"))}, {s("  \"VALOR\" IN (1,2,3)")}},
        {"dentro textos", {crit("NOME", "DENTRO", s("a, b'c"))}, {s("  \"NOME\" IN ('a','b''c')")}},
        {"dentro datas",
         {crit("DATA", "DENTRO", s("01/02/2024"))},
         {s("  \"DATA\" IN (TO_DATE('01/02/2024', 'DD-MM-YYYY'))")}},
        {"e / ou",
         {crit("NOME", "IGUAL", s("a"), {}, "OU"), crit("VALOR", "IGUAL", s("1"), {}, "OU"),
          crit("VALOR", "IGUAL", s("2"), {}, "E")},
         {s("  \"NOME\" = 'a'"), s("OR  \"VALOR\" = 1"), s("AND  \"VALOR\" = 2")}},
        {"campo sem caixa", {crit("nome", "IGUAL", s("a"))}, {s("  \"NOME\" = 'a'")}},
    };
    for (const CasoSql &c : casos) {
        SCOPED_TRACE(c.nome);
        // linhasFiltro returns the lines that go into the query at the WHERE marker.
        const QStringList linhas = linhasFiltro(c.criterios, kCampos);
        EXPECT_EQ(linhas, QStringList({s("/* Clausula WHERE */"), s("WHERE ")}) + c.linhas);
    }
    // With no criteria nothing is returned, not even the header lines. This lets a query keep no
    // WHERE section at all.
    EXPECT_TRUE(linhasFiltro({}, kCampos).isEmpty());
}

// Bad input must raise before any line is produced. DataInvalida is raised for dates and
// CriterioInvalido for everything else, each with its fixed user message.
TEST(FiltroSql, InvalidDatesAndCriteriaAreRefusedBeforeAnySql)
{
    struct Caso {
        const char *nome;
        CriterioFiltro criterio;
        bool dataInvalida; // otherwise an invalid criterion
    };
    // Rejected dates include an impossible day, free text, an empty value, a LIKE-style operator
    // on a date, a bad second bound of ENTRE, and text appended after a valid date. Rejected
    // numbers include an exponent, "inf", an empty value, LIKE on a number, and a list item that
    // is not a number. An unknown field or operator is rejected whatever the value.
    const Caso casos[] = {
        {"dia inexistente", crit("DATA", "IGUAL", s("31/02/2024")), true},
        {"texto em data", crit("DATA", "MAIOR", s("ontem")), true},
        {"data vazia", crit("DATA", "IGUAL"), true},
        {"like em data", crit("DATA", "INICIADO", s("01/01/2024")), true},
        {"segunda data invalida", crit("DATA", "ENTRE", s("01/01/2024"), s("99/01/2024")), true},
        {"injecao em data", crit("DATA", "IGUAL", s("01/01/2024') OR 1=1 --")), true},
        {"injecao em numero", crit("VALOR", "IGUAL", s("1; DROP TABLE X")), false},
        {"numero com expoente", crit("VALOR", "IGUAL", s("1e5")), false},
        {"infinito", crit("VALOR", "IGUAL", s("inf")), false},
        {"numero vazio", crit("VALOR", "IGUAL"), false},
        {"like em numero", crit("VALOR", "CONTENDO", s("1")), false},
        {"lista com texto", crit("VALOR", "DENTRO", s("1,2) OR (1=1")), false},
        {"campo desconhecido", crit("OUTRO", "IGUAL", s("1")), false},
        {"campo injetado", crit("NOME\" = 'x' OR \"NOME", "IGUAL", s("1")), false},
        {"operador desconhecido", crit("NOME", "LIKE", s("1")), false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // A normal return is a failure. An exception of any other type escapes the loop and also
        // fails the test.
        try {
            linhasFiltro({c.criterio}, kCampos);
            ADD_FAILURE() << "accepted";
        } catch (const DataInvalida &e) {
            EXPECT_TRUE(c.dataInvalida);
            EXPECT_EQ(e.message(), s("Data Inválida!\n\rFormato válido : DD/MM/AAAA"));
        } catch (const CriterioInvalido &e) {
            EXPECT_FALSE(c.dataInvalida);
            EXPECT_EQ(e.message(), s("Erro no Critério de Seleção!"));
        }
    }
}

class FiltroTest : public FormFixture {
protected:
    // The base fixture seeds twelve invoices. The table's query carries the two marker lines that
    // the dialog rewrites, and its ORDER BY stays after them.
    void SetUp() override
    {
        FormFixture::SetUp();
        notas(12);
        tabela = std::make_unique<data::DataSet>(db());
        tabela->sql() << s("SELECT ID, EMPRESA, DATA, VALOR, NOTA FROM PELIX_FIS.NOTA") << s("/* Clausula WHERE */")
                      << s("/* Clausula ORDER BY */") << s("ORDER BY ID");
        tabela->open();
        // This query returns no rows (WHERE 1 = 0). Its CASTs give the five criterion columns
        // their types, so the set only ever holds rows appended in memory. Cached updates keep
        // those posted rows in the data set.
        criterios = std::make_unique<data::DataSet>(db());
        criterios->sql() << s("SELECT CAST(NULL AS VARCHAR(2)) AS CONECTOR, CAST(NULL AS VARCHAR(30)) AS CAMPO,")
                         << s("CAST(NULL AS VARCHAR(15)) AS OPERADOR, CAST(NULL AS VARCHAR(40)) AS VALOR1,")
                         << s("CAST(NULL AS VARCHAR(40)) AS VALOR2 WHERE 1 = 0");
        criterios->setCachedUpdates(true);
        criterios->open();
    }
    // Closing and reopening empties the set, because the query returns nothing. The loop then
    // appends the given criteria, with column indices 0 to 4 matching the SELECT's column order.
    void poe(const std::vector<CriterioFiltro> &lista)
    {
        criterios->close();
        criterios->open();
        for (const CriterioFiltro &c : lista) {
            criterios->append();
            const QString valores[] = {c.conector, c.campo, c.operador, c.valor1, c.valor2};
            for (int i = 0; i < 5; ++i)
                criterios->field(i).setValue(valores[i]);
            criterios->post();
        }
    }
    // Runs the dialog over `tabela`, pressing `botao`; returns Filtro's answer.
    bool filtra(const char *botao = "B_OK")
    {
        // The dialog edits the rows in `criterios`. quandoModal schedules the button click, which
        // runs only once Filtro has started its modal loop; calling it after Filtro would never
        // fire.
        TF_FiltroGlobal2 f(*criterios);
        quandoModal([&] { f.findChild<QToolButton *>(QLatin1String(botao))->click(); });
        return f.Filtro(*tabela);
    }
    // Reads column 0 (ID) of every loaded row. The query's ORDER BY ID keeps the result ascending,
    // so it can be compared with a sorted list.
    std::vector<qint64> ids()
    {
        std::vector<qint64> r;
        for (int i = 0; i < tabela->recordCount(); ++i)
            r.push_back(tabela->value(i, 0).toLongLong());
        return r;
    }
    // Counts through the connection, not through `tabela`, so it reflects the stored table even
    // when the filtered query shows fewer rows.
    qint64 linhasNaTabela() { return db().scalar(s("SELECT COUNT(*) FROM PELIX_FIS.NOTA")).toLongLong(); }

    std::unique_ptr<data::DataSet> tabela;
    std::unique_ptr<data::DataSet> criterios;
};

TEST_P(FiltroTest, CriteriaFindTheirRowsOnEachBackend)
{
    // Invoice i: company 1 + i % 2, dated 2024-03-(i + 1), amount 1000 i + i / 100, note "linha um i".
    struct Caso {
        const char *nome;
        std::vector<CriterioFiltro> criterios;
        std::vector<qint64> ids;
    };
    const std::vector<qint64> todos = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Worked examples using the formula above. "valor maior igual 11000": i = 11 gives 11000.11,
    // which is at least 11000, while i = 10 gives 10000.10, which is not; the result is {11, 12}.
    // "valor decimal 2000,03": i = 2 gives 2000.02, which passes, and i = 3 gives 3000.03, which
    // does not. "contendo um 1" matches notes 1, 10, 11 and 12. "e": company 1 means even i, and
    // with ID < 5 that gives {2, 4}.
    const Caso casos[] = {
        {"sem criterios", {}, todos},
        {"igual", {crit("ID", "IGUAL", s("3"))}, {3}},
        {"diferente", {crit("ID", "DIFERENTE", s("1"))}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"entre ids", {crit("ID", "ENTRE", s("2"), s("4"))}, {2, 3, 4}},
        {"entre datas", {crit("DATA", "ENTRE", s("01/03/2024"), s("05/03/2024"))}, {1, 2, 3, 4}},
        {"data igual", {crit("DATA", "IGUAL", s("04/03/2024"))}, {3}},
        {"data maior", {crit("DATA", "MAIOR", s("10/03/2024"))}, {10, 11, 12}},
        {"data menor igual", {crit("DATA", "MENOR IGUAL", s("03/03/2024"))}, {1, 2}},
        {"valor maior igual", {crit("VALOR", "MAIOR IGUAL", s("11000"))}, {11, 12}},
        {"valor decimal", {crit("VALOR", "MENOR", s("2000,03"))}, {1, 2}},
        {"contendo", {crit("NOTA", "CONTENDO", s("um 1"))}, {1, 10, 11, 12}},
        {"iniciado", {crit("NOTA", "INICIADO", s("linha um 5"))}, {5}},
        {"finalizado", {crit("NOTA", "FINALIZADO", s("dois"))}, todos},
        {"nulo", {crit("NOTA", "NULO")}, {}},
        {"dentro", {crit("ID", "DENTRO", s("1, 5,9"))}, {1, 5, 9}},
        {"e", {crit("EMPRESA", "IGUAL", s("1")), crit("ID", "MENOR", s("5"))}, {2, 4}},
        {"ou", {crit("EMPRESA", "IGUAL", s("1")), crit("ID", "IGUAL", s("1"), {}, "OU")}, {1, 2, 4, 6, 8, 10, 12}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case replaces the previous criteria, so the filters do not build on one another.
        poe(c.criterios);
        EXPECT_TRUE(filtra());
        EXPECT_EQ(ids(), c.ids);
        // The ORDER BY section stays last; no criterion leaves no framework WHERE.
        EXPECT_EQ(tabela->sql().lines().mid(tabela->sql().size() - 2),
                  QStringList({s("/* Clausula ORDER BY */"), s("ORDER BY ID")}));
        // "WHERE " followed by a newline appears only when at least one criterion produced clause
        // lines.
        EXPECT_EQ(tabela->sql().text().contains(s("WHERE \n")), !c.criterios.empty()) << tabela->sql().text().toStdString();
    }
    // No exception reached the guard's handler during any case.
    EXPECT_TRUE(erros.empty());
}

TEST_P(FiltroTest, HostileValuesStayValues)
{
    // The values mix quotes, comment markers, statement separators, backslashes, LIKE wildcards (%
    // and _), non-ASCII text, placeholder-like tokens, and a 10,000-character string.
    QStringList hostis = {
        s("O'Brien"), s("''"), s("'; DROP TABLE PELIX_FIS.NOTA; --"), s("x' OR '1'='1"), s("/* c */ fim */"),
        s("-- linha"), s("a;b;"), s("barra\\"), s("\\'; DELETE FROM PELIX_FIS.NOTA; --"), s("100%_certo"), s("%"),
        s("_"), s("Ação São João 日本 🎉"), s("$1 :NOME ?"), QString(10000, u'x') + s("' OR ''='"),
    };
    for (const QString &v : hostis) {
        SCOPED_TRACE(v.left(60).toStdString());
        // The rows are stored through a bound parameter, so the stored text is exactly the hostile
        // value.
        db().execute(s("INSERT INTO PELIX_FIS.NOTA (ID, NOTA) VALUES (100, :N)"), {{s("N"), v}});
        // Row 101 holds the value wrapped in < and >, so only CONTENDO may also find it. For "%"
        // or "_", any unescaped wildcard in IGUAL, INICIADO or FINALIZADO would also match row 101
        // or the seeded rows.
        db().execute(s("INSERT INTO PELIX_FIS.NOTA (ID, NOTA) VALUES (101, :N)"), {{s("N"), s("<") + v + s(">")}});
        for (const auto &[op, esperado] : {std::pair{"IGUAL", std::vector<qint64>{100}},
                                           std::pair{"CONTENDO", std::vector<qint64>{100, 101}},
                                           std::pair{"INICIADO", std::vector<qint64>{100}},
                                           std::pair{"FINALIZADO", std::vector<qint64>{100}},
                                           std::pair{"DIFERENTE", std::vector<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 101}}}) {
            SCOPED_TRACE(op);
            poe({crit("NOTA", op, v)});
            // A value typed with blanks around it is trimmed; the hostile values have none.
            EXPECT_TRUE(filtra());
            EXPECT_EQ(ids(), esperado);
        }
        // The two rows are removed before the next value. The count of 12 shows that no filter
        // changed or dropped stored rows.
        db().execute(s("DELETE FROM PELIX_FIS.NOTA WHERE ID >= 100"));
        EXPECT_EQ(linhasNaTabela(), 12);
    }
    // In a number or a date a hostile text never reaches the SQL.
    const QStringList sqlAntes = tabela->sql().lines();
    // ID is numeric and DATA is a date, so each hostile text is refused with that type's message
    // instead of being quoted.
    for (const auto &[campo, mensagem] : {std::pair{"ID", "Erro no Critério de Seleção!"},
                                           std::pair{"DATA", "Data Inválida!\n\rFormato válido : DD/MM/AAAA"}}) {
        for (const QString &v : hostis) {
            poe({crit(campo, "IGUAL", v)});
            // Scripts an OK answer to the expected message. Filtro then reports false and leaves
            // the query alone.
            roteiro->responde(ui::mrOk, s(mensagem));
            EXPECT_FALSE(filtra());
            EXPECT_EQ(tabela->sql().lines(), sqlAntes);
        }
    }
    // Each scripted answer was used, so every refusal showed exactly one message.
    EXPECT_TRUE(roteiro->roteiroCumprido());
    EXPECT_EQ(linhasNaTabela(), 12);
    EXPECT_TRUE(erros.empty());
}

TEST_P(FiltroTest, ParametersTestFailuresAndCancel)
{
    // A query with parameters is tested and reopened with the same values.
    tabela->close();
    tabela->sql().clear();
    // The parameter sits inside a subquery. The marker lines follow the outer query, so the filter
    // applies to the parameterised result.
    tabela->sql() << s("SELECT * FROM (SELECT ID, EMPRESA, NOTA FROM PELIX_FIS.NOTA WHERE EMPRESA = :EMP) T")
                  << s("/* Clausula WHERE */") << s("/* Clausula ORDER BY */") << s("ORDER BY ID");
    // EMPRESA is 1 + i % 2, so company 2 keeps the odd IDs.
    tabela->setParam(s("EMP"), 2);
    tabela->open();
    poe({crit("ID", "MENOR", s("6"))});
    EXPECT_TRUE(filtra());
    // Of the odd IDs, those below 6 are 1, 3 and 5.
    EXPECT_EQ(ids(), (std::vector<qint64>{1, 3, 5}));
    EXPECT_EQ(tabela->paramValue(s("EMP")).toInt(), 2);

    // Two filters in a row leave one WHERE section.
    poe({crit("ID", "MAIOR", s("2"))});
    EXPECT_TRUE(filtra());
    EXPECT_EQ(ids(), (std::vector<qint64>{3, 5, 7, 9, 11}));
    EXPECT_EQ(tabela->sql().text().count(s("/* Clausula WHERE */")), 1);

    // Cancel leaves the query as it was.
    const QStringList antes = tabela->sql().lines();
    poe({crit("ID", "IGUAL", s("1"))});
    // With B_Cancela, Filtro returns false and neither the SQL nor the loaded rows change.
    EXPECT_FALSE(filtra("B_Cancela"));
    EXPECT_EQ(tabela->sql().lines(), antes);
    EXPECT_EQ(ids(), (std::vector<qint64>{3, 5, 7, 9, 11}));

    // A query whose own SQL does not end where the framework expects fails the test.
    tabela->close();
    tabela->sql().clear();
    tabela->sql() << s("SELECT ID FROM PELIX_FIS.NOTA WHERE EMPRESA = 1");
    tabela->open();
    poe({crit("ID", "IGUAL", s("2"))});
    // With no markers the generated clause cannot be placed. The scripted OK answers the error,
    // and the original query is left open with its six even-ID rows of company 1.
    roteiro->responde(ui::mrOk, s("Erro no Critério de Seleção!"));
    EXPECT_FALSE(filtra());
    EXPECT_EQ(tabela->sql().text(), s("SELECT ID FROM PELIX_FIS.NOTA WHERE EMPRESA = 1"));
    EXPECT_EQ(tabela->recordCount(), 6);
    EXPECT_TRUE(roteiro->roteiroCumprido());
    EXPECT_TRUE(erros.empty());
}

TEST_P(FiltroTest, PanelsFollowTheOperatorAndNewCriteriaTakeTheDefaults)
{
    // Empty criteria. prepara binds the dialog to the table without running a modal loop, so the
    // test can drive its widgets directly.
    poe({});
    TF_FiltroGlobal2 f(*criterios);
    f.prepara(*tabela);
    f.show();
    EXPECT_EQ(f.windowTitle(), s("Filtro"));
    // Each insert adds one criterion row and one panel. Two clicks give two panels.
    f.DBNavigator1Insert->click();
    f.DBNavigator1Insert->click();
    ASSERT_EQ(f.paineis().size(), 2u);
    for (int r = 0; r < 2; ++r) {
        // A new criterion gets connector E, the main query's first field and the IGUAL operator.
        EXPECT_EQ(criterios->value(r, 0).toString(), s("E"));
        EXPECT_EQ(criterios->value(r, 1).toString(), s("ID")) << "the main query's first field";
        EXPECT_EQ(criterios->value(r, 2).toString(), s("IGUAL"));
    }
    const TF_FiltroGlobal2::Painel &p = f.paineis()[0];
    QStringList itens;
    for (int i = 0; i < p.DBComboBox2->count(); ++i)
        itens << p.DBComboBox2->itemText(i);
    EXPECT_EQ(itens, operadoresFiltro());
    // One item for each of the five columns in tabela's SELECT.
    EXPECT_EQ(p.DBComboBox1->count(), 5);

    // Typing writes straight into the criterion's VALOR1 column, at index 3.
    QTest::keyClicks(p.DBEdit1, s("abc"));
    EXPECT_EQ(criterios->value(0, 3).toString(), s("abc"));
    EXPECT_TRUE(p.DBEdit2->isReadOnly()) << "the second value is for ENTRE only";
    // Setting the index alone does not emit textActivated, because Qt emits that signal only for
    // user choices. The test emits it so that the panel's handler runs.
    const auto escolhe = [&](const char *op) {
        p.DBComboBox2->setCurrentIndex(p.DBComboBox2->findText(s(op)));
        emit p.DBComboBox2->textActivated(s(op));
    };
    escolhe("ENTRE");
    EXPECT_FALSE(p.DBEdit2->isReadOnly());
    QTest::keyClicks(p.DBEdit2, s("xyz"));
    EXPECT_EQ(criterios->value(0, 4).toString(), s("xyz"));
    escolhe("MAIOR");
    // Moving from ENTRE to another operator clears only the second value. The first value is kept.
    EXPECT_EQ(criterios->value(0, 4).toString(), QString()) << "leaving ENTRE clears the second value";
    EXPECT_EQ(criterios->value(0, 3).toString(), s("abc"));
    // NULO clears the first value as well, makes its edit read-only and shows the forbidden
    // cursor.
    escolhe("NULO");
    EXPECT_EQ(criterios->value(0, 3).toString(), QString());
    EXPECT_TRUE(p.DBEdit1->isReadOnly());
    EXPECT_EQ(p.DBEdit1->cursor().shape(), Qt::ForbiddenCursor);

    // Record number 2 is the second criterion. After deleting it, the one left is the first
    // criterion, whose operator is NULO.
    criterios->setRecNo(2);
    f.DBNavigator1Delete->click();
    EXPECT_EQ(criterios->recordCount(), 1);
    EXPECT_EQ(criterios->value(0, 2).toString(), s("NULO"));
    f.close();

    // Four criteria that fill every panel kind and both connectors, for the screenshots.
    poe({crit("DATA", "ENTRE", s("01/03/2024"), s("31/03/2024")), crit("NOTA", "CONTENDO", s("serviço")),
         crit("VALOR", "MAIOR IGUAL", s("1000,00"), {}, "OU"), crit("EMPRESA", "NULO")});
    TF_FiltroGlobal2 cheio(*criterios);
    cheio.prepara(*tabela);
    cheio.show();
    foto(&cheio, s("TF_FiltroGlobal2-pt"));
    i18n::LangDispatcher idiomas;
    cheio.translator()->setDispatcher(&idiomas);
    // Language 3 is English, as the title "Filter" shows.
    idiomas.setActiveLanguage(3);
    EXPECT_EQ(cheio.windowTitle(), s("Filter"));
    foto(&cheio, s("TF_FiltroGlobal2-en"));
    // `idiomas` was declared after `cheio` and is destroyed first. Detaching it here keeps the
    // dialog from holding a dispatcher that no longer exists.
    cheio.translator()->setDispatcher(nullptr);
    cheio.close();
    EXPECT_TRUE(erros.empty());
}

TEST_P(FiltroTest, BrowseFormFiltersThroughTheInstalledDialog)
{
    // Makes the library dialog the hook that TF_EntryGrid5's B_Filtro calls.
    library::instalaDialogoFiltro();
    TF_EntryGrid5 form(nullptr, &db());
    // Copies tabela's SQL, markers included, so the dialog has somewhere to place its clause.
    form.MainTable->sql().setLines(tabela->sql().lines());
    form.setGrade(new grid::BandedGrid(form.MainTable.get(), {}, {}, &form));
    form.show();
    // Runs inside the modal dialog that B_Filtro opens. The active modal widget is expected to be
    // that dialog.
    quandoModal([] {
        auto *f = qobject_cast<TF_FiltroGlobal2 *>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        f->DBNavigator1Insert->click();
        const TF_FiltroGlobal2::Painel &p = f->paineis()[0];
        p.DBComboBox1->setCurrentIndex(p.DBComboBox1->findText(s("NOTA")));
        emit p.DBComboBox1->textActivated(s("NOTA"));
        p.DBComboBox2->setCurrentIndex(p.DBComboBox2->findText(s("CONTENDO")));
        emit p.DBComboBox2->textActivated(s("CONTENDO"));
        QTest::keyClicks(p.DBEdit1, s("um 1"));
        f->B_OK->click();
    });
    form.findChild<QToolButton *>(s("B_Filtro"))->click();
    // Four rows, the same ones "contendo um 1" found in the backend test.
    EXPECT_EQ(form.MainTable->recordCount(), 4);
    EXPECT_EQ(form.Q_Criterio_Filtro2->recordCount(), 1) << "a confirmed filter keeps its criteria";
    EXPECT_EQ(form.Q_Criterio_Filtro2->value(0, 3).toString(), s("um 1"));
    // Clears the hook so that later tests do not open the library dialog.
    TF_EntryGrid5::instalaFiltro({});
    form.close();
    EXPECT_TRUE(erros.empty());
}

// Each TEST_P above runs once for every backend the macro lists.
REINF_INSTANTIATE_BACKENDS(FiltroTest);
