// Library-wide short date format.
#include "platform/i18n/FormatSettings.h"

namespace reinf::i18n {

namespace {
QString &format()
{
    // The classic default of a Brazilian Windows locale, until the load step sets its own.
    static QString f = QStringLiteral("dd/mm/yyyy");
    return f;
}

// In a date-only format 'm' means month; Qt spells month 'M' ('m' is minutes there).
QString toQtPattern(const QString &classic)
{
    QString qt = classic;
    qt.replace(QLatin1Char('m'), QLatin1Char('M'));
    return qt;
}

struct Separadores {
    QChar decimal = u',';
    QChar milhar = u'.';
};
Separadores &separadores()
{
    static Separadores s;
    return s;
}
} // namespace

QChar decimalSeparator() { return separadores().decimal; }
QChar thousandSeparator() { return separadores().milhar; }
void setSeparators(QChar decimal, QChar thousands) { separadores() = {decimal, thousands}; }

QString shortDateFormat() { return format(); }
void setShortDateFormat(const QString &f) { format() = f; }

QString dateToStr(const QDate &date)
{
    return date.isValid() ? date.toString(toQtPattern(format())) : QString();
}

QString dateToStr(const QDateTime &dateTime) { return dateToStr(dateTime.date()); }

QDate strToDate(const QString &text) { return QDate::fromString(text.trimmed(), toQtPattern(format())); }

} // namespace reinf::i18n
