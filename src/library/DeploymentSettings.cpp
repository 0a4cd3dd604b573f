// Deployment settings from the environment or the settings file.
#include "library/DeploymentSettings.h"

#include <QFileInfo>
#include <QSettings>

namespace reinf::library {

// An environment variable that is set wins even when its value is empty. Otherwise the value comes
// from the [Database] section of the INI file named by REINF_SETTINGS_FILE. An empty string means
// neither source has it.
QString DeploymentSettings::read(const char *envName, const char *fileKey)
{
    if (qEnvironmentVariableIsSet(envName))
        return qEnvironmentVariable(envName);
    const QString file = qEnvironmentVariable(kSettingsFileEnv);
    // If that variable is unset, or its path is not a regular file (a folder, for example), the
    // result is an empty value.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return {};
    QSettings s(file, QSettings::IniFormat);
    return s.value(QStringLiteral("Database/") + QLatin1String(fileKey)).toString();
}

QString DeploymentSettings::serverName() { return read(kServerNameEnv, "ServerName"); }
QString DeploymentSettings::userName() { return read(kUserNameEnv, "UserName"); }
QString DeploymentSettings::password() { return read(kPasswordEnv, "Password"); }
QString DeploymentSettings::rolePassword() { return read(kRolePasswordEnv, "RolePassword"); }

} // namespace reinf::library
