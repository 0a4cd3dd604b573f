// The grid's own texts, in Portuguese until the grid library's translation file replaces them.
// Kept apart from the widgets so that the data module (no Qt Widgets) can install them.
#pragma once

#include <QString>
#include <functional>
#include <span>

namespace reinf::i18n {

enum class GridText { NoData };

struct GridTextEntry {
    GridText id;
    const char *key;     // the name the translation file uses
    const char *builtIn; // shown while nothing replaces it
};

std::span<const GridTextEntry> gridTextTable();

QString gridText(GridText id);

// Sets every text to lookup(key, builtIn); a lookup that returns builtIn restores it.
void setGridTexts(const std::function<QString(const QString &key, const QString &builtIn)> &lookup);

} // namespace reinf::i18n
