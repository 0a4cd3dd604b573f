// Layout formatting helpers.
#include "platform/reinfxml/Texto.h"

namespace reinf::xml::texto {

namespace {
// rightJustified only pads and never cuts: pad(7, 2) gives "07", while pad(2024, 2) stays "2024".
QString pad(int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); }
} // namespace

// Keeps only the ASCII digits 0–9, so "11.222.333/0001-81" becomes "11222333000181"; other Unicode
// digits are dropped.
QString apenasDigitos(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out += c;
    return out;
}

// Text that is all ASCII is returned unchanged without normalising. Otherwise NFD splits each
// accented letter into its base letter plus combining marks, and those marks are dropped: "São"
// becomes "S", "a", U+0303, "o", then "Sao".
QString retirarAcentos(const QString &s)
{
    bool ascii = true;
    for (QChar c : s)
        if (c.unicode() > 127) {
            ascii = false;
            break;
        }
    if (ascii)
        return s;
    const QString d = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (QChar c : d) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        // º, ª, ° and the no-break space have no canonical decomposition, so NFD leaves them whole
        // and they are mapped one by one.
        switch (c.unicode()) {
        case 0x00BA: out += QLatin1Char('o'); break;   // º
        case 0x00AA: out += QLatin1Char('a'); break;   // ª
        case 0x00B0: out += QLatin1Char('o'); break;   // °
        case 0x00A0: out += QLatin1Char(' '); break;
        default: out += c;
        }
    }
    return out;
}

// Works on UTF-8 bytes: bytes of multibyte characters are 0x80 or above, so after the unsigned
// cast they pass through unchanged and only single-byte controls are replaced by a space.
QByteArray escaparXml(const QString &s)
{
    const QByteArray u = s.toUtf8();
    QByteArray out;
    out.reserve(u.size() + 8);
    for (char c : u) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Control characters are not allowed in XML 1.0; tabs and line breaks are.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += ' ';
            else
                out += c;
        }
    }
    return out;
}

// Trims both before and after the cut. Example: "  abc def  " with maxLen 4 becomes "abc def",
// then "abc ", then "abc". Length is counted in QString (UTF-16) units.
QString ajustar(const QString &s, int maxLen)
{
    QString t = s.trimmed();
    if (maxLen > 0 && t.size() > maxLen)
        t = t.left(maxLen).trimmed();
    return t;
}

QString valor(Money m) { return m.toLayoutString(); }

QString data(const QDate &d)
{
    return pad(d.year(), 4) + QLatin1Char('-') + pad(d.month(), 2) + QLatin1Char('-') + pad(d.day(), 2);
}

QString periodo(const QDate &d) { return pad(d.year(), 4) + QLatin1Char('-') + pad(d.month(), 2); }

// Example: "04/2024" has '/' at index 2, so it skips the first branch; its digits are "042024",
// which give year 2024 and month mid(0,2) "04". For "30/04/2024" the digits are "30042024" and the
// month is mid(2,2) "04". A month outside 1–12 in both branches returns the trimmed input.
QString periodo(const QString &s)
{
    const QString t = s.trimmed();
    const QString dig = apenasDigitos(t);
    // yyyy-mm[-dd] and yyyymm[dd]
    if ((dig.size() == 6 || dig.size() == 8) && (t.size() < 3 || t.at(2).isDigit())) {
        const int y = dig.left(4).toInt(), m = dig.mid(4, 2).toInt();
        if (y > 0 && m >= 1 && m <= 12)
            return pad(y, 4) + QLatin1Char('-') + pad(m, 2);
    }
    // mm/yyyy and dd/mm/yyyy
    if (dig.size() == 6 || dig.size() == 8) {
        const int y = dig.right(4).toInt(), m = dig.mid(dig.size() - 6, 2).toInt();
        if (y > 0 && m >= 1 && m <= 12)
            return pad(y, 4) + QLatin1Char('-') + pad(m, 2);
    }
    return t;
}

// Values outside the four cases fall back to the enum's integer value.
QString tpInscLiteral(TtpInsc t)
{
    switch (t) {
    case tiCNPJ: return QStringLiteral("1");
    case tiCPF: return QStringLiteral("2");
    case tiCNO: return QStringLiteral("4");
    case tiCAEPF: return QStringLiteral("3");
    }
    return QString::number(static_cast<int>(t));
}

// CNPJ: the digits are left-padded to 14 and the first 8 are kept, so "11222333000181" gives
// "11222333"; with 8 digits or fewer they are returned as they are. CPF: padded to 11 and the last
// 11 kept. Other types: the digits only.
QString inscricaoContribuinte(TtpInsc tpInsc, const QString &nrInsc)
{
    const QString d = apenasDigitos(nrInsc);
    if (tpInsc == tiCNPJ && d.size() > 8)
        return d.rightJustified(14, QLatin1Char('0')).left(8);
    if (tpInsc == tiCPF)
        return d.rightJustified(11, QLatin1Char('0')).right(11);
    return d;
}

// The contributor part is padded to 14 and cut to its last 14: root "11222333" becomes
// "00000011222333". The sequence is brought into 0–99999 even when negative: -1 gives (-1 +
// 100000) % 100000 = 99999, and 123456 gives 23456. With a four-digit year the id has 2+1+14+14+5
// = 36 characters.
QString idEvento(TtpInsc tpInsc, const QString &nrInscContribuinte, const QDateTime &quando, qint64 sequencial)
{
    const QString raiz = inscricaoContribuinte(tpInsc, nrInscContribuinte).rightJustified(14, QLatin1Char('0')).right(14);
    const QDate d = quando.date();
    const QTime t = quando.time();
    const qint64 seq = ((sequencial % 100000) + 100000) % 100000;
    return QStringLiteral("ID") + tpInscLiteral(tpInsc) + raiz + pad(d.year(), 4) + pad(d.month(), 2) +
           pad(d.day(), 2) + pad(t.hour(), 2) + pad(t.minute(), 2) + pad(t.second(), 2) +
           QString::number(seq).rightJustified(5, QLatin1Char('0'));
}

// The timestamp starts after "ID", the tpInsc digit and the 14-digit inscription: index 2+1+14 =
// 17, length 14. An impossible date such as month 13 still gives an invalid QDateTime.
QDateTime instanteDoId(const QString &id)
{
    // "ID" + 1 + 14 + 14 + 5
    if (id.size() != 36 || !id.startsWith(QLatin1String("ID")))
        return {};
    for (qsizetype i = 2; i < id.size(); ++i)
        if (!id.at(i).isDigit())
            return {};
    return QDateTime::fromString(id.mid(17, 14), QStringLiteral("yyyyMMddHHmmss"));
}

} // namespace reinf::xml::texto
