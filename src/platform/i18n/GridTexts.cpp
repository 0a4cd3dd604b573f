// The grid's own texts and their keys in the grid library's translation file.
#include "platform/i18n/GridTexts.h"

#include <QHash>

namespace reinf::i18n {

namespace {

// Each entry pairs an id with its key in the translation file and its built-in Portuguese text;
// gridText and setGridTexts both walk this table.
constexpr GridTextEntry kTexts[] = {
    {GridText::NoData, "scxGridNoDataInfoText", "<Nenhum dado para exibir>"},
};

// Replacement texts keyed by the enum's int value; empty until setGridTexts runs, so gridText
// falls back to the built-in text.
QHash<int, QString> &replaced()
{
    static QHash<int, QString> texts;
    return texts;
}

} // namespace

std::span<const GridTextEntry> gridTextTable()
{
    return kTexts;
}

// A replaced text wins over the built-in one; an id in neither place gives an empty string.
QString gridText(GridText id)
{
    const auto it = replaced().constFind(int(id));
    if (it != replaced().constEnd())
        return *it;
    for (const GridTextEntry &e : kTexts)
        if (e.id == id)
            return QString::fromUtf8(e.builtIn);
    return {};
}

void setGridTexts(const std::function<QString(const QString &key, const QString &builtIn)> &lookup)
{
    replaced().clear();
    // Every table entry gets a replacement, even when lookup returns the built-in text unchanged.
    for (const GridTextEntry &e : kTexts)
        replaced().insert(int(e.id), lookup(QString::fromUtf8(e.key), QString::fromUtf8(e.builtIn)));
}

} // namespace reinf::i18n
