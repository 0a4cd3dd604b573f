// The package functions: the same answers from C++, from the registry and from SQL text, on
// both backends.
#include "PackageFixture.h"

#include "database/package/AssessmentPackage.h"
#include "platform/core/Error.h"
#include "platform/data/Dialect.h"
#include "platform/data/StoredProc.h"

using namespace reinf;
using reinf::test::PackageTest;

namespace {

class FunctionsTest : public PackageTest {};

// Each date sits on or next to a version boundary: 2018-04-30 is the day before the first version,
// so it expects no code and an empty description. 2023-08-31 and 2023-09-01 straddle the change
// from code 5 to code 6. The current date expects code 6 to still be in force.
TEST_P(FunctionsTest, LayoutVersionInForceOnADate)
{
    struct Case {
        QDate date;
        QVariant codigo;
        QString descricao;
    };
    const Case cases[] = {
        {QDate(2018, 4, 30), QVariant(), QString()},
        {QDate(2018, 5, 1), 0, "1.03.00"},
        {QDate(2021, 7, 20), 3, "1.05.00"},
        {QDate(2023, 8, 31), 5, "2.01.01"},
        {QDate(2023, 9, 1), 6, "2.01.02"},
        {QDate::currentDate(), 6, "2.01.02"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        // The time is 13:30 rather than midnight, so a boundary date still has to match when the
        // time part is not zero.
        const QDateTime at(c.date, QTime(13, 30));
        // C++, the registry and a statement that calls the SQL functions.
        EXPECT_EQ(package::buscaCodigoVersaoReinf(db(), at).isNull(), c.codigo.isNull());
        EXPECT_EQ(package::buscaCodigoVersaoReinf(db(), at).toInt(), c.codigo.toInt());
        EXPECT_EQ(package::buscaVersaoReinf(db(), at).toString(), c.descricao);
        // Calls through the registry both by QDateTime and, on the next line, by plain QDate. The
        // upper-case name there expects the lookup to ignore case.
        EXPECT_EQ(funcao("BuscaVersaoREINF", {at}).toString(), c.descricao);
        EXPECT_EQ(funcao("BUSCACODIGOVERSAOREINF", {c.date}).toInt(), c.codigo.toInt());
        // One named parameter is bound once and used twice in the same statement.
        const auto r = rows("SELECT BuscaVersaoREINF(:D), BuscaCodigoVersaoREINF(:D)", {{"D", at}});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].value(0).toString(), c.descricao);
        EXPECT_EQ(r[0].value(1).isNull(), c.codigo.isNull());
        EXPECT_EQ(r[0].value(1).toInt(), c.codigo.toInt());
    }
}

TEST_P(FunctionsTest, VersionFunctionsInsideQueriesOverColumnsAndServerClock)
{
    // Two assessments on either side of the 2023-09-01 boundary. ORDER BY the id puts the August
    // one first.
    const qint64 a = novaApuracao(1, QDate(2023, 8, 1));
    const qint64 b = novaApuracao(1, QDate(2023, 9, 1));
    // The list form's column, cut to 20 characters, and the transmitter's version for today.
    const auto r = rows(QStringLiteral("SELECT A.ID_REINF_APURACAO, SUBSTR(BuscaVersaoREINF(A.DATA_INICIAL), 1, 20), "
                                       "BuscaCodigoVersaoREINF(%1) FROM PELIX_FIS.REINF_APURACAO A "
                                       "ORDER BY A.ID_REINF_APURACAO")
                            .arg(db().dialect().serverClockExpr()));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(data::variantToInt64(r[0].value(0)), a);
    EXPECT_EQ(r[0].value(1).toString(), "2.01.01");
    EXPECT_EQ(data::variantToInt64(r[1].value(0)), b);
    EXPECT_EQ(r[1].value(1).toString(), "2.01.02");
    // The third column reads the server clock, not the row, so it gives today's code: 6, as the
    // currentDate case above expects.
    EXPECT_EQ(r[1].value(2).toInt(), 6);
}

TEST_P(FunctionsTest, FunctionsReachConnectionsOpenedLater)
{
    // The host may open (and hand over) a connection after the package was registered.
    data::Database other = data::Database::open(testDb().location(), reinf::test::TestDb::uniqueConnectionName());
    // Written through the fixture's connection and read through the other one. With no earlier
    // month on record, the run starts at the assessment's own month, 2024-02.
    const qint64 a = novaApuracao(1, QDate(2024, 2, 1));
    EXPECT_EQ(other.scalar("SELECT BuscaVersaoREINF(:D)", {{"D", QDate(2023, 9, 1)}}).toString(), "2.01.02");
    EXPECT_EQ(other.scalar("SELECT primeiraApuracaoSemMovto(:A)", {{"A", a}}).toString(), "2024-02");
    other.close();
}

