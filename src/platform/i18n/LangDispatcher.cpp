// Language dispatcher and translators.
#include "platform/i18n/LangDispatcher.h"

#include <QVariant>
#include <algorithm>

namespace reinf::i18n {

LangDispatcher::LangDispatcher(QObject *parent) : QObject(parent)
{
    // A fixed object name, so the dispatcher can be located by name among its parent's children.
    setObjectName(QStringLiteral("siLangDispatcher_Main"));
}

// Surviving translators hold a QPointer, which Qt clears when we go.
LangDispatcher::~LangDispatcher() = default;

const QStringList &LangDispatcher::languageNames()
{
    // The order is the Language numbers minus one; activeLanguageName indexes this list with
    // m_active - 1.
    static const QStringList names{QStringLiteral("Portuguese"), QStringLiteral("Spanish"),
                                   QStringLiteral("English")};
    return names;
}

void LangDispatcher::setActiveLanguage(int language)
{
    // E.g. 0 or 7 become 1, so m_active always stays inside 1..3 and activeLanguageName cannot
    // index out of range.
    if (language < 1 || language > languageCount())
        language = Portuguese;
    const bool changed = language != m_active;
    m_active = language;
    // Re-apply even without a change: a translator linked since may not have applied yet.
    const std::vector<Translator *> copy = m_translators;
    for (Translator *t : copy)
        t->translate();
    // Translation runs on every call, but the signal fires only on a real change.
    if (changed)
        emit languageChanged(m_active);
}

int LangDispatcher::languageFromText(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // Surrounding spaces are allowed: " 2 " gives 2 and "abc" or "" give 1. The result is not
    // range-checked here, so "9" gives 9, which setActiveLanguage then turns into Portuguese.
    return ok ? n : int(Portuguese);
}

void LangDispatcher::link(Translator *t)
{
    // A translator linked twice is kept once, so each language change translates it only once.
    if (std::find(m_translators.begin(), m_translators.end(), t) == m_translators.end())
        m_translators.push_back(t);
}

void LangDispatcher::unlink(Translator *t)
{
    // Erase-remove drops every occurrence; unlinking a translator that is not linked does nothing.
    m_translators.erase(std::remove(m_translators.begin(), m_translators.end(), t),
                        m_translators.end());
}

// The form is both the Qt parent and the translation target; m_form is a QPointer, so translate()
// does nothing once the form is gone.
Translator::Translator(QObject *form, const QString &name) : QObject(form), m_form(form)
{
    setObjectName(name);
}

Translator::~Translator()
{
    // Unlinking keeps the dispatcher's raw pointer list free of this destroyed translator; a null
    // QPointer means the dispatcher went first and there is nothing to unlink.
    if (m_dispatcher)
        m_dispatcher->unlink(this);
}

void Translator::setDispatcher(LangDispatcher *dispatcher)
{
    // Re-setting the same dispatcher is a no-op and does not re-translate.
    if (m_dispatcher == dispatcher)
        return;
    if (m_dispatcher)
        m_dispatcher->unlink(this);
    m_dispatcher = dispatcher;
    if (m_dispatcher)
        m_dispatcher->link(this);
    // Applies texts at once, so the form shows the new dispatcher's language, or Portuguese when
    // set to null, without waiting for a language change.
    translate();
}

int Translator::language() const
{
    return m_dispatcher ? m_dispatcher->activeLanguage() : int(LangDispatcher::Portuguese);
}

void Translator::addProperty(const QString &component, const char *property, const QStringList &texts)
{
    m_properties.push_back({component, QByteArray(property), texts});
}

void Translator::addString(const QString &id, const QStringList &texts)
{
    m_strings.insert(id, texts);
}

QString Translator::pick(const QStringList &texts, int language)
{
    // Languages are 1-based: with ["Salvar","Guardar",""], language 2 gives "Guardar", while
    // language 3 (empty entry) or 5 (no entry) give "Salvar"; an empty list gives an empty string.
    const int i = language - 1;
    if (i >= 0 && i < texts.size() && !texts.at(i).isEmpty())
        return texts.at(i);
    return texts.isEmpty() ? QString() : texts.first();
}

QString Translator::getText(const QString &id) const
{
    const auto it = m_strings.constFind(id);
    return it == m_strings.cend() ? QString() : pick(*it, language());
}

QString Translator::getTextOrDefault(const QString &id, const QString &fallback) const
{
    const auto it = m_strings.constFind(id);
    // Unlike getText, an unknown id gives `fallback`; a known id still goes through pick, even
    // when its text is empty.
    return it == m_strings.cend() ? fallback : pick(*it, language());
}

void Translator::translate()
{
    if (!m_form)
        return;
    const int lang = language();
    for (const PropertyEntry &e : m_properties) {
        // An empty component or the form's own name targets the form; otherwise findChild searches
        // all descendants and takes the first with that objectName.
        QObject *target = e.component.isEmpty() || e.component == m_form->objectName()
                              ? m_form.data()
                              : m_form->findChild<QObject *>(e.component);
        if (target)
            target->setProperty(e.property.constData(), QVariant(pick(e.texts, lang)));
    }
}

} // namespace reinf::i18n
