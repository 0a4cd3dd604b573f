// Layout formatting (money, dates, periods, ids, inscriptions, accents, escaping), run under the C
// and the Brazilian locale: the output must not depend on the process locale.
#include "platform/reinfxml/Texto.h"
#include "reinfxml/TestConfig.h"

#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>
#include <string>

using namespace reinf;
using namespace reinf::xml;

namespace {

// Fixture that switches both the C runtime locale and Qt's default locale to the parameter for
// each test, then restores both, so the formatting functions run with the decimal separator and
// digit grouping of each locale.
class FormatacaoEmLocale : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        // setlocale returns a pointer that the next setlocale call may overwrite, so the current
        // name is copied into a std::string before switching.
        m_old = std::setlocale(LC_ALL, nullptr);
        // If the locale is not installed, the ASSERT ends the test with that message instead of
        // letting it run under the old locale.
        ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr) << "locale " << GetParam() << " not installed";
        m_oldQt = QLocale();
        // QLocale is given the name without the codeset, e.g. "pt_BR.UTF-8" becomes "pt_BR" and
        // "C.UTF-8" becomes "C".
        QLocale::setDefault(QLocale(QString::fromLatin1(GetParam()).section(QLatin1Char('.'), 0, 0)));
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, m_old.c_str());
        QLocale::setDefault(m_oldQt);
    }
    std::string m_old;
    QLocale m_oldQt;
};

// One check, with its name attached so a failing EXPECT_EQ says which case broke.
struct Caso {
    const char *nome;
    QString obtido;
    QString esperado;
};

TEST_P(FormatacaoEmLocale, ValuesFollowTheLayoutWhateverTheLocale)
{
    const QDateTime quando(QDate(2024, 5, 15), QTime(10, 30, 0));
    // Every obtido is computed here, after SetUp has switched locale. So "0,00" and "1234,56"
    // prove the comma and the missing grouping come from the layout, since the C locale would give
    // '.'. The ids read as "ID", a type digit, the 14-digit padded root "00000012345678", the
    // stamp "20240515103000" and a 5-digit key. For example, 1234567 % 100000 = 34567 and 300000 %
    // 100000 = 0.
    const std::vector<Caso> casos = {
        {"zero money", texto::valor(Money::fromCents(0)), "0,00"},
        {"cents only", texto::valor(Money::fromCents(5)), "0,05"},
        {"thousands without grouping", texto::valor(Money::fromCents(123456)), "1234,56"},
        {"twelve integer digits", texto::valor(Money::fromCents(99999999999999)), "999999999999,99"},
        {"date", texto::data(QDate(2024, 4, 5)), "2024-04-05"},
        {"period from date", texto::periodo(QDate(2024, 12, 31)), "2024-12"},
        {"period yyyy-mm", texto::periodo(QStringLiteral("2024-04")), "2024-04"},
        {"period from yyyy-mm-dd", texto::periodo(QStringLiteral("2024-04-30")), "2024-04"},
        {"period mm/yyyy", texto::periodo(QStringLiteral("04/2024")), "2024-04"},
        {"period dd/mm/yyyy", texto::periodo(QStringLiteral("30/04/2024")), "2024-04"},
        {"period yyyymm", texto::periodo(QStringLiteral("202404")), "2024-04"},
        {"unreadable period kept for the schema", texto::periodo(QStringLiteral(" abril ")), "abril"},
        {"id of the published sample", texto::idEvento(tiCNPJ, QStringLiteral("12.345.678/0001-95"), quando, 1),
         "ID1000000123456782024051510300000001"},
        {"id with 8-digit root given", texto::idEvento(tiCNPJ, QStringLiteral("12345678"), quando, 42),
         "ID1000000123456782024051510300000042"},
        {"id key above 99999 taken modulo", texto::idEvento(tiCNPJ, QStringLiteral("12345678000195"), quando, 1234567),
         "ID1000000123456782024051510300034567"},
        {"id key multiple of 100000", texto::idEvento(tiCNPJ, QStringLiteral("12345678000195"), quando, 300000),
         "ID1000000123456782024051510300000000"},
        {"id of a CPF contributor", texto::idEvento(tiCPF, QStringLiteral("123.456.789-09"), quando, 7),
         "ID2000123456789092024051510300000007"},
        {"CNPJ root", texto::inscricaoContribuinte(tiCNPJ, QStringLiteral("12.345.678/0001-95")), "12345678"},
        {"CNPJ root with leading zeros", texto::inscricaoContribuinte(tiCNPJ, QStringLiteral("1234567000100")), "01234567"},
        {"root already given", texto::inscricaoContribuinte(tiCNPJ, QStringLiteral("12345678")), "12345678"},
        {"CPF", texto::inscricaoContribuinte(tiCPF, QStringLiteral("123.456.789-09")), "12345678909"},
        {"accents", texto::retirarAcentos(QStringLiteral("Ação São João ÇÃO nº 1ª Ü")), "Acao Sao Joao CAO no 1a U"},
        {"ascii untouched", texto::retirarAcentos(QStringLiteral("ABC & 123")), "ABC & 123"},
        {"escaping", QString::fromUtf8(texto::escaparXml(QStringLiteral("DIAS & DIAS <LTDA> \"x\" 'y'"))),
         "DIAS &amp; DIAS &lt;LTDA&gt; &quot;x&quot; &apos;y&apos;"},
        {"control characters", QString::fromUtf8(texto::escaparXml(QStringLiteral("a\x01" "b"))), "a b"},
        {"trim", texto::ajustar(QStringLiteral("  abc  ")), "abc"},
        {"cut to maximum then trim", texto::ajustar(QStringLiteral("abcd efgh"), 5), "abcd"},
        {"digits", texto::apenasDigitos(QStringLiteral("12.345.678/0001-95")), "12345678000195"},
    };
    // Each mismatch is reported separately with its case name, so one failure does not hide the
    // others.
    for (const auto &c : casos)
        EXPECT_EQ(c.obtido, c.esperado) << c.nome;
    // Every id is "ID" + 34 digits.
    for (qint64 key : {0LL, 1LL, 99999LL, 100000LL, 9223372036854775807LL}) {
        const QString id = texto::idEvento(tiCNPJ, QStringLiteral("12345678000195"), quando, key);
        EXPECT_EQ(id.size(), 36) << key;
        // mid(2) skips the "ID" prefix; find_first_not_of returns npos only when the other 34
        // characters are all digits.
        EXPECT_TRUE(id.mid(2).toStdString().find_first_not_of("0123456789") == std::string::npos) << key;
        // The stamp is read back from the id (a resend rebuilds the very same id from it).
        EXPECT_EQ(texto::instanteDoId(id), quando) << key;
    }
    // Each of these must yield an invalid QDateTime: an empty string, an id one digit short (35
    // characters), an id whose stamp has month 13, and an id with a prefix other than "ID".
    for (const char *outro : {"", "ID100000012345678202405151030000000", "ID1000000123456782024133110300000001",
                              "XX1000000123456782024051510300000001"})
        EXPECT_FALSE(texto::instanteDoId(QString::fromLatin1(outro)).isValid()) << outro;
}

// The suite runs once per locale, so every case is checked under both the C and the Brazilian
// locale.
INSTANTIATE_TEST_SUITE_P(Locales, FormatacaoEmLocale, ::testing::Values("C.UTF-8", "pt_BR.UTF-8"));

} // namespace
