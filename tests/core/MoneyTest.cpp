/*
 * Checks Money only through exact cent counts: parsing decimal text in either convention, the
 * three string forms, reading database variants, and scaled multiplication with rounding. Because
 * every case compares integers, no floating-point tolerance is involved.
 */
#include "platform/core/Money.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <clocale>

using reinf::Money;

struct ParseCase { const char *text; std::optional<std::int64_t> cents; };

TEST(Money, ParsesDecimalTextOfEitherConvention)
{
    // Repeated dots act as grouping, so "1.234.567" gives 123456700. "0,005" rounds half away from
    // zero to 1 cent, while "0.004" gives 0. Sixteen integer digits are accepted, but seventeen
    // are refused even when they are leading zeros.
    const ParseCase cases[] = {
        {"1234.56", 123456}, {"1234,56", 123456}, {"1.234,56", 123456}, {"1,234.56", 123456},
        {"1.234.567", 123456700}, {" 12 ", 1200}, {"-0.5", -50}, {"0,005", 1}, {"-0,005", -1},
        {"0.004", 0}, {"99999999999999.99", 9999999999999999},
        {"", std::nullopt}, {"abc", std::nullopt}, {"1,2,3x", std::nullopt}, {"12,", std::nullopt},
        {"١٢", std::nullopt}, {"+7", 700}, {".5", 50}, {"- 5", std::nullopt},
        {"1234567890123456", 123456789012345600}, {"1.234.567.890.123.456,5", 123456789012345650},
        {"12345678901234567", std::nullopt}, {"00000000000000001", std::nullopt},
        {"123456789012345678901234567890123456789012345678901234567890", std::nullopt},
    };
    for (const auto &c : cases) {
        auto m = Money::parse(QString::fromUtf8(c.text));
        if (c.cents) {
            ASSERT_TRUE(m.has_value()) << c.text;
            EXPECT_EQ(m->cents(), *c.cents) << c.text;
        } else {
            EXPECT_FALSE(m.has_value()) << c.text;
        }
    }
}

TEST(Money, FormatsIndependentOfTheProcessLocale)
{
    // Both the C library locale and Qt's default locale are set to Brazilian Portuguese, yet the
    // three forms must still come out exactly as below.
    std::setlocale(LC_ALL, "pt_BR.UTF-8");
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const Money m = Money::fromCents(-123456789);
    EXPECT_EQ(m.toDecimalString(), "-1234567.89");
    EXPECT_EQ(m.toLayoutString(), "-1234567,89");
    EXPECT_EQ(m.toDisplayString(), "-1.234.567,89");
    EXPECT_EQ(Money::fromCents(5).toLayoutString(), "0,05");
    // Puts both locales back so later tests in the same process run under C.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, "C");
}

TEST(Money, ReadsDatabaseValuesExactly)
{
    EXPECT_EQ(Money::fromVariant(QVariant(1234.56)).cents(), 123456);
    // 0.1 + 0.2 is not exactly 0.3 as a double, but it must still read as exactly 30 cents.
    EXPECT_EQ(Money::fromVariant(QVariant(0.1 + 0.2)).cents(), 30);
    EXPECT_EQ(Money::fromVariant(QVariant(QStringLiteral("1234567890123.45"))).cents(), 123456789012345);
    EXPECT_EQ(Money::fromVariant(QVariant(qlonglong(7))).cents(), 700);
    EXPECT_EQ(Money::fromVariant(QVariant()).cents(), 0);
}

TEST(Money, MulDivRoundsHalfAwayFromZero)
{
    // Gross-up of a net value: net ÷ 0.65.
    EXPECT_EQ(Money::fromCents(100).mulDiv(100, 65).cents(), 154);
    // 100 × 100 / 65 = 153.85 gives 154, and its negative gives −154. 5 × 1 / 2 = 2.5 rounds away
    // from zero to 3.
    EXPECT_EQ(Money::fromCents(-100).mulDiv(100, 65).cents(), -154);
    EXPECT_EQ(Money::fromCents(1000).mulDiv(11, 100).cents(), 110);
    EXPECT_EQ(Money::fromCents(5).mulDiv(1, 2).cents(), 3);
}
