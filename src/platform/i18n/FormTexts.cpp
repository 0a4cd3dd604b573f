// Loading of the per-form text tables.
#include "platform/i18n/FormTexts.h"

#include "platform/i18n/LangDispatcher.h"

#include <QFile>

namespace reinf::i18n {

// Returns false only when the form has no resource; rows that are malformed are skipped without
// notice.
bool carregaTextos(Translator &translator, const QString &form)
{
    QFile f(QStringLiteral(":/i18n/forms/%1.tsv").arg(form));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    while (!f.atEnd()) {
        // Removing both '\r' and '\n' lets lines with Windows or Unix endings parse the same way.
        const QString line = QString::fromUtf8(f.readLine()).remove(u'\r').remove(u'\n');
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList cols = line.split(u'\t');
        // A row needs component, property and at least one text; e.g. "btnOk\ttext\tOK\tAceptar"
        // registers ["OK","Aceptar"] as the "text" of btnOk.
        if (cols.size() < 3)
            continue;
        const QStringList texts = cols.mid(2);
        if (cols[0].startsWith(QLatin1String("IDS_")))
            translator.addString(cols[0], texts);
        else
            translator.addProperty(cols[0], cols[1].toLatin1().constData(), texts);
    }
    return true;
}

} // namespace reinf::i18n