TEST_P(FunctionsTest, ContributorFlagsFollowTheRootsR1000)
{
    using database::DemoInfo;
    struct Case {
        const char *name;
        const char *situacaoApuracao;
        // An R1000 of: 'A'puração itself, 'B'ranch's assessment (same root), 'O'ther root.
        char dono;
        const char *situacaoR1000;
        int primeira, dados, validade;
    };
    // The flags read as 1 = enabled. An R1000 of another root counts as none at all, the same as
    // "never sent". A closed period ("FE") turns off data and validity but still reports a first
    // transmission.
    const Case cases[] = {
        {"never sent", "AB", 0, nullptr, 1, 1, 1},
        {"own pending", "AB", 'A', "NE", 1, 1, 1},
        {"branch authorised", "AB", 'B', "A", 0, 1, 1},
        {"own authorised", "AB", 'A', "A", 0, 1, 0},
        {"root processing", "AB", 'B', "P", 1, 0, 0},
        {"closed period", "FE", 0, nullptr, 1, 0, 0},
        {"other root authorised", "AB", 'O', "A", 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables are emptied on every case so that an R1000 from an earlier case cannot
        // change this one.
        db().execute("DELETE FROM PELIX_FIS.REINF_EVENTO");
        db().execute("DELETE FROM PELIX_FIS.REINF_APURACAO");
        const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(1), c.situacaoApuracao);
        const qint64 filial = novaApuracao(DemoInfo::kFilial, mes(0));
        const qint64 outra = novaApuracao(DemoInfo::kOutraEmpresa, mes(0));
        // A dono of 0 means no R1000 is written. Otherwise the letter picks the assessment that
        // owns it: 'A' the matriz's, 'B' the branch's, anything else the other company's.
        if (c.dono)
            evento(c.dono == 'A' ? a : c.dono == 'B' ? filial : outra, "R1000", c.situacaoR1000);
        const QVariantList args{DemoInfo::kMatriz, a};
        EXPECT_EQ(package::primeiraTransmissaoR1000(db(), DemoInfo::kMatriz, a), c.primeira);
        EXPECT_EQ(package::habilitarDadosContribuinte(db(), DemoInfo::kMatriz, a), c.dados);
        EXPECT_EQ(package::habilitarValidadeContribuinte(db(), DemoInfo::kMatriz, a), c.validade);
        EXPECT_EQ(funcao("primeiraTransmissaoR1000", args).toInt(), c.primeira);
        EXPECT_EQ(funcao("habilitarValidadeContribuinte", args).toInt(), c.validade);
        // The first column carries an alias, so the functions must also work in aliased select
        // lists.
        const auto r = rows("SELECT primeiraTransmissaoR1000(:C, :A) valor, habilitarDadosContribuinte(:C, :A), "
                            "habilitarValidadeContribuinte(:C, :A)",
                            {{"C", DemoInfo::kMatriz}, {"A", a}});
        EXPECT_EQ(r.at(0).value(0).toInt(), c.primeira);
        EXPECT_EQ(r.at(0).value(1).toInt(), c.dados);
        EXPECT_EQ(r.at(0).value(2).toInt(), c.validade);
    }
}

