// The shared formatter: masks, exact money, dates kept as text, column kinds and the
// spreadsheet formats exports use.
#include "platform/format/Formatter.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace reinf::format;

namespace {

// name labels a failure. The format and expected strings are UTF-8 and decoded with fromUtf8,
// since some contain accented letters.
struct TextCase {
    const char *name;
    QVariant value;
    const char *format;
    const char *expected;
};

} // namespace

// Masks use '.' for grouping and ',' for decimals. Text before the first ',' is a literal prefix.
// A ';' separates the positive section from the negative one. "nn" means minutes. Without a mask,
// a double is shortest text with '.', so 0.1 + 0.2 gives "0.3". Text dates in SQLite form are
// reformatted, and other text passes through unchanged. A date stays a date even under a numeric
// mask.
TEST(Formatter, DisplayTextFollowsTheMask)
{
    // Minutes of 07 differ from month 03, so a mask that read "nn" as month would fail here.
    const QDateTime at(QDate(2024, 3, 5), QTime(14, 7, 9));
    const TextCase cases[] = {
        {"null is empty", QVariant(), "#,0.00", ""},
        {"money grouped", QVariant(1234567.891), "#,0.00", "1.234.567,89"},
        {"money from NUMERIC text stays exact", QVariant(QStringLiteral("1234567890123.45")), "#,0.00",
         "1.234.567.890.123,45"},
        {"money negative", QVariant(-0.5), "#,0.00", "-0,50"},
        {"two decimals without grouping", QVariant(1234.5), "0.00", "1234,50"},
        {"count with grouping", QVariant(12345), "#,0", "12.345"},
        {"literal prefix of a footer", QVariant(1234), "Total:,0", "Total:1.234"},
        {"negative section", QVariant(-1234.5), "R$,0.00;-R$,0.00", "-R$1.234,50"},
        {"positive section", QVariant(1234.5), "R$,0.00;-R$,0.00", "R$1.234,50"},
        {"three decimals", QVariant(2.5), "0.000", "2,500"},
        {"date", QVariant(QDate(2024, 3, 5)), "dd/mm/yyyy", "05/03/2024"},
        {"date-time minutes are nn", QVariant(at), "dd/mm/yyyy hh:nn:ss", "05/03/2024 14:07:09"},
        {"month of year", QVariant(QDate(2024, 3, 5)), "mm/yyyy", "03/2024"},
        {"SQLite text date", QVariant(QStringLiteral("2024-03-05 14:07:09")), "dd/mm/yyyy", "05/03/2024"},
        {"text that is no date stays", QVariant(QStringLiteral("abc")), "dd/mm/yyyy", "abc"},
        {"no mask: date", QVariant(QDate(2024, 3, 5)), "", "05/03/2024"},
        {"no mask: date-time", QVariant(at), "", "05/03/2024 14:07:09"},
        {"no mask: double without noise", QVariant(0.1 + 0.2), "", "0.3"},
        {"no mask: text", QVariant(QStringLiteral("Março")), "", "Março"},
        {"a date under a numeric mask is not a number", QVariant(QDate(2024, 3, 5)), "#,0.00", "05/03/2024"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(displayText(c.value, QString::fromUtf8(c.format)), QString::fromUtf8(c.expected)) << c.name;
}

// NUMERIC with scale 2 is Money and with scale 4 is Number, ignoring case and spaces. TEXT and
// CLOB are Memo while VARCHAR is Text, and an empty type is Text. kindForFormat lets a mask
// override: a money mask upgrades Number, and a date mask turns Text into Date, or DateTime when
// it has a time part. An empty mask keeps the kind.
TEST(Formatter, KindsFromDeclaredTypesAndMasks)
{
    const struct {
        const char *declared;
        ColumnKind kind;
    } declared[] = {
        {"NUMERIC(15,2)", ColumnKind::Money}, {"numeric(15, 2)", ColumnKind::Money},
        {"NUMERIC(10,4)", ColumnKind::Number}, {"INTEGER", ColumnKind::Integer},
        {"DATE", ColumnKind::Date}, {"TIMESTAMP", ColumnKind::DateTime},
        {"TEXT", ColumnKind::Memo}, {"CLOB", ColumnKind::Memo}, {"VARCHAR(20)", ColumnKind::Text},
        {"BLOB", ColumnKind::Blob}, {"", ColumnKind::Text},
    };
    for (const auto &c : declared)
        EXPECT_EQ(kindFromDeclaredType(c.declared), c.kind) << c.declared;

    // Money has a default mask; Number has none, so it falls back to no-mask text.
    EXPECT_EQ(defaultFormat(ColumnKind::Money), QStringLiteral("#,0.00"));
    EXPECT_TRUE(defaultFormat(ColumnKind::Number).isEmpty());
    EXPECT_EQ(kindForFormat(ColumnKind::Number, QStringLiteral("#,0.00")), ColumnKind::Money);
    EXPECT_EQ(kindForFormat(ColumnKind::Text, QStringLiteral("dd/mm/yyyy")), ColumnKind::Date);
    EXPECT_EQ(kindForFormat(ColumnKind::Text, QStringLiteral("dd/mm/yyyy hh:nn")), ColumnKind::DateTime);
    EXPECT_EQ(kindForFormat(ColumnKind::Integer, QStringLiteral("#,0")), ColumnKind::Integer);
    EXPECT_EQ(kindForFormat(ColumnKind::Memo, QString()), ColumnKind::Memo);
}

// Grid masks become spreadsheet codes: "#,0.00" becomes "#,##0.00" and the minutes "nn" become
// "mm". Money and Date have a default code even with no mask, while Text gets none. The XLSX
// export test expects the same codes in styles.xml.
TEST(Formatter, SpreadsheetFormats)
{
    EXPECT_EQ(spreadsheetFormat(QStringLiteral("#,0.00"), ColumnKind::Money), QStringLiteral("#,##0.00"));
    EXPECT_EQ(spreadsheetFormat(QString(), ColumnKind::Money), QStringLiteral("#,##0.00"));
    EXPECT_EQ(spreadsheetFormat(QStringLiteral("0.000"), ColumnKind::Number), QStringLiteral("0.000"));
    EXPECT_EQ(spreadsheetFormat(QStringLiteral("dd/mm/yyyy hh:nn"), ColumnKind::DateTime),
              QStringLiteral("dd/mm/yyyy hh:mm"));
    EXPECT_EQ(spreadsheetFormat(QString(), ColumnKind::Date), QStringLiteral("dd/mm/yyyy"));
    EXPECT_TRUE(spreadsheetFormat(QString(), ColumnKind::Text).isEmpty());
}
