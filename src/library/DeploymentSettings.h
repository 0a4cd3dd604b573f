// Settings of the deployment that the library needs only when it connects by itself: where the
// database is, the user, and the two secrets (the user's password and the application role's
// password). They come from the environment or from a settings file named by REINF_SETTINGS_FILE
// (INI, section [Database]); nothing of them is written into the library, and the secrets are
// read only at the moment of connecting and never logged.
#pragma once

#include <QString>

namespace reinf::library {

class DeploymentSettings {
public:
    // Environment names (they win over the file).
    static constexpr const char *kServerNameEnv = "REINF_DB_SERVER";     // folder or conninfo
    static constexpr const char *kUserNameEnv = "REINF_DB_USER";
    static constexpr const char *kPasswordEnv = "REINF_DB_PASSWORD";
    static constexpr const char *kRolePasswordEnv = "REINF_ROLE_PASSWORD";
    static constexpr const char *kSettingsFileEnv = "REINF_SETTINGS_FILE";

    static QString serverName();
    static QString userName();
    static QString password();
    static QString rolePassword();

private:
    static QString read(const char *envName, const char *fileKey);
};

} // namespace reinf::library