// Months of company 1 from January 2024; each letter one month:
// 'M' closed with movement (authorised R2010), 'S' closed without movement (authorised R2099
// only), 'X' an authorised R2010 that an R9000 excludes plus the R2099, 'P' R2099 still
// processing, '-' no assessment. The last month is A.
TEST_P(FunctionsTest, FirstPeriodWithoutMovementIsTheStartOfTheUnbrokenRun)
{
    struct Case {
        const char *meses;
        const char *esperado;
    };
    const Case cases[] = {
        {"A", "2024-01"},
        {"MA", "2024-02"},
        {"SA", "2024-01"},
        {"MSSA", "2024-02"},
        {"SS-SA", "2024-04"},
        {"SMSA", "2024-03"},
        {"SXSA", "2024-01"},
        {"SPSA", "2024-03"},
        {"SSSSSSSSSSSSSA", "2024-01"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.meses);
        db().execute("DELETE FROM PELIX_FIS.REINF_EVENTO");
        db().execute("DELETE FROM PELIX_FIS.REINF_APURACAO");
        // Stays 0 only if no month is 'A'; every case ends in 'A'.
        qint64 a = 0;
        const QString meses = QString::fromLatin1(c.meses);
        for (int i = 0; i < meses.size(); ++i) {
            const QChar m = meses[i];
            if (m == u'-')
                continue;
            // Only the month under test is left open ("AB"); all earlier months are created as
            // "EV".
            const qint64 id = novaApuracao(1, QDate(2024, 1, 1).addMonths(i), m == u'A' ? "AB" : "EV");
            if (m == u'A') {
                a = id;
                continue;
            }
            if (m == u'M' || m == u'X') {
                const qint64 r2010 = evento(id, "R2010", "A");
                if (m == u'X')
                    exclusao(id, r2010, "A");
            }
            evento(id, "R2099", m == u'P' ? "P" : "A");
        }
        // Trace for "SS-SA": April is 'S' and May is 'A'. March has no assessment, which breaks
        // the run, so the answer is 2024-04. In "SPSA", the R2099 still processing in February
        // breaks the run the same way, giving 2024-03.
        EXPECT_EQ(package::primeiraApuracaoSemMovto(db(), a), QString::fromLatin1(c.esperado));
        EXPECT_EQ(funcao("primeiraApuracaoSemMovto", {a}).toString(), QString::fromLatin1(c.esperado));
        // Here the id is inlined in the SQL text instead of bound, and the column carries an
        // alias.
        EXPECT_EQ(text(QStringLiteral("SELECT primeiraApuracaoSemMovto(%1) data").arg(a)), QString::fromLatin1(c.esperado));
    }
}

TEST_P(FunctionsTest, EveryNameTheModuleCallsIsRegistered)
{
    const char *procedures[] = {
        "APURARSERVICOSTOMADOS", "APURARPRODUCAORURAL", "APURARCREDITOPESSOAFISICA", "APURARCREDITOPESSOAJURIDICA",
        "GERAREVENTOR1000", "APURARPROCESSOSJUDICIAIS", "GERAREVENTOR2050", "GERAREVENTOR4040", "GERAREVENTOR4080",
        "GERAREVENTOR2060", "GERAREVENTOR2099", "GERAREVENTOR4099", "GERAREVENTOR2098", "REABRIRAPURACAO",
        "GERAREVENTOEXCLUSAOR2010", "GERAREVENTOEXCLUSAOR2050", "GERAREVENTOEXCLUSAOR2055", "GERAREVENTOEXCLUSAOR2060",
        "GERAREVENTOEXCLUSAOR4010", "GERAREVENTOEXCLUSAOR4020", "GERAREVENTOEXCLUSAO", "LIBERARR2010EXCLUIDO",
        "LIBERARR2050EXCLUIDO", "LIBERARR2055EXCLUIDO", "LIBERARR2060EXCLUIDO", "LIBERARR4010EXCLUIDO",
        "LIBERARR4020EXCLUIDO", "LIBERARR4040EXCLUIDO", "LIBERARR4080EXCLUIDO"};
    for (const char *p : procedures)
        EXPECT_TRUE(data::ProcedureRegistry::hasProcedure("pelix_fis.pkg_reinf_apuracao." + QString::fromLatin1(p))) << p;
    for (const char *f : {"BuscaCodigoVersaoREINF", "BuscaVersaoREINF", "primeiraTransmissaoR1000",
                          "habilitarDadosContribuinte", "habilitarValidadeContribuinte", "primeiraApuracaoSemMovto"})
        EXPECT_TRUE(data::ProcedureRegistry::hasFunction(package::qualified(QString::fromLatin1(f)))) << f;
    // With every listed name present, an equal count means procedureNames holds these names and
    // nothing else, provided the list has no duplicates.
    EXPECT_EQ(package::procedureNames().size(), static_cast<int>(std::size(procedures)));
}

TEST_P(FunctionsTest, MissingAssessmentIsRefusedInPortuguese)
{
    try {
        // 987654 is an id with no assessment row. The error must quote the id and the Portuguese
        // "não encontrada".
        apurar("APURARSERVICOSTOMADOS", 987654);
        FAIL() << "no error";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains("987654")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("não encontrada")) << e.message().toStdString();
    }
    // A procedure called with no parameters at all must also raise Error.
    EXPECT_THROW(chamar("GERAREVENTOR2099", {}), Error);
}

REINF_INSTANTIATE_BACKENDS(FunctionsTest);

} // namespace
