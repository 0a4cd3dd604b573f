// The language dispatcher and its translators: language numbers, fallbacks, and that one
// change re-translates every linked form.
#include "platform/i18n/FormatSettings.h"
#include "platform/i18n/LangDispatcher.h"

#include <QObject>
#include <gtest/gtest.h>
#include <memory>

using reinf::i18n::LangDispatcher;
using reinf::i18n::Translator;

namespace {

// A stand-in for a form: a parent object with one named child carrying a caption.
struct FakeForm {
    // The form owns button and translator as Qt children, so destroying this unique_ptr deletes
    // all three.
    std::unique_ptr<QObject> form = std::make_unique<QObject>();
    QObject *button = nullptr;
    Translator *translator = nullptr;

    explicit FakeForm(const QString &name)
    {
        form->setObjectName(name);
        button = new QObject(form.get());
        button->setObjectName(QStringLiteral("B_Sair"));
        // The translator is a child of the form and is named "siLang_" followed by the form's
        // name.
        translator = new Translator(form.get(), QStringLiteral("siLang_") + name);
        // Texts are listed in language order, so the first is language 1 (Portuguese), the second
        // 2 (Spanish) and the third 3 (English).
        translator->addProperty(QStringLiteral("B_Sair"), "text", {"&Sair", "&Salir", "&Exit"});
        translator->addProperty({}, "windowTitle", {"Apuração", "", "Assessment"});
        translator->addString(QStringLiteral("IDS_0"), {"Registro gravado", "Registro grabado", "Record saved"});
    }
    QString caption() const { return button->property("text").toString(); }
    QString title() const { return form->property("windowTitle").toString(); }
};

} // namespace

TEST(LangDispatcher, LanguagesInOrderAndPortugueseActiveAtStart)
{
    LangDispatcher d;
    EXPECT_EQ(d.objectName(), "siLangDispatcher_Main");
    // The position in this list plus one is the language number, 1 to 3.
    EXPECT_EQ(LangDispatcher::languageNames(), (QStringList{"Portuguese", "Spanish", "English"}));
    EXPECT_EQ(d.activeLanguage(), 1);
    EXPECT_EQ(d.activeLanguageName(), "Portuguese");
}

TEST(LangDispatcher, LanguageFromHostText)
{
    // Only a whole number, with surrounding spaces trimmed, is taken. A language's name, a
    // fraction or empty text gives 1.
    const struct { const char *text; int expected; } cases[] = {
        {"3", 3}, {" 2 ", 2}, {"1", 1}, {"", 1}, {"Inglês", 1}, {"2.5", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LangDispatcher::languageFromText(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(LangDispatcher, OutOfRangeNumberSelectsPortuguese)
{
    LangDispatcher d;
    // Starting from 3 shows that each bad number resets the language to 1 rather than keeping the
    // previous one.
    d.setActiveLanguage(3);
    for (int bad : {0, 4, -1}) {
        d.setActiveLanguage(bad);
        EXPECT_EQ(d.activeLanguage(), 1) << bad;
    }
}

TEST(LangDispatcher, ChangingLanguageRetranslatesEveryLinkedForm)
{
    LangDispatcher d;
    FakeForm a(QStringLiteral("F_EntryGrid5")), b(QStringLiteral("F_DetailGrid5"));
    a.translator->setDispatcher(&d);
    b.translator->setDispatcher(&d);
    EXPECT_EQ(a.caption(), "&Sair"); // linking applies the current language at once

    d.setActiveLanguage(3);
    EXPECT_EQ(a.caption(), "&Exit");
    EXPECT_EQ(b.caption(), "&Exit");
    EXPECT_EQ(b.title(), "Assessment");
    EXPECT_EQ(a.translator->getText(QStringLiteral("IDS_0")), "Record saved");

    d.setActiveLanguage(2);
    EXPECT_EQ(a.caption(), "&Salir");
    EXPECT_EQ(a.title(), "Apuração"); // no Spanish text: Portuguese
    EXPECT_EQ(a.translator->getText(QStringLiteral("IDS_0")), "Registro grabado");
    // An unknown identifier gives empty text. getTextOrDefault returns the given default instead.
    EXPECT_EQ(a.translator->getText(QStringLiteral("IDS_9")), "");
    EXPECT_EQ(a.translator->getTextOrDefault(QStringLiteral("IDS_9"), "x"), "x");
}

TEST(LangDispatcher, DestroyedFormsAndDispatcherUnlinkCleanly)
{
    auto d = std::make_unique<LangDispatcher>();
    auto a = std::make_unique<FakeForm>(QStringLiteral("F_A"));
    FakeForm b(QStringLiteral("F_B"));
    a->translator->setDispatcher(d.get());
    b.translator->setDispatcher(d.get());
    // The count follows the translators currently linked.
    EXPECT_EQ(d->translatorCount(), 2);
    // Destroying the form deletes its child translator, which unlinks it from the dispatcher.
    a.reset(); // the form frees its translator
    EXPECT_EQ(d->translatorCount(), 1);
    d->setActiveLanguage(3);
    EXPECT_EQ(b.caption(), "&Exit");
    // Once the dispatcher is gone, the translator holds no dispatcher, falls back to language 1
    // and still translates.
    d.reset(); // the data module goes first at LibExit; a surviving form must not crash
    EXPECT_EQ(b.translator->dispatcher(), nullptr);
    EXPECT_EQ(b.translator->language(), 1);
    b.translator->translate();
    EXPECT_EQ(b.caption(), "&Sair");
}

TEST(FormatSettings, ShortDateFormatUsesDayMonthYear)
{
    // The short date format is global state, so it is saved here and restored at the end for other
    // tests.
    const QString saved = reinf::i18n::shortDateFormat();
    // In this format "mm" is the month: 7 March 2024 gives "07/03/2024".
    reinf::i18n::setShortDateFormat(QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(reinf::i18n::dateToStr(QDate(2024, 3, 7)), "07/03/2024");
    EXPECT_EQ(reinf::i18n::dateToStr(QDateTime(QDate(2024, 12, 31), QTime(23, 59))), "31/12/2024");
    EXPECT_EQ(reinf::i18n::strToDate(QStringLiteral("07/03/2024")), QDate(2024, 3, 7));
    // Text in another layout gives an invalid date instead of being guessed.
    EXPECT_FALSE(reinf::i18n::strToDate(QStringLiteral("2024-03-07")).isValid());
    // An invalid date formats as empty text.
    EXPECT_EQ(reinf::i18n::dateToStr(QDate()), "");
    reinf::i18n::setShortDateFormat(saved);
}
