// Values to text and column kinds, shared by the data set, the grid, reports and exports.
#include "platform/format/Formatter.h"

#include "platform/core/Money.h"

#include <QDate>
#include <QLocale>

namespace reinf::format {

namespace {

bool isDateMask(const QString &f)
{
    // Any 'y' or 'd' marks a date mask, so "dd/mm/yyyy" is a date while "#,0.00" is numeric.
    return f.contains(u'y') || f.contains(u'd');
}

// Two shared pt-BR locales. At 2 decimals, 1234.5 reads "1.234,50" with grouping and "1234,50"
// without it.
const QLocale &brazil(bool grouping)
{
    static const QLocale grouped(QLocale::Portuguese, QLocale::Brazil);
    static const QLocale plain = [] {
        QLocale l(QLocale::Portuguese, QLocale::Brazil);
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        return l;
    }();
    return grouping ? grouped : plain;
}

} // namespace

Mask Mask::parse(const QString &format)
{
    Mask m;
    if (format.isEmpty())
        return m;
    const qsizetype semicolon = format.indexOf(u';');
    // A ';' splits the positive and negative sections. For example, "R$ #,0.00;-R$ #,0.00" gives
    // prefix "R$ ", negativePrefix "-R$ ", 2 decimals and grouping.
    if (semicolon >= 0) {
        m = parse(format.left(semicolon));
        const Mask negative = parse(format.mid(semicolon + 1));
        // hasNegative is set only when both sections parse as numeric.
        m.hasNegative = m.type == Numeric && negative.type == Numeric;
        m.negativePrefix = negative.prefix;
        return m;
    }
    if (isDateMask(format)) {
        m.type = Date;
        m.qtPattern = qtDatePattern(format);
        // 'n' is the classic letter for minutes, so "hh:nn" counts as a time.
        m.hasTime = format.contains(u'h') || format.contains(u'n') || format.contains(u's');
        return m;
    }
    qsizetype start = 0;
    // The prefix is everything before the first '#', '0', ',' or '.'. If none of these appears,
    // the mask stays None.
    while (start < format.size() && !QStringView(u"#0,.").contains(format.at(start)))
        ++start;
    if (start == format.size())
        return m;
    m.type = Numeric;
    m.prefix = format.left(start);
    const QString body = format.mid(start);
    const qsizetype dot = body.indexOf(u'.');
    if (dot >= 0) {
        const QString frac = body.mid(dot + 1);
        // Decimals count every '0' and '#' after the dot, so "#,0.00" gives 2.
        m.decimals = static_cast<int>(frac.count(u'0') + frac.count(u'#'));
    }
    // Grouping means a comma before the dot, or anywhere in the body when there is no dot.
    m.grouping = body.left(dot < 0 ? body.size() : dot).contains(u',');
    return m;
}

QString qtDatePattern(const QString &classic)
{
    // Classic: mm = month, nn = minutes, hh = hours.
    QString f = classic;
    // Months are converted first, so the minutes produced next are not turned into months.
    // "dd/mm/yyyy hh:nn" becomes "dd/MM/yyyy HH:mm", with HH as 24-hour.
    f.replace(QStringLiteral("mm"), QStringLiteral("MM"));
    f.replace(QStringLiteral("nn"), QStringLiteral("mm"));
    f.replace(QStringLiteral("hh"), QStringLiteral("HH"));
    return f;
}

QDateTime toDateTime(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0));
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    // Text of exactly ten characters is read only as an ISO date at midnight.
    if (text.size() == 10) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
    }
    QString iso = text;
    // A space between date and time becomes 'T' so ISO parsing accepts "yyyy-MM-dd HH:mm:ss". The
    // form with milliseconds is tried first, then plain ISO.
    if (iso.size() > 10 && iso.at(10) == u' ')
        iso[10] = u'T';
    QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(iso, Qt::ISODate);
    return dt;
}

QString plainText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // Date-times at midnight show as the date alone.
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(QStringLiteral("dd/MM/yyyy"));
        return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    case QMetaType::Double:
        // 15 significant digits hide binary noise: 0.1 + 0.2 prints as "0.3".
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

QString displayText(const QVariant &value, const QString &format)
{
    if (!value.isValid() || value.isNull())
        return {};
    // The mask is parsed on every call; the Mask overload lets callers parse it once per column.
    return displayText(value, Mask::parse(format));
}

