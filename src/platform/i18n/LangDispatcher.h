// The language dispatcher and the per-form translators that follow it: one dispatcher per
// library, three languages, and every linked translator re-applies its texts when the active
// language changes.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

namespace reinf::i18n {

class Translator;

class LangDispatcher : public QObject {
    Q_OBJECT
public:
    // Language numbers as the host passes them: 1 Portuguese, 2 Spanish, 3 English.
    enum Language { Portuguese = 1, Spanish = 2, English = 3 };

    explicit LangDispatcher(QObject *parent = nullptr);
    ~LangDispatcher() override;

    // "Portuguese", "Spanish", "English", in this order.
    static const QStringList &languageNames();
    static int languageCount() { return 3; }

    int activeLanguage() const { return m_active; }
    QString activeLanguageName() const { return languageNames().at(m_active - 1); }

    // Makes `language` active and re-translates every linked translator. A number outside
    // 1..3 selects Portuguese: the host's value is not trusted to be in range.
    void setActiveLanguage(int language);

    // The host hands the language over as text ("3"); anything that is not a whole number
    // gives 1.
    static int languageFromText(const QString &text);

    int translatorCount() const { return int(m_translators.size()); }

signals:
    void languageChanged(int language);

private:
    friend class Translator;
    void link(Translator *t);
    void unlink(Translator *t);

    int m_active = Portuguese;
    std::vector<Translator *> m_translators;
};

// One per form (named after it, e.g. "siLang_F_EntryGrid5"); a child of the form it translates.
// Holds, per language, property texts of the form's components (caption = "text" or
// "windowTitle", hint = "toolTip", ...) and numbered strings IDS_0, IDS_1, ... that code asks
// for by name. Program data (SQL, field names, masks) is never registered here.
class Translator : public QObject {
    Q_OBJECT
public:
    // `form` is the object whose children (found by objectName) receive the texts; it also
    // owns the translator.
    Translator(QObject *form, const QString &name);
    ~Translator() override;

    void setDispatcher(LangDispatcher *dispatcher);
    LangDispatcher *dispatcher() const { return m_dispatcher; }

    // The translator's own language: the dispatcher's, or Portuguese when unlinked.
    int language() const;

    // Texts per language, Portuguese first; missing or empty entries fall back to Portuguese.
    // `component` is an objectName inside the form, or empty for the form itself.
    void addProperty(const QString &component, const char *property, const QStringList &texts);
    void addString(const QString &id, const QStringList &texts);

    // IDS_n in the active language (Portuguese when the language has none; empty when unknown).
    QString getText(const QString &id) const;
    QString getTextOrDefault(const QString &id, const QString &fallback) const;

    // Writes every registered property of the active language into the form's components.
    // Components that no longer exist are skipped.
    void translate();

private:
    struct PropertyEntry {
        QString component;
        QByteArray property;
        QStringList texts;
    };
    static QString pick(const QStringList &texts, int language);

    QPointer<QObject> m_form;
    QPointer<LangDispatcher> m_dispatcher;
    std::vector<PropertyEntry> m_properties;
    QHash<QString, QStringList> m_strings;
};

} // namespace reinf::i18n
