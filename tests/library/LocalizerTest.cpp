// DataModuleCreate's lookup of the grid library's translation file beside the host's program.
#include "library/DataModuleLibrary.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using reinf::library::TDataModule_Library;

TEST(DataModuleCreate, LoadsTheTranslationFileAndSelectsItsSecondLanguage)
{
    const QString dir = reinf::test::tempDir();
    QFile f(QDir(dir).filePath("traducaodevexpress.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[CustomResourceStrings]\nX=custom\n"
            "[English]\nscxGridGroupByBox=Drag a column header here\n"
            "[Portuguese (Brazil)]\nscxGridGroupByBox=Arraste o cabeçalho de uma coluna aqui\n");
    f.close();

    TDataModule_Library dm(dir);
    EXPECT_EQ(dm.localizerPath(), QDir(dir).filePath("traducaodevexpress.ini"));
    EXPECT_EQ(dm.cxLocalizer.languages(), (QStringList{"English", "Portuguese (Brazil)"}));
    EXPECT_TRUE(dm.cxLocalizer.isActive());
    EXPECT_EQ(dm.cxLocalizer.languageIndex(), 1);
    EXPECT_EQ(dm.cxLocalizer.text("scxGridGroupByBox", "builtin"), "Arraste o cabeçalho de uma coluna aqui");
    EXPECT_EQ(dm.cxLocalizer.text("X", "builtin"), "builtin"); // custom strings are no language
    EXPECT_EQ(dm.siLangDispatcher_Main->activeLanguage(), 1);
    EXPECT_FALSE(dm.Database1Connected());
}

TEST(DataModuleCreate, WithoutTheFileTheGridKeepsItsBuiltInTexts)
{
    TDataModule_Library dm(reinf::test::tempDir());
    EXPECT_FALSE(dm.cxLocalizer.isActive());
    EXPECT_EQ(dm.cxLocalizer.languageCount(), 0);
    EXPECT_EQ(dm.cxLocalizer.text("scxGridGroupByBox", "builtin"), "builtin");
    EXPECT_EQ(TDataModule_Library::ParamValue(dm.Database1Params(), "default company"), "1");
    EXPECT_EQ(TDataModule_Library::ParamValue(dm.Database1Params(), "PASSWORD"), "") << "no secret in the list";
}
