#pragma once
// The job database's connection values and the ODBC connection string built from them.
#include <string>

namespace doz::settings {

class Registry;

struct ConnectionValues {
    std::string serverName;
    std::string instanceName;
    std::string databaseName;
    std::string password;  // goes only into the connection string
};

// The four values, from the TabletMaster... settings when TabletUseMaster is "1",
// else from the ordinary ones; all read without copying up.
ConnectionValues ReadConnectionValues(Registry& registry);

enum class OdbcDriver { SqlServer, SqlNativeClient };

// The Windows version text (HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion,
// value CurrentVersion), read as a host setting that may be copied up.
std::string ReadCurrentVersion(Registry& registry);
// UseNativeClient of the splash settings, default "0", copied up.
std::string ReadUseNativeClient(Registry& registry);

// SQL Native Client when currentVersion >= "6.0" compared as text, or useNativeClient is "1".
OdbcDriver ChooseDriver(const std::string& currentVersion, const std::string& useNativeClient);

// The connection string exactly as the host builds it. With the SQL Server driver and
// a server name equal to the computer's name, values.serverName becomes "lpc:(local)".
std::string BuildConnectionString(ConnectionValues& values, OdbcDriver driver, const std::string& computerName);

}  // namespace doz::settings
