// The numeric edit.
#include "framework/TNumEdit.h"

#include "platform/format/Formatter.h"
#include "platform/i18n/FormatSettings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QTimer>
#include <cmath>

namespace reinf::framework {

TNumEdit::TNumEdit(QWidget *parent) : QLineEdit(parent)
{
    // FAlignment keeps only the horizontal part, so vertical centring is added here.
    setAlignment(FAlignment | Qt::AlignVCenter);
    // The edit never starts empty: it shows zero with the current decimals.
    setValue(0);
}

void TNumEdit::setDecimals(int decimals)
{
    // The value is re-read from the text and rewritten with the new count. From 2 to 4 decimals,
    // "3,14" becomes "3,1400"; from 4 to 1, QString::number rounds it to "3,1".
    FDecimals = std::clamp(decimals, 0, 18);
    setValue(Value());
}

void TNumEdit::setAlignmentNum(Qt::Alignment alignment)
{
    FAlignment = alignment & Qt::AlignHorizontal_Mask;
    setAlignment(FAlignment | Qt::AlignVCenter);
    update();
}

void TNumEdit::setShowSeparator(bool show)
{
    FShowSeparator = show;
    update();
}

double TNumEdit::Value() const
{
    const QString t = text();
    // A text equal to the object's name reads as 0.
    if (t == objectName() && !t.isEmpty())
        return 0;
    const QChar sep = i18n::decimalSeparator();
    QString numero = QStringLiteral("0");
    bool temSeparador = false;
    // Only ASCII digits and the first decimal separator are kept, after a leading "0", so an empty
    // or sign-only text gives 0. With ',' as separator, "-1.234,5" builds "01234.5", that is
    // 1234.5, which the leading '-' then negates.
    for (QChar c : t) {
        if (c.isDigit() && c.unicode() < 128)
            numero += c;
        else if (c == sep && !temSeparador) {
            numero += u'.';
            temSeparador = true;
        }
    }
    const double v = numero.toDouble();
    // Testing v != 0 makes "-0" read as 0, not -0.
    return v != 0 && t.startsWith(u'-') ? -v : v;
}

QString TNumEdit::fixo(double value) const
{
    // QString::number with 'f' always writes '.', which is swapped for the settings' separator.
    return QString::number(value, 'f', FDecimals).replace(u'.', i18n::decimalSeparator());
}

void TNumEdit::setValue(double value)
{
    setText(fixo(value));
    // Selecting again lets the next key replace the whole value.
    if (hasFocus())
        selectAll();
    update();
}

QString TNumEdit::textoExibido() const
{
    if (!FShowSeparator)
        return fixo(Value());
    // The mask is "#,0" with no decimals or, for example, "#,0.00" with two.
    const QString mascara = QStringLiteral("#,0") + (FDecimals ? u'.' + QString(FDecimals, u'0') : QString());
    // The shared formatter writes Brazilian separators; other settings swap them.
    QString t = format::displayText(QVariant(Value()), mascara);
    // Both swaps happen in one pass, so no character is swapped twice: with '.' as decimal and ','
    // as thousands separator, "1.234,50" becomes "1,234.50".
    if (i18n::decimalSeparator() != u',' || i18n::thousandSeparator() != u'.') {
        for (QChar &c : t) {
            if (c == u',')
                c = i18n::decimalSeparator();
            else if (c == u'.')
                c = i18n::thousandSeparator();
        }
    }
    return t;
}

void TNumEdit::beep()
{
    QApplication::beep();
    emit bipe();
}

void TNumEdit::keyPressEvent(QKeyEvent *event)
{
    const QString t = event->text();
    const bool controle = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Keys without a printable character (arrows, Delete, Backspace, the clipboard's shortcuts)
    // are the edit's own.
    if (controle || t.size() != 1 || !t[0].isPrint()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (!filtra(t[0]))
        beep();
    event->accept();
}

bool TNumEdit::filtra(QChar c)
{
    const QChar sep = i18n::decimalSeparator();
    // A typed ',' or '.' both count as the decimal separator, whatever the settings say.
    if (c == u',' || c == u'.')
        c = sep;
    if (!((c >= u'0' && c <= u'9') || c == u'-' || c == sep))
        return false;
    if (c == sep && FDecimals == 0)
        return false;
    QString t = text();
    // `tudo`: the whole text is selected, so the typed character replaces all of it.
    const bool tudo = hasSelectedText() && selectedText() == t;
    if (c != u'-' && t.startsWith(u'-') && !hasSelectedText() && cursorPosition() == 0)
        return false; // it would land before the sign
    // Without a full selection, '-' toggles the sign wherever the cursor is, and the cursor shifts
    // so it stays on the same digit. A zero value keeps no sign.
    if (c == u'-' && !tudo) {
        const int pos = cursorPosition();
        const double v = Value();
        if (v > 0) {
            setText(u'-' + t);
            setCursorPosition(pos + 1);
        } else if (v < 0) {
            setText(t.mid(1));
            setCursorPosition(std::max(0, pos - 1));
        }
        return true;
    }
    if (c == sep) {
        const qsizetype s = t.indexOf(sep);
        // A second separator only moves the cursor past the existing one.
        if (s >= 0 && !tudo) {
            deselect();
            setCursorPosition(int(s) + 1);
            return true;
        }
        if (!tudo) {
            const int pos = cursorPosition();
            // A separator typed inside the digits drops whatever would exceed the decimals. With
            // "12345", 2 decimals and the cursor after "12", the text becomes "1234" and then
            // "12,34".
            if (t.size() - pos > FDecimals) {
                setText(t.left(pos + FDecimals));
                setCursorPosition(pos);
            }
        }
        insert(QString(sep));
        return true;
    }
    // A digit after complete decimals overwrites, except at the end.
    const qsizetype s = t.indexOf(sep);
    // With complete decimals and the cursor among them, the last digit is dropped and the new one
    // goes in at the cursor. In "1,25" with the cursor after ',', typing 7 gives "1,72". At the
    // end of the text the key is refused.
    if (c != u'-' && s >= 0 && !hasSelectedText() && cursorPosition() > s && t.size() - s - 1 >= FDecimals) {
        const int pos = cursorPosition();
        if (pos >= t.size())
            return false;
        setText(t.left(t.size() - 1));
        setCursorPosition(pos);
    }
    insert(QString(c));
    return true;
}

void TNumEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // While editing, the text is the plain fixed form, without thousands separators, and fully
    // selected.
    setText(fixo(Value()));
    selectAll();
}

void TNumEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    const double v = Value();
    // A range of 0 to 0 therefore means no check at all.
    const bool semFaixa = MinValue == 0 && MaxValue == 0;
    if (!semFaixa && (v > MaxValue || v < MinValue)) {
        if (OnOutOfRange)
            OnOutOfRange(*this);
        else
            beep();
        // The exit does not complete: the focus comes back once Qt has moved it.
        QTimer::singleShot(0, this, [this] {
            // A control that is hidden or disabled by then does not pull the focus back.
            if (isVisible() && isEnabled()) {
                setFocus(Qt::OtherFocusReason);
                selectAll();
            }
        });
        // saiu is not emitted when the exit is refused.
        return;
    }
    update();
    emit saiu();
}

void TNumEdit::mousePressEvent(QMouseEvent *event)
{
    const bool tinhaFoco = hasFocus();
    QLineEdit::mousePressEvent(event);
    // Only the click that brings the focus selects everything; later clicks place the cursor as
    // usual.
    if (!tinhaFoco && event->button() == Qt::LeftButton)
        selectAll();
}

void TNumEdit::paintEvent(QPaintEvent *event)
{
    // Focused, the base paints the editable text; unfocused, the control paints textoExibido
    // itself.
    if (hasFocus()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter p(this);
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
    // The contents rectangle is narrowed by 2 px on the left and 3 px on the right.
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this).adjusted(2, 0, -3, 0);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    p.drawText(r, int(FAlignment | Qt::AlignVCenter), textoExibido());
}

} // namespace reinf::framework
