#include "settings/connection_string.h"

#include "settings/registry.h"

namespace doz::settings {

ConnectionValues ReadConnectionValues(Registry& registry) {
    auto read = [&](std::string_view key, std::string_view defaultValue) {
        return GetSplashSetting(registry, key, defaultValue, true);
    };
    ConnectionValues values;
    if (read("TabletUseMaster", "") == "1") {
        values.password = read("TabletMasterSAPwd", "");
        values.databaseName = read("TabletMasterDatabaseName", "OrbSql");
        values.instanceName = read("TabletMasterInstanceName", "");
        values.serverName = read("TabletMasterServerName", "(local)");
    } else {
        values.password = read("SAPwd", "");
        values.databaseName = read("DatabaseName", "OrbSql");
        values.instanceName = read("InstanceName", "");
        values.serverName = read("ServerName", "(local)");
    }
    return values;
}

std::string ReadCurrentVersion(Registry& registry) {
    return GetHostSetting(registry, "Microsoft", "Windows NT\\CurrentVersion", "CurrentVersion", "", false);
}

std::string ReadUseNativeClient(Registry& registry) { return GetSplashSetting(registry, "UseNativeClient", "0", false); }

OdbcDriver ChooseDriver(const std::string& currentVersion, const std::string& useNativeClient) {
    // A text comparison, as the host makes it: "10.0" sorts before "6.0".
    return currentVersion >= "6.0" || useNativeClient == "1" ? OdbcDriver::SqlNativeClient : OdbcDriver::SqlServer;
}

std::string BuildConnectionString(ConnectionValues& values, OdbcDriver driver, const std::string& computerName) {
    if (driver == OdbcDriver::SqlServer && computerName == values.serverName) values.serverName = "lpc:(local)";
    std::string serverPart = values.serverName;
    if (!serverPart.ends_with('\\')) serverPart += '\\';
    std::string text = driver == OdbcDriver::SqlNativeClient ? "Driver={SQL Native Client};Server="
                                                             : "Driver={SQL Server};Server=";
    text += serverPart;
    text += values.instanceName;
    text += ";Database=";
    text += values.databaseName;
    text += ";Uid=sa;Pwd=";
    text += values.password;
    text += ';';
    return text;
}

}  // namespace doz::settings
