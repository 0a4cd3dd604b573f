// The one place that turns stored values into text and tells what kind of value a column holds:
// the data set's display text, the grid's cells and footers, reports and spreadsheet exports
// all go through it, so a value looks the same everywhere.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace reinf::format {

// What a column holds, as far as showing, aligning, summing and exporting it is concerned.
enum class ColumnKind { Text, Memo, Integer, Number, Money, Date, DateTime, Blob };

// A display mask in the classic notation, taken apart once.
//   numeric: optional literal prefix, then '#', '0', ',' (grouping) and '.' (decimals):
//            "#,0.00", "0.00", "#,0", "Total:,0"; a second section after ';' is the negative
//            form, shown with the absolute value ("R$,0.00;-R$,0.00")
//   date:    d, m (month; minutes after h), y, h, n (minutes), s: "dd/mm/yyyy hh:nn:ss"
struct Mask {
    enum Type { None, Numeric, Date };
    Type type = None;
    QString prefix;      // literal text before a numeric mask ("Total:")
    bool hasNegative = false;
    QString negativePrefix;
    int decimals = 0;
    bool grouping = false;
    QString qtPattern;   // date masks in Qt's notation
    bool hasTime = false;

    static Mask parse(const QString &format);
};

// The text of a value without a mask: dates as "dd/mm/yyyy" (with " hh:mm:ss" when the time is
// not midnight), doubles without exponent noise, everything else as Qt prints it. Null: empty.
QString plainText(const QVariant &value);

// The value as shown under `format` (empty format: plainText). Two-decimal masks are exact for
// money (cents, never doubles); other numbers use the Brazilian separators whatever the locale.
QString displayText(const QVariant &value, const QString &format);
QString displayText(const QVariant &value, const Mask &mask);

// A date or date-time read from a value: QDate/QDateTime, or ISO text as SQLite keeps them
// ("2024-03-01", "2024-03-01 10:20:30", "2024-03-01T10:20:30.123"). Invalid when not a date.
QDateTime toDateTime(const QVariant &value);

// Converts a classic date mask to Qt's notation ("dd/mm/yyyy hh:nn" -> "dd/MM/yyyy HH:mm").
QString qtDatePattern(const QString &classic);

// The kind of a column from the database's declared type ("NUMERIC(15,2)", "DATE", "TEXT",
// "VARCHAR(20)", "BLOB", "INTEGER") and, when the declaration says nothing, from a sample value.
ColumnKind kindFromDeclaredType(const QByteArray &declared);
ColumnKind kindFromValue(const QVariant &sample);
// The mask a column shows without one being set: "#,0.00" for money, empty otherwise.
QString defaultFormat(ColumnKind kind);
// The kind a mask implies for a column of `base` kind (a date mask on text, a money mask on a
// number).
ColumnKind kindForFormat(ColumnKind base, const QString &format);

bool isNumeric(ColumnKind kind);
// Right-aligned in grids and reports.
inline bool alignsRight(ColumnKind kind) { return isNumeric(kind); }

// The spreadsheet number format for a mask ("#,0.00" -> "#,##0.00", "dd/mm/yyyy" ->
// "dd/mm/yyyy"); empty for text.
QString spreadsheetFormat(const QString &format, ColumnKind kind);

} // namespace reinf::format
