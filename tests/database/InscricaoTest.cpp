// CNPJ/CPF check digits and the CSV reader of the seed files.
#include "database/Csv.h"
#include "database/Inscricao.h"

#include <gtest/gtest.h>

using namespace reinf::database;

// Checks the CNPJ and CPF check-digit rules and the CSV parser that reads the seed files, using
// fixed inputs whose answers are known. Each validity case says whether it goes to isValidCnpj or
// isValidCpf. The make and punctuate helpers are checked against numbers that the same table
// accepts as valid.
TEST(InscricaoTest, CheckDigitsOfKnownNumbers)
{
    struct Case {
        const char *number;
        bool cnpj;
        bool valid;
    };
    // The test expects valid numbers to pass with or without punctuation. It expects a changed or
    // swapped check digit, a number of one repeated digit, a number one digit short and the empty
    // string to fail.
    const std::vector<Case> cases = {
        {"12345678000195", true, true},   {"12.345.678/0002-76", true, true},
        {"11222333000181", true, true},   {"12345678000194", true, false},
        {"12345678000159", true, false},  {"11111111111111", true, false},
        {"1234567800019", true, false},   {"", true, false},
        {"52998224725", false, true},     {"111.444.777-35", false, true},
        {"52998224724", false, false},    {"00000000000", false, false},
        {"5299822472", false, false},
    };
    for (const Case &c : cases) {
        // The literals are plain ASCII, so fromLatin1 gives the same characters in the QString.
        const QString n = QString::fromLatin1(c.number);
        EXPECT_EQ(c.cnpj ? isValidCnpj(n) : isValidCpf(n), c.valid) << c.number;
    }
    // makeCnpj takes the twelve base digits and appends the two check digits, so "123456780001"
    // must come back as the valid case "12345678000195". Eleven digits give an empty string rather
    // than a padded number.
    EXPECT_EQ(makeCnpj("123456780001"), "12345678000195");
    EXPECT_EQ(makeCnpj("123456780002"), "12345678000276");
    EXPECT_EQ(makeCpf("529982247"), "52998224725");
    EXPECT_TRUE(makeCnpj("12345678000").isEmpty());
    EXPECT_EQ(punctuateCpf("52998224725"), "529.982.247-25");
}

TEST(CsvTest, QuotedFieldsCommasQuotesAndLineEnds)
{
    // One input covers a UTF-8 byte order mark before the header, a CRLF line end, a quoted comma,
    // doubled quotes inside quotes, a blank line, a newline inside quotes and a last line with a
    // trailing comma and no final newline.
    const CsvTable t = parseCsv(QString::fromUtf8("\xEF\xBB\xBF" "A,B,C\r\n1,\"x, y\",\"diz \"\"oi\"\"\"\n\n2,,\"linha\nquebrada\"\n3,z,"));
    EXPECT_EQ(t.header, QStringList({"A", "B", "C"}));
    // Three rows, not four, because the blank line is skipped, while the quoted line break stays
    // inside one field.
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[0], QStringList({"1", "x, y", "diz \"oi\""}));
    EXPECT_EQ(t.rows[1], QStringList({"2", "", "linha\nquebrada"}));
    // The trailing comma yields a third, empty field, and the last line counts as a row even
    // without a newline.
    EXPECT_EQ(t.rows[2], QStringList({"3", "z", ""}));
}

TEST(CsvTest, ByteOrderMarkBelongsToNoField)
{
    // Text that reached a QString with its mark (QString::fromUtf8 drops only the first one).
    const QString bom(QChar(0xFEFF));
    const struct {
        QString text;
        QStringList header;
    } cases[] = {
        {bom + "\"A\",B\n1,2\n", {"A", "B"}},
        {bom + "\n\"A\",B\n1,2\n", {"A", "B"}},   // a line with the mark alone is blank
        {bom + "A,B\r\n1,2", {"A", "B"}},
    };
    for (const auto &c : cases) {
        // Labels any failure with the input text, since the cases differ only in what follows the
        // mark.
        SCOPED_TRACE(c.text.toStdString());
        const CsvTable t = parseCsv(c.text);
        EXPECT_EQ(t.header, c.header);
        ASSERT_EQ(t.rows.size(), 1u);
        EXPECT_EQ(t.rows[0], QStringList({"1", "2"}));
    }
}

