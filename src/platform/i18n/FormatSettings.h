// The library-wide format settings used whenever a date becomes text or is read from text
// (captions, report labels, parameters built as text), and the separators of typed numbers.
// The load step sets "dd/mm/yyyy".
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace reinf::i18n {

// The short date format in the classic notation ("dd/mm/yyyy": d day, m month, y year).
QString shortDateFormat();
void setShortDateFormat(const QString &format);

// A date as text in the short date format; a null date gives an empty text.
QString dateToStr(const QDate &date);
QString dateToStr(const QDateTime &dateTime);
// Text in the short date format back to a date; invalid text gives a null date.
QDate strToDate(const QString &text);

// The decimal and thousands separators numbers are typed and shown with (',' and '.' as a
// Brazilian Windows locale has them).
QChar decimalSeparator();
QChar thousandSeparator();
void setSeparators(QChar decimal, QChar thousands);

} // namespace reinf::i18n
