// A small stand-in for the grid library's localizer: the translation file's sections are its
// languages, one of them active. Grid and editor code asks it for its own texts by key.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace reinf::library {

class Localizer {
public:
    // Reads an INI-style file: "[Section]" lines start a language, "KEY=Text" lines fill it.
    // The section of custom resource strings is not a language. Returns false (and keeps
    // nothing) when the file cannot be read.
    bool loadFromFile(const QString &path);

    QStringList languages() const;
    int languageCount() const { return int(m_languages.size()); }

    // Index counts from 0; out of range keeps the current one.
    void setLanguageIndex(int index);
    int languageIndex() const { return m_index; }

    void setActive(bool active) { m_active = active; }
    bool isActive() const { return m_active; }

    // The active language's text for `key`, or `builtIn` when inactive or not translated.
    QString text(const QString &key, const QString &builtIn) const;

    static bool isCustomResourceSection(const QString &section);

private:
    struct Language {
        QString name;
        QHash<QString, QString> texts;
    };
    std::vector<Language> m_languages;
    int m_index = -1;
    bool m_active = false;
};

} // namespace reinf::library
