// DataModuleCreate's lookup of the grid library's translation file beside the host's program.
#include "library/DataModuleLibrary.h"
#include "library/DeploymentSettings.h"
#include "platform/i18n/GridTexts.h"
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
    // The file has a custom-strings section and two language sections. The custom section is not
    // counted as a language, so "Portuguese (Brazil)" sits at index 1.
    f.write("[CustomResourceStrings]\nX=custom\n"
            "[English]\nscxGridGroupByBox=Drag a column header here\n"
            "[Portuguese (Brazil)]\nscxGridGroupByBox=Arraste o cabeçalho de uma coluna aqui\n"
            "scxGridNoDataInfoText=<Sem registros>\n");
    f.close();

    // The data module looks for the file in the folder it is given.
    TDataModule_Library dm(dir);
    EXPECT_EQ(dm.localizerPath(), QDir(dir).filePath("traducaodevexpress.ini"));
    EXPECT_EQ(dm.cxLocalizer.languages(), (QStringList{"English", "Portuguese (Brazil)"}));
    EXPECT_TRUE(dm.cxLocalizer.isActive());
    // The second language, index 1, becomes the active one.
    EXPECT_EQ(dm.cxLocalizer.languageIndex(), 1);
    EXPECT_EQ(dm.cxLocalizer.text("scxGridGroupByBox", "builtin"), "Arraste o cabeçalho de uma coluna aqui");
    EXPECT_EQ(dm.cxLocalizer.text("X", "builtin"), "builtin"); // custom strings are no language
    EXPECT_EQ(dm.siLangDispatcher_Main->activeLanguage(), 1);
    // Creating the data module does not connect to any database.
    EXPECT_FALSE(dm.Database1Connected());
    // Once the file is loaded, the global grid text comes from it.
    EXPECT_EQ(reinf::i18n::gridText(reinf::i18n::GridText::NoData), "<Sem registros>") << "the grid shows the file's text";
}

TEST(DataModuleCreate, WithoutTheFileTheGridKeepsItsBuiltInTexts)
{
    // A fresh temporary folder holds no translation file.
    TDataModule_Library dm(reinf::test::tempDir());
    EXPECT_FALSE(dm.cxLocalizer.isActive());
    EXPECT_EQ(dm.cxLocalizer.languageCount(), 0);
    EXPECT_EQ(dm.cxLocalizer.text("scxGridGroupByBox", "builtin"), "builtin");
    EXPECT_EQ(reinf::i18n::gridText(reinf::i18n::GridText::NoData), "<Nenhum dado para exibir>");
    // A fresh data module's parameter list holds a default company of 1 and no password value.
    EXPECT_EQ(TDataModule_Library::ParamValue(dm.Database1Params(), "default company"), "1");
    EXPECT_EQ(TDataModule_Library::ParamValue(dm.Database1Params(), "PASSWORD"), "") << "no secret in the list";
}

// The deployment settings of the own connection: environment first, then the settings file.
TEST(DeploymentSettings, EnvironmentWinsOverTheSettingsFile)
{
    using reinf::library::DeploymentSettings;
    // The variables are saved and cleared, so settings from the machine cannot reach the test.
    // They are restored at the end.
    const char *vars[] = {"REINF_DB_SERVER", "REINF_DB_USER", "REINF_DB_PASSWORD", "REINF_ROLE_PASSWORD",
                          "REINF_SETTINGS_FILE"};
    QList<QByteArray> saved;
    for (const char *v : vars) {
        saved << qgetenv(v);
        qunsetenv(v);
    }
    // With neither variables nor a settings file, the role password is empty.
    EXPECT_EQ(DeploymentSettings::rolePassword(), "");

    const QString file = QDir(reinf::test::tempDir()).filePath("reinf.ini");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Database]\nServerName=/srv/reinf\nUserName=ERP\nPassword=senha-do-arquivo\nRolePassword=PAPEL\n");
    f.close();
    qputenv("REINF_SETTINGS_FILE", file.toUtf8());
    EXPECT_EQ(DeploymentSettings::serverName(), "/srv/reinf");
    EXPECT_EQ(DeploymentSettings::userName(), "ERP");
    EXPECT_EQ(DeploymentSettings::password(), "senha-do-arquivo");
    EXPECT_EQ(DeploymentSettings::rolePassword(), "PAPEL");
    qputenv("REINF_ROLE_PASSWORD", "DO-AMBIENTE");
    EXPECT_EQ(DeploymentSettings::rolePassword(), "DO-AMBIENTE");

    // A null saved value means the variable was unset, so it is unset again rather than set to
    // empty.
    for (int i = 0; i < int(std::size(vars)); ++i) {
        if (saved[i].isNull())
            qunsetenv(vars[i]);
        else
            qputenv(vars[i], saved[i]);
    }
}