QString displayText(const QVariant &v, const Mask &mask)
{
    if (!v.isValid() || v.isNull())
        return {};
    const bool dateValue = v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
    switch (mask.type) {
    case Mask::None:
        return plainText(v);
    case Mask::Date: {
        const QDateTime dt = toDateTime(v);
        return dt.isValid() ? dt.toString(mask.qtPattern) : plainText(v);
    }
    case Mask::Numeric:
        break;
    }
    // A numeric mask never formats a date value.
    if (dateValue)
        return plainText(v);
    // Two decimals go through Money, which is exact. Under a mask with a negative section, a
    // negative amount is made positive and gets negativePrefix instead of a minus sign.
    if (mask.decimals == 2) {
        // Exact for money (PostgreSQL NUMERIC text, SQLite doubles rounded to cents).
        Money m = Money::fromVariant(v);
        const bool negative = mask.hasNegative && m < Money();
        if (negative)
            m = -m;
        return (negative ? mask.negativePrefix : mask.prefix) + (mask.grouping ? m.toDisplayString() : m.toLayoutString());
    }
    bool ok = false;
    double d = v.toDouble(&ok);
    // Values that are not numbers fall back to plain text.
    if (!ok)
        return plainText(v);
    const bool negative = mask.hasNegative && d < 0;
    if (negative)
        d = -d;
    return (negative ? mask.negativePrefix : mask.prefix) + brazil(mask.grouping).toString(d, 'f', mask.decimals);
}

ColumnKind kindFromDeclaredType(const QByteArray &declared)
{
    // Upper-cased with spaces removed, so "numeric(15, 2)" becomes "NUMERIC(15,2)" and matches
    // Money below.
    const QByteArray d = declared.toUpper().replace(" ", "");
    if (d.contains("BLOB") || d.contains("BYTEA"))
        return ColumnKind::Blob;
    // Order matters here. BLOB and BYTEA are tested first. Exactly "DATE" is a date, and anything
    // else containing DATE or TIME (TIMESTAMP, DATETIME) is a date-time. The money test comes
    // before INT.
    if (d == "DATE")
        return ColumnKind::Date;
    if (d.contains("DATE") || d.contains("TIME"))
        return ColumnKind::DateTime;
    const bool decimal = d.startsWith("NUMERIC") || d.startsWith("DECIMAL") || d.startsWith("NUMBER");
    if (decimal && d.endsWith(",2)"))
        return ColumnKind::Money;
    if (d.contains("INT"))
        return ColumnKind::Integer;
    if (decimal || d.contains("REAL") || d.contains("DOUB") || d.contains("FLOA"))
        return ColumnKind::Number;
    // TEXT and CLOB types are memos. Any other declared type, such as VARCHAR, is plain text.
    if (d == "TEXT" || d.contains("CLOB"))
        return ColumnKind::Memo;
    return ColumnKind::Text;
}

ColumnKind kindFromValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDate:
        return ColumnKind::Date;
    case QMetaType::QDateTime:
        return ColumnKind::DateTime;
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort:
        return ColumnKind::Integer;
    case QMetaType::Double: case QMetaType::Float:
        return ColumnKind::Number;
    case QMetaType::QByteArray:
        return ColumnKind::Blob;
    default:
        return ColumnKind::Text;
    }
}

QString defaultFormat(ColumnKind kind)
{
    // Money defaults to "#,0.00", which parses to grouping with 2 decimals.
    return kind == ColumnKind::Money ? QStringLiteral("#,0.00") : QString();
}

ColumnKind kindForFormat(ColumnKind base, const QString &format)
{
    // An explicit format overrides the base kind. A date mask picks Date or DateTime by its time
    // letters, and two decimals mean Money even on an integer column. Zero decimals keep Integer
    // only when the base was Integer, so "0.000" gives Number.
    const Mask m = Mask::parse(format);
    switch (m.type) {
    case Mask::None:
        return base;
    case Mask::Date:
        return m.hasTime ? ColumnKind::DateTime : ColumnKind::Date;
    case Mask::Numeric:
        break;
    }
    if (m.decimals == 2)
        return ColumnKind::Money;
    return m.decimals == 0 && base == ColumnKind::Integer ? ColumnKind::Integer : ColumnKind::Number;
}

bool isNumeric(ColumnKind kind)
{
    return kind == ColumnKind::Integer || kind == ColumnKind::Number || kind == ColumnKind::Money;
}

QString spreadsheetFormat(const QString &format, ColumnKind kind)
{
    // An empty format falls back to the kind's default, so a Money column without a format still
    // yields "#,##0.00".
    const Mask m = Mask::parse(format.isEmpty() ? defaultFormat(kind) : format);
    switch (m.type) {
    case Mask::Date: {
        QString f = format;
        // Spreadsheet notation uses mm for both months and minutes, so the classic nn simply
        // becomes mm.
        f.replace(QStringLiteral("nn"), QStringLiteral("mm"));
        return f;
    }
    case Mask::Numeric: {
        // Numeric formats are rebuilt from grouping and decimals alone, dropping prefixes and
        // negative sections: "R$ #,0.00" becomes "#,##0.00".
        QString f = m.grouping ? QStringLiteral("#,##0") : QStringLiteral("0");
        if (m.decimals > 0)
            f += u'.' + QString(m.decimals, u'0');
        return f;
    }
    case Mask::None:
        break;
    }
    // With no usable mask, date kinds get fixed dd/mm/yyyy patterns and every other kind stays
    // general (empty).
    if (kind == ColumnKind::Date)
        return QStringLiteral("dd/mm/yyyy");
    if (kind == ColumnKind::DateTime)
        return QStringLiteral("dd/mm/yyyy hh:mm:ss");
    return {};
}

} // namespace reinf::format
