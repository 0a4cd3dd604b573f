// Localizer stand-in reading the translation file beside the host's executable.
#include "library/Localizer.h"

#include <QFile>
#include <QStringDecoder>

namespace reinf::library {

bool Localizer::isCustomResourceSection(const QString &section)
{
    return section.compare(QLatin1String("CustomResourceStrings"), Qt::CaseInsensitive) == 0
        || section.compare(QLatin1String("Custom Resource Strings"), Qt::CaseInsensitive) == 0;
}

// Parsing fills a local list, so the old languages are replaced only after the whole file has been
// read. A successful load selects the first language, or -1 when there is none, and leaves the
// localizer inactive.
bool Localizer::loadFromFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray raw = f.readAll();
    // The file comes from a Windows tool: UTF-8 when it says so, otherwise the ANSI code page.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(raw);
    // One invalid UTF-8 sequence anywhere makes the whole file be decoded again as Latin-1, so no
    // text is left half decoded.
    if (utf8.hasError())
        text = QString::fromLatin1(raw);
    // A leading byte-order mark would otherwise stay attached to the start of the first line.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    std::vector<Language> languages;
    Language *current = nullptr;
    bool skipping = false;
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString section = line.mid(1, line.size() - 2).trimmed();
            // Lines under a custom resource section are dropped until the next header. Key lines
            // before any header are dropped too, because current is still null.
            skipping = isCustomResourceSection(section);
            if (!skipping) {
                languages.push_back({section, {}});
                // current points into the vector, so it is taken again after each push_back, since
                // growth can move the elements.
                current = &languages.back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // eq <= 0 drops lines without '=' and lines with an empty key, such as "=Text".
        if (skipping || !current || eq <= 0)
            continue;
        // A repeated key in the same section replaces the earlier text.
        current->texts.insert(line.left(eq).trimmed(), line.mid(eq + 1));
    }
    m_languages = std::move(languages);
    m_index = m_languages.empty() ? -1 : 0;
    m_active = false;
    return true;
}

QStringList Localizer::languages() const
{
    QStringList names;
    for (const Language &l : m_languages)
        names << l.name;
    return names;
}

void Localizer::setLanguageIndex(int index)
{
    if (index >= 0 && index < int(m_languages.size()))
        m_index = index;
}

QString Localizer::text(const QString &key, const QString &builtIn) const
{
    if (!m_active || m_index < 0)
        return builtIn;
    return m_languages[size_t(m_index)].texts.value(key, builtIn);
}

} // namespace reinf::library
